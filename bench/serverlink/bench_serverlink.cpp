// Benchmarks of the server link as a user feels it, each against curl in the
// same run: a 100 MB download from nginx on loopback, 1000 sequential
// commands to keystrel-sim, and the CPU a request costs while it waits on a
// silent server or on a server that is down. Prints ratios (ours / curl).
#include "serverlink/loopback_ports.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Each measured program runs as a child process through spawn() and is collected by finish(),
// which takes its CPU time from the kernel's account of that one child. timed() and best() wrap
// the pair for programs that end by themselves, cpuWhileWaiting() for one that has to be stopped.
// main() lays out a temporary folder, measures downloads against nginx, stops it, then starts the
// simulator for the command and waiting tests. Each server must be known to listen before anything
// is timed against it, and the folder goes last, when both have ended.
extern char **environ;

using keystrel::test::freePort;
using keystrel::test::waitForPort;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times are in seconds. The status is the exit code, or -1 for a child that did not exit by
// itself, such as one ended by a signal.
struct Run
{
    double wall = 0, cpu = 0;
    int status = -1;
};

// Starts a program and returns its pid, or -1 on failure. posix_spawn does not search PATH, so
// argv[0] must be a full path.
pid_t spawn(const std::vector<std::string> &argv, int outFd = -1, int inFd = -1)
{
    // These pointers borrow the strings in argv, which outlive the call; the list must end with a
    // null.
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copy made by dup2 stays open in the new program even if the original is close-on-exec,
    // so a pipe end reaches the child only as its standard stream. Without a descriptor the stream
    // is /dev/null, which keeps the child off the terminal and out of the results.
    if (inFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, inFd, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

Run finish(pid_t pid, Clock::time_point start)
{
    Run r;
    int st = 0;
    rusage ru{};
    // wait4 reports the usage of this child, where getrusage would add up all children collected
    // so far.
    wait4(pid, &st, 0, &ru);
    r.wall = std::chrono::duration<double>(Clock::now() - start).count();
    // User and system time together: 1 s 700000 us and 0 s 500000 us give 1 + 1.2 = 2.2 s.
    r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
            + static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

Run timed(const std::vector<std::string> &argv)
{
    // Taken before the spawn, so process start-up counts for both sides.
    const auto start = Clock::now();
    return finish(spawn(argv), start);
}

// The best of a few runs, as the least disturbed one.
Run best(const std::vector<std::string> &argv, int runs)
{
    Run b;
    for (int i = 0; i < runs; ++i) {
        Run r = timed(argv);
        if (i == 0 || r.wall < b.wall)
            b = r;
    }
    return b;
}

void stop(pid_t pid)
{
    // A failed spawn gives -1, and kill(-1) would signal every process this user may signal.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

void printRatio(const char *what, const Run &ours, const Run &curl)
{
    // A ratio below 1 means ours took less. Curl's CPU time is raised to at least 1 ms for the
    // division, so a reading of 0 cannot make the ratio infinite.
    std::printf("%-34s ours %7.3f s wall %7.3f s cpu | curl %7.3f s wall %7.3f s cpu | ratio wall %.2f cpu %.2f%s\n",
                what, ours.wall, ours.cpu, curl.wall, curl.cpu, ours.wall / curl.wall, ours.cpu / std::max(curl.cpu, 1e-3),
                ours.status == 0 && curl.status == 0 ? "" : "  (a run failed)");
}

// Runs a request that cannot finish for the given time, then stops it and
// reports the CPU it used.
double cpuWhileWaiting(const std::vector<std::string> &argv, int seconds)
{
    const auto start = Clock::now();
    const pid_t pid = spawn(argv);
    // A child that ends early stays a zombie until finish() collects it, so its pid cannot pass to
    // another process before the signal is sent.
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    ::kill(pid, SIGTERM);
    return finish(pid, start).cpu;
}

} // namespace

int main(int argc, char **argv)
{
    // Line buffering shows each result as it comes, even when the output goes to a pipe or file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int waitSeconds = 30;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--wait-seconds")
            waitSeconds = std::atoi(argv[++i]);
    const std::string bin = KEYSTREL_BIN_DIR;
    const std::string fetch = bin + "/keystrel-fetch", query = bin + "/keystrel-query", sim = bin + "/keystrel-sim";
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/keystrel-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path dir = tmpl;
    fs::create_directories(dir / "www");
    fs::create_directories(dir / "tmp");

    {   // 100 MB of varied bytes.
        // The block closes the file, so all of it is written before nginx serves it.
        std::ofstream out(dir / "www" / "big.bin", std::ios::binary);
        std::string block(1 << 20, '\0');
        unsigned x = 12345;
        // The top byte is kept because the low bits of such a generator repeat after a short
        // period. The multiplication wraps, which is defined for unsigned.
        for (char &c : block)
            c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        // 100 blocks of 1 MiB, 104857600 bytes in all.
        for (int i = 0; i < 100; ++i)
            out << block;
    }
    const int httpPort = freePort();
    const std::string d = dir.string();
    // With no daemon and no master process, nginx stays in the process spawned here, so stop()
    // ends the whole server by that pid. The paths keep its files inside the temporary folder.
    std::ofstream(dir / "nginx.conf") << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << d
                                      << "/nginx.pid;\nerror_log " << d << "/nginx-error.log;\nevents {}\nhttp {\n"
                                      << "  access_log off;\n  client_body_temp_path " << d << "/tmp;\n  proxy_temp_path " << d
                                      << "/tmp;\n  fastcgi_temp_path " << d << "/tmp;\n  uwsgi_temp_path " << d
                                      << "/tmp;\n  scgi_temp_path " << d << "/tmp;\n  server {\n    listen 127.0.0.1:" << httpPort
                                      << ";\n    root " << d << "/www;\n  }\n}\n";
    const pid_t nginx = spawn({"/usr/sbin/nginx", "-p", d, "-c", d + "/nginx.conf", "-e", d + "/nginx-error.log"});
    if (!waitForPort(httpPort)) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(httpPort) + "/big.bin";
    // Curl discards the data here, so this one result serves the comparisons that write no real
    // file.
    const Run curlBig = best({"/usr/bin/curl", "-s", "-0", "-o", "/dev/null", url}, 3);
    printRatio("100 MB into memory, packet size 1024", best({fetch, url}, 3), curlBig);
    printRatio("100 MB into memory, packet size 65536", best({fetch, "--packet-size", "65536", url}, 3), curlBig);
    // Both write the same file system: the client at its default packet size.
    const std::string ourFile = d + "/ours.bin", curlFile = d + "/curl.bin";
    printRatio("100 MB to a file, packet size 1024", best({fetch, "--output", ourFile, url}, 3),
               best({"/usr/bin/curl", "-s", "-0", "-o", curlFile, url}, 3));
    printRatio("100 MB to /dev/null, packet 65536", best({fetch, "--packet-size", "65536", "--output", "/dev/null", url}, 3), curlBig);
    // Ended before the next tests so it takes no CPU from them.
    stop(nginx);

    // keystrel-sim, with a pipe on its standard input so it ends with us.
    std::ofstream(dir / "house.json") << R"({"house": {"port": 0, "devices": [{"code": "A1", "state": "on"}]}})";
    int outPipe[2], inPipe[2];
    // Close-on-exec matters for the write end of inPipe: a child holding a copy would keep the
    // simulator's standard input open after we close ours.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(inPipe, O_CLOEXEC) != 0)
        return 1;
    const pid_t simPid = spawn({sim, d + "/house.json", "--exit-on-stdin-close"}, outPipe[1], inPipe[0]);
    ::close(outPipe[1]);
    ::close(inPipe[0]);
    std::string lines;
    int simPort = 0;
    char buf[256];
    // The text may arrive in pieces, so it is gathered until "ready" appears. Ten seconds of
    // silence, an error or the end of the pipe also stops the loop, and the port check below
    // decides.
    while (lines.find("ready") == std::string::npos) {
        pollfd p{outPipe[0], POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            break;
        const ssize_t n = ::read(outPipe[0], buf, sizeof buf);
        if (n <= 0)
            break;
        lines.append(buf, static_cast<std::size_t>(n));
    }
    // The output has to begin with the house line: "house 40123" gives 40123.
    if (std::sscanf(lines.c_str(), "house %d", &simPort) != 1) {
        std::fprintf(stderr, "keystrel-sim did not start\n");
        return 1;
    }
    const std::string server = "127.0.0.1:" + std::to_string(simPort);
    // All 1000 requests go to one process on each side, so start-up is paid once, not per command.
    std::vector<std::string> ours{query, server}, curl{"/usr/bin/curl", "-s", "-0"};
    for (int i = 0; i < 1000; ++i) {
        ours.push_back("stA1");
        curl.push_back("http://" + server + "/stA1");
    }
    printRatio("1000 commands to keystrel-sim", best(ours, 3), best(curl, 3));

    // Waiting: a server that never answers, and one that is down.
    const pid_t armer = spawn({"/usr/bin/curl", "-s", "-0", "http://" + server + "/sim:fault:silent:1000"});
    ::waitpid(armer, nullptr, 0);
    const double silent = cpuWhileWaiting({query, server, "stA1"}, waitSeconds);
    // Nothing was started on this port, so connections to it are refused rather than left
    // unanswered.
    const double down = cpuWhileWaiting({query, "127.0.0.1:" + std::to_string(freePort()), "stA1"}, waitSeconds);
    std::printf("CPU in %d s waiting on a silent server: %.3f s\n", waitSeconds, silent);
    std::printf("CPU in %d s with the server down:       %.3f s\n", waitSeconds, down);

    ::close(inPipe[1]);
    ::waitpid(simPid, nullptr, 0);
    ::close(outPipe[0]);
    // Closing the pipe above ended the simulator, and nginx was stopped earlier, so no server uses
    // the folder now.
    fs::remove_all(dir);
    return 0;
}
