// Programs a test starts for itself (a virtual display, buses), each
// stopped by its PID: start, wait for the line it prints when ready, run to
// the end, stop with a bounded wait.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace keystrel::test::child {

using Clock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds kTimeout { 10000 };

template <class Condition> bool waitFor(Condition done)
{
    const auto deadline = Clock::now() + kTimeout;
    while (Clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // polling a condition, bounded
    }
    return false;
}

// Starts a program with fd `to` (when >= 0) on the write end of `pipeFd`;
// its other output goes nowhere.
inline pid_t spawn(const std::vector<std::string> &args, int to, int pipeFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (to >= 0)
        posix_spawn_file_actions_adddup2(&actions, pipeFd, to);
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    for (auto &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The first line written to `fd` within `timeout`; nothing when it does
// not come in time (or the writer ends first).
inline std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout)
{
    std::string line;
    const auto deadline = Clock::now() + timeout;
    while (line.find('\n') == std::string::npos) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p { fd, POLLIN, 0 };
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    const auto end = line.find('\n');
    if (end == std::string::npos || end == 0)
        return std::nullopt;
    return line.substr(0, end);
}

// Starts a program that writes one line on fd `to` when it is ready; that
// line, or nothing when it does not come in time.
inline std::optional<std::string> spawnReporting(const std::vector<std::string> &args, int to, pid_t &pid)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    pid = spawn(args, to, fds[1]);
    close(fds[1]);
    std::optional<std::string> line = pid > 0 ? readLine(fds[0], kTimeout) : std::nullopt;
    close(fds[0]);
    return line;
}

// Stops a program: SIGTERM, a bounded wait, then SIGKILL.
inline void end(pid_t &pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::milliseconds(3000);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
}

// Runs a short program to its end: whether its output holds `expect`.
inline bool run(const std::vector<std::string> &args, const std::string &expect)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pid_t pid = spawn(args, 1, fds[1]);
    close(fds[1]);
    std::string out;
    char buf[512];
    pollfd p { fds[0], POLLIN, 0 };
    while (pid > 0 && poll(&p, 1, 5000) > 0) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    end(pid);
    return out.find(expect) != std::string::npos;
}

} // namespace keystrel::test::child
