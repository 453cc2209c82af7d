// keystrel-music-server under hostile load, against a real MPD of its own:
//  1. an allowed client's answer time, asking again and again, while a
//     refused address opens FLOOD connections as fast as it can and keeps
//     them (the server allows only 127.0.0.1/32, the flood comes from
//     127.0.0.2);
//  2. the server's peak resident size while CLIENTS clients each send one
//     request line joining 160 file lists of a SONGS-song queue and never read.
// Usage: keystrel-music-server-load-bench [SONGS] [CLIENTS] [FLOOD]   (default 20000 6 1000)
// KEYSTREL_BIN_DIR chooses the server binary to measure.
#include "support/reply_page.h"
#include "tools/music-server/mpd_fixture.h"

#include <algorithm>
#include <cstdio>

using namespace keystrel::test;

namespace {

using Millis = std::chrono::duration<double, std::milli>;

void floodLatency(const TempDir &dir, int mpdPort, int floodSize)
{
    MusicServer server(dir, {"--mpd", "127.0.0.1:" + std::to_string(mpdPort), "--allow", "127.0.0.1/32"});
    const int port = server.port();
    ConnectionFlood flood("127.0.0.2", port, floodSize);
    std::vector<double> times;
    int failed = 0;
    while (flood.attempted() < 20)
        std::this_thread::sleep_for(milliseconds(1));
    const auto start = SteadyClock::now();
    while (flood.running() || times.size() < 3) {
        const auto asked = SteadyClock::now();
        const std::string answer = answerOf(roundTrip(port, panelRequest(port, "winamp:playlist:length")));
        times.push_back(Millis(SteadyClock::now() - asked).count());
        failed += answer.rfind("<no reply", 0) == 0 ? 1 : 0;
    }
    const std::size_t opened = flood.join().size();
    const double floodMs = Millis(SteadyClock::now() - start).count();
    std::sort(times.begin(), times.end());
    std::printf("refused flood of %d connections (%zu opened, %.0f ms): %zu allowed requests meanwhile, "
                "%d without an answer; answer time median %.1f ms, max %.1f ms\n",
                floodSize, opened, floodMs, times.size(), failed, times[times.size() / 2], times.back());
    server.process().stop();
}

void unreadListsPeak(const TempDir &dir, int mpdPort, int clients)
{
    MusicServer server(dir, {"--mpd", "127.0.0.1:" + std::to_string(mpdPort)});
    const int port = server.port();
    const std::string list
        = answerOf(roundTrip(port, shortRequest("winamp:playlist:file:all"), milliseconds(60000)));
    const long before = peakResidentBytes(server.pid());
    std::string joined = "winamp:playlist:file:all";
    for (int i = 1; i < 160; ++i)
        joined += "~winamp:playlist:file:all";
    std::vector<std::unique_ptr<RawConnection>> greedy;
    for (int i = 0; i < clients; ++i) {
        greedy.push_back(std::make_unique<RawConnection>(port));
        greedy.back()->send(shortRequest(joined));
    }
    // Answered after them, so their replies are made by then.
    const std::string length
        = answerOf(roundTrip(port, shortRequest("winamp:playlist:length"), milliseconds(120000)));
    const long after = peakResidentBytes(server.pid());
    std::printf("%d clients x 160 joined file lists (request line %zu bytes), queue of %s songs, list %zu bytes: "
                "peak resident %.1f MB before, %.1f MB after\n",
                clients, joined.size() + 14, length.c_str(), list.size(), static_cast<double>(before) / 1e6,
                static_cast<double>(after) / 1e6);
    server.process().stop();
}

} // namespace

int main(int argc, char **argv)
{
    setenv("KEYSTREL_BIN_DIR", KEYSTREL_BIN_DIR, 0);
    const int songs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int clients = argc > 2 ? std::max(1, std::atoi(argv[2])) : 6;
    const int floodSize = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1000;

    TempDir dir;
    writeSongs(dir, kRoundSongs, 1);
    MpdInstance mpd(dir, dir.file("music"));
    if (!mpd.start()) {
        std::fprintf(stderr, "mpd did not start:\n%s\n", readFile(dir.file("mpd.log")).c_str());
        return 1;
    }
    MpdControl control(mpd.port());
    if (!control.fillQueue(kRoundSongs, songs)) {
        std::fprintf(stderr, "cannot build the queue\n");
        return 1;
    }
    floodLatency(dir, mpd.port(), floodSize);
    unreadListsPeak(dir, mpd.port(), clients);
    mpd.stop();
    return 0;
}
