// Song pictures over the wire: keystrel-music-server reading them from a real
// MPD (inside the files, beside them; each fetch a cache miss, and the same
// one asked again, from its cache) against keystrel-sim handing out the same
// bytes from memory, each fetched by curl on a connection of its own; the
// milliseconds per picture (medians of rounds) and the ratio to the
// simulator; curl reading the bytes from a file is the floor.
// Usage: keystrel-cover-fetch-bench [KIB] [FETCHES]   (default 500 20)
// KEYSTREL_BIN_DIR chooses the server binaries to measure.
#include "common/curl_peer.h"
#include "support/reply_page.h"
#include "tools/music-server/mpd_fixture.h"

#include <algorithm>
#include <cstdio>

using namespace keystrel::test;

namespace {

constexpr int kRounds = 5;
// More songs than the server keeps pictures of, fetched in turn: every fetch
// reads MPD.
constexpr int kSongs = 12;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds per picture for curl fetching the addresses in turn, count
// in all; negative when one fails.
double perFetchMs(const std::vector<std::string> &urls, int count)
{
    std::string command = "curl -s -f";
    for (int i = 0; i < count; ++i)
        command += " -o /dev/null '" + urls[static_cast<std::size_t>(i) % urls.size()] + "'";
    const double ms = keystrel::bench::curlTransfersMs(command + keystrel::bench::kCurlTimes);
    return ms < 0 ? ms : ms / count;
}

std::vector<std::string> coverUrls(int port, int first, int count)
{
    std::vector<std::string> urls;
    for (int song = first; song < first + count; ++song)
        urls.push_back("http://127.0.0.1:" + std::to_string(port) + "/cover/" + std::to_string(song));
    return urls;
}

} // namespace

int main(int argc, char **argv)
{
    setenv("KEYSTREL_BIN_DIR", KEYSTREL_BIN_DIR, 0);
    const std::size_t kib = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 500;
    const int fetches = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const std::string bytes = pictureBytes(std::string("\x89PNG\r\n\x1a\n", 8), kib * 1024);

    TempDir dir;
    std::vector<std::string> queue;
    for (int i = 0; i < kSongs; ++i) {
        const std::string inside = "Inside" + std::to_string(i) + "/Song.flac";
        dir.write("music/" + inside, flacWithPicture(3, bytes, "image/png"));
        queue.push_back(inside);
    }
    for (int i = 0; i < kSongs; ++i) {
        const std::string folder = "Beside" + std::to_string(i);
        dir.write("music/" + folder + "/Song.wav", silentWav(1));
        dir.write("music/" + folder + "/cover.png", bytes);
        queue.push_back(folder + "/Song.wav");
    }
    MpdInstance mpd(dir, dir.file("music"));
    if (!mpd.start()) {
        std::fprintf(stderr, "mpd did not start:\n%s\n", readFile(dir.file("mpd.log")).c_str());
        return 1;
    }
    MpdControl control(mpd.port());
    if (!control.setQueue(queue)) {
        std::fprintf(stderr, "cannot build the queue\n");
        return 1;
    }
    MusicServer server(dir, { "--mpd", "127.0.0.1:" + std::to_string(mpd.port()) });
    if (server.port() <= 0) {
        std::fprintf(stderr, "keystrel-music-server did not start:\n%s\n", server.log().c_str());
        return 1;
    }
    dir.write("sim/art/cover.png", bytes);
    dir.write(
        "sim/house.json", R"({"music": [{"name": "music1", "coverFolder": "art", "covers": ["cover.png"],
        "generate": {"songs": 4, "seed": 7}}]})");
    SimProcess sim({ dir.file("sim/house.json") });
    if (!sim.ready()) {
        std::fprintf(stderr, "keystrel-sim did not start\n");
        return 1;
    }

    struct Workload
    {
        const char *name;
        std::vector<std::string> urls;
    };
    const std::vector<Workload> workloads = {
        { "keystrel-music-server, inside the file (readpicture), not kept",
            coverUrls(server.port(), 1, kSongs) },
        { "keystrel-music-server, beside the file (albumart), not kept",
            coverUrls(server.port(), kSongs + 1, kSongs) },
        { "keystrel-music-server, the same picture again (kept)", coverUrls(server.port(), 1, 1) },
        { "keystrel-sim, from memory", coverUrls(sim.port("music1"), 1, 1) },
        { "the same bytes from a file", { "file://" + dir.file("sim/art/cover.png") } },
    };
    std::vector<double> results;
    for (const Workload &w : workloads) {
        std::vector<double> rounds;
        for (int round = 0; round < kRounds; ++round) {
            rounds.push_back(perFetchMs(w.urls, fetches));
            if (rounds.back() < 0) {
                std::fprintf(stderr, "%s: a fetch failed\n%s\n", w.name, server.log().c_str());
                return 1;
            }
        }
        results.push_back(median(rounds));
    }
    const double fromMemory = results[3];
    std::printf(
        "pictures of %zu KiB, %d fetches a round by curl, median of %d rounds:\n", kib, fetches, kRounds);
    for (std::size_t i = 0; i < workloads.size(); ++i)
        std::printf("  %s: %.3f ms each, ratio to keystrel-sim %.2f\n", workloads[i].name, results[i],
            results[i] / fromMemory);
    server.process().stop();
    sim.terminate();
    mpd.stop();
    return 0;
}
