// keystrel-music-server against a real MPD of its own: the file list of a
// large queue read fresh (the first request after the server starts, and the
// first after each change of the queue, which makes the kept list void)
// beside `mpc playlist` listing the same queue from the same MPD, and on a
// repeated request (served from the cache); then the panel's polls (status,
// volume, position), each POLLS times in a row, and a press followed by a
// poll, against keystrel-sim doing the same, in alternating rounds, medians
// and their ratio.
// Usage: keystrel-music-server-bench [SONGS] [POLLS]   (default 100000 1000)
// KEYSTREL_BIN_DIR chooses the server binaries to measure.
#include "support/reply_page.h"
#include "tools/music-server/mpd_fixture.h"

#include <algorithm>
#include <cstdio>

using namespace keystrel::test;

namespace {

using Seconds = std::chrono::duration<double>;

constexpr int kRounds = 5;

const std::string kPoll = "winamp:current:num~winamp:current:status~winamp:current:length";

// Seconds for one request and the size of its answer.
std::pair<double, std::size_t> timeRequest(int port, const std::string &command)
{
    const auto start = SteadyClock::now();
    const std::string answer = answerOf(roundTrip(port, panelRequest(port, command), milliseconds(60000)));
    return {Seconds(SteadyClock::now() - start).count(), answer.size()};
}

bool answered(const std::string &answer)
{
    return !answer.empty() && answer != "error" && answer.rfind("<no reply", 0) != 0;
}

// Seconds for count rounds of the commands, each on a connection of its own
// as the panel sends them; negative when one was not answered.
double timeRequests(int port, const std::vector<std::string> &commands, int count)
{
    const auto start = SteadyClock::now();
    for (int i = 0; i < count; ++i) {
        for (const auto &command : commands) {
            if (!answered(answerOf(roundTrip(port, panelRequest(port, command))))) {
                std::fprintf(stderr, "%s got no answer (round %d)\n", command.c_str(), i);
                return -1;
            }
        }
    }
    return Seconds(SteadyClock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds for `mpc playlist` to list MPD's queue, its start included, and
// the songs it listed; negative when it failed.
std::pair<double, int> timeMpcPlaylist(int mpdPort)
{
    const std::string command = "mpc -h 127.0.0.1 -p " + std::to_string(mpdPort) + " playlist";
    const auto start = SteadyClock::now();
    FILE *out = popen(command.c_str(), "r");
    if (!out)
        return {-1, 0};
    int lines = 0;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out))
        lines += c == '\n';
    const bool ok = pclose(out) == 0;
    return {ok ? Seconds(SteadyClock::now() - start).count() : -1, lines};
}

struct Workload
{
    const char *name;
    std::vector<std::string> commands; // one round
    int rounds;
};

} // namespace

int main(int argc, char **argv)
{
    setenv("KEYSTREL_BIN_DIR", KEYSTREL_BIN_DIR, 0);
    const int songs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int polls = argc > 2 ? std::max(10, std::atoi(argv[2])) : 1000;

    TempDir dir;
    writeSongs(dir, kRoundSongs, 300);
    // Room for the whole queue in one reply, which is how mpc lists it.
    MpdInstance mpd(dir, dir.file("music"), "max_output_buffer_size \"131072\"\n"); // KiB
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
    std::vector<double> fresh, mpc;
    for (int round = 0; round < kRounds; ++round) {
        // Two songs change places: a new version of the queue, read anew.
        if (!mpd_run_swap(control.get(), 0, 1)) {
            std::fprintf(stderr, "cannot change the queue\n");
            return 1;
        }
        const auto [seconds, size] = timeRequest(server.port(), "winamp:playlist:file:all");
        const auto [mpcSeconds, listed] = timeMpcPlaylist(mpd.port());
        if (size != bytes || mpcSeconds < 0 || listed != songs) {
            std::fprintf(stderr, "round %d: %zu bytes listed (%zu before), mpc listed %d songs\n", round, size,
                bytes, listed);
            return 1;
        }
        fresh.push_back(seconds);
        mpc.push_back(mpcSeconds);
    }
    std::vector<double> repeated;
    for (int i = 0; i < 5; ++i)
        repeated.push_back(timeRequest(server.port(), "winamp:playlist:file:all").first);
    std::printf("file list of %d songs (%zu bytes): first after the start %.3f s; read anew after a change "
                "%.3f s (median of %d), mpc playlist %.3f s, ratio %.2f; repeated %.3f s (median of 5)\n",
        songs, bytes, first, median(fresh), kRounds, median(mpc), median(fresh) / median(mpc), median(repeated));

    dir.write("house.json", R"({"music": [{"name": "music1", "generate": {"songs": 4, "seed": 7}}]})");
    SimProcess sim({dir.file("house.json")});
    if (!sim.ready()) {
        std::fprintf(stderr, "keystrel-sim did not start\n");
        return 1;
    }
    // While MPD plays: a press makes the next poll read MPD again.
    const std::vector<Workload> workloads = {
        { "status polls", { kPoll }, polls },
        { "volume polls", { "cmd:getvolume" }, polls },
        { "position polls", { "winamp:current:position" }, polls },
        { "a press then a status poll", { "cmd:setvolume:40", kPoll, "cmd:setvolume:60", kPoll },
            polls / 20 },
    };
    for (const Workload &w : workloads) {
        std::vector<double> ours, sims;
        for (int round = 0; round < kRounds; ++round) {
            ours.push_back(timeRequests(server.port(), w.commands, w.rounds));
            sims.push_back(timeRequests(sim.port("music1"), w.commands, w.rounds));
            if (ours.back() < 0 || sims.back() < 0)
                return 1;
        }
        const int requests = w.rounds * static_cast<int>(w.commands.size());
        const double o = median(ours), s = median(sims);
        std::printf("%s, %d requests (median of %d rounds): keystrel-music-server %.3f s (%.3f ms each), "
                    "keystrel-sim %.3f s (%.3f ms each), ratio %.2f\n",
            w.name, requests, kRounds, o, o * 1000 / requests, s, s * 1000 / requests, o / s);
    }
    server.process().stop();
    sim.terminate();
    mpd.stop();
    return 0;
}
