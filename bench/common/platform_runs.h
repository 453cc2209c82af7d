// A benchmark measured on the platforms the panel may draw on, in one run:
// offscreen (what the tests use), X11 on a virtual display of the
// benchmark's own and Wayland under a kiosk compositor of its own (cage on
// its headless output, 1280 x 720): what the kiosk runs on, as offscreen
// figures alone mislead.
// The toolkit fixes its platform once per process, so an in-process
// benchmark runs its own executable again once per platform and prints the
// child's lines under the platform's label.
#pragma once

#include "support/headless_compositor.h"
#include "support/virtual_display.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace keystrel::bench {

struct Platform
{
    const char *name; // as QT_QPA_PLATFORM takes it
    const char *label; // as the benchmark prints it
};

inline constexpr Platform kPlatforms[]
    = { { "offscreen", "offscreen" }, { "xcb", "X11 (Xvfb)" }, { "wayland", "Wayland (cage)" } };

// What a platform's run may start for itself: the X display or the
// compositor, each stopped with it.
struct PlatformHosts
{
    test::VirtualDisplay display;
    test::HeadlessCompositor compositor;
};

inline const char *platformLabel(const std::string &name)
{
    for (const Platform &p : kPlatforms)
        if (name == p.name)
            return p.label;
    return name.c_str();
}

// "--platform NAME" on the command line: measure on that platform alone, in
// this process (X11 then needs DISPLAY, Wayland WAYLAND_DISPLAY). Removes the two arguments, so the
// benchmark's own options read as before. Empty when not given.
inline std::string takePlatformArgument(int &argc, char **argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--platform") != 0)
            continue;
        std::string name = argv[i + 1];
        for (int j = i; j + 2 <= argc; ++j)
            argv[j] = argv[j + 2];
        argc -= 2;
        return name;
    }
    return {};
}

// Sets up the environment for one platform: the offscreen one at once, X11
// on a display and Wayland on a compositor, started here. Empty when ready,
// else why not.
inline std::string preparePlatform(const Platform &platform, PlatformHosts &hosts)
{
    if (std::strcmp(platform.name, "xcb") == 0) {
        const std::string failed = hosts.display.start();
        return failed.empty() ? std::string() : failed + " (is Xvfb installed?): X11 not measured";
    }
    if (std::strcmp(platform.name, "wayland") == 0) {
        const std::string failed = hosts.compositor.start();
        if (!failed.empty())
            return failed + ": Wayland not measured";
        hosts.compositor.setClientEnvironment();
        // As the panel runs there (keepGlOffAtStart): in-process benchmarks
        // and the start-up benchmark's peer window load no GL driver for
        // window decorations either.
        setenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1", 0);
        return {};
    }
    setenv("QT_QPA_PLATFORM", platform.name, 1);
    return {};
}

namespace detail {

// Runs this executable with `args` and "--platform NAME", printing each line
// of its standard output under `label` as it comes; its standard error goes
// through as it is. A child that runs past `limit` is stopped. Whether it
// ended well.
inline bool runChild(
    const std::vector<std::string> &args, const Platform &platform, std::chrono::seconds limit)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> copy = args;
    copy.push_back("--platform");
    copy.push_back(platform.name);
    std::vector<char *> argv;
    for (auto &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string pending;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p { fds[0], POLLIN, 0 };
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            std::fprintf(stderr, "%s: no end within %lld s; stopped\n", platform.label,
                static_cast<long long>(limit.count()));
            break;
        }
        char buf[1024];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        pending.append(buf, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            std::printf("[%s] %.*s\n", platform.label, static_cast<int>(end), pending.data());
            std::fflush(stdout);
        }
    }
    if (!pending.empty())
        std::printf("[%s] %s\n", platform.label, pending.c_str());
    close(fds[0]);
    if (pid <= 0)
        return false;
    // Its output closed as it ends: a bounded wait for its end, then stopped.
    int status = 0;
    const bool ended = test::child::waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        test::child::end(pid);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace detail

// The whole run of an in-process benchmark: once per platform, each in a
// child of its own. 0 when every platform measured ran to its end.
inline int runOnEachPlatform(int argc, char **argv, std::chrono::seconds limit = std::chrono::seconds(300))
{
    const std::vector<std::string> args(argv, argv + argc);
    bool allWell = true;
    for (const Platform &platform : kPlatforms) {
        PlatformHosts hosts;
        const std::string failed = preparePlatform(platform, hosts);
        if (!failed.empty()) {
            std::printf("[%s] %s\n", platform.label, failed.c_str());
            continue;
        }
        allWell = detail::runChild(args, platform, limit) && allWell;
    }
    return allWell ? 0 : 1;
}

} // namespace keystrel::bench
