// keystrel-music-server against a real MPD of its own: the file list of a
// large queue on the first request and on a repeated one (served from the
// cache), then sequential status polls, the same polls against keystrel-sim,
// and their ratio.
// Usage: keystrel-music-server-bench [SONGS] [POLLS]   (default 100000 1000)
#include "support/reply_page.h"
#include "tools/music-server/mpd_fixture.h"

#include <algorithm>
#include <cstdio>

using namespace keystrel::test;

namespace {

using Seconds = std::chrono::duration<double>;

const std::string kPoll = "winamp:current:num~winamp:current:status~winamp:current:length";

// Seconds for one request and the size of its answer.
std::pair<double, std::size_t> timeRequest(int port, const std::string &command)
{
    const auto start = SteadyClock::now();
    const std::string answer = answerOf(roundTrip(port, panelRequest(port, command), milliseconds(60000)));
    return {Seconds(SteadyClock::now() - start).count(), answer.size()};
}

double timePolls(int port, int polls)
{
    const auto start = SteadyClock::now();
    for (int i = 0; i < polls; ++i) {
        if (answerOf(roundTrip(port, panelRequest(port, kPoll))).find("<BR>") == std::string::npos) {
            std::fprintf(stderr, "poll %d got no status\n", i);
            return -1;
        }
    }
    return Seconds(SteadyClock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    setenv("KEYSTREL_BIN_DIR", KEYSTREL_BIN_DIR, 0);
    const int songs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int polls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;

    TempDir dir;
    writeSongs(dir, kRoundSongs, 300);
    MpdInstance mpd(dir, dir.file("music"));
    if (!mpd.start()) {
        std::fprintf(stderr, "mpd did not start:\n%s\n", readFile(dir.file("mpd.log")).c_str());
        return 1;
    }
    MpdControl control(mpd.port());
    if (!control.fillQueue(kRoundSongs, songs) || !mpd_run_play_pos(control.get(), 0)) {
        std::fprintf(stderr, "cannot build the queue\n");
        return 1;
    }
    MusicServer server(dir, {"--mpd", "127.0.0.1:" + std::to_string(mpd.port())});
    if (server.port() <= 0) {
        std::fprintf(stderr, "keystrel-music-server did not start:\n%s\n", server.log().c_str());
        return 1;
    }

    auto [first, bytes] = timeRequest(server.port(), "winamp:playlist:file:all");
    std::vector<double> repeated;
    for (int i = 0; i < 5; ++i)
        repeated.push_back(timeRequest(server.port(), "winamp:playlist:file:all").first);
    std::sort(repeated.begin(), repeated.end());
    std::printf("file list of %d songs (%zu bytes): first %.3f s, repeated %.3f s (median of 5)\n", songs, bytes,
                first, repeated[2]);

    dir.write("house.json", R"({"music": [{"name": "music1", "generate": {"songs": 4, "seed": 7}}]})");
    SimProcess sim({dir.file("house.json")});
    if (!sim.ready()) {
        std::fprintf(stderr, "keystrel-sim did not start\n");
        return 1;
    }
    const double ours = timePolls(server.port(), polls);
    const double sims = timePolls(sim.port("music1"), polls);
    if (ours < 0 || sims < 0)
        return 1;
    std::printf("%d status polls: keystrel-music-server %.3f s (%.2f ms each), keystrel-sim %.3f s (%.2f ms each), "
                "ratio %.2f\n",
                polls, ours, ours * 1000 / polls, sims, sims * 1000 / polls, ours / sims);
    server.process().stop();
    sim.terminate();
    mpd.stop();
    return 0;
}
