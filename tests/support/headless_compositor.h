// A Wayland kiosk compositor of the caller's own: cage on wlroots' headless
// backend with software rendering, in a runtime folder of its own (mode
// 0700), stopped by its PID. Clients reach it by the socket's full path in
// WAYLAND_DISPLAY, so nothing of the caller's own session is touched.
//
// cage refuses to run as root; run by root it runs as the unprivileged user
// "nobody" (root's clients may still connect). Its headless output is
// 1280 x 720 (wlroots' fixed size, with no mode to choose); a quarter turn
// (cage -r) makes it 720 x 1280. Debian's cage also starts Xwayland, so that
// must be installed too. Pictures of the output come from grim (the
// compositor's screen copy).
#pragma once

#include "support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace keystrel::test {

class HeadlessCompositor
{
public:
    HeadlessCompositor() = default;
    HeadlessCompositor(const HeadlessCompositor &) = delete;
    HeadlessCompositor &operator=(const HeadlessCompositor &) = delete;
    ~HeadlessCompositor() { stop(); }

    // What is missing to run it (a program's name), else empty.
    static std::string missing()
    {
        for (const char *program : { "cage", "grim", "Xwayland" })
            if (!onPath(program))
                return program;
        return {};
    }

    // Empty when the compositor runs, else why not. quarterTurns turns the
    // output clockwise (0 to 3).
    std::string start(int quarterTurns = 0)
    {
        stop();
        if (const std::string what = missing(); !what.empty())
            return what + " is not installed";
        char dirTemplate[] = "/tmp/keystrel-wayland-XXXXXX";
        if (!mkdtemp(dirTemplate))
            return "no private folder";
        m_dir = dirTemplate;
        std::vector<std::string> args;
        if (geteuid() == 0) {
            const passwd *nobody = getpwnam("nobody");
            if (!nobody || chown(m_dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
                return "no user \"nobody\" to run the compositor as";
            const std::string uid = std::to_string(nobody->pw_uid), gid = std::to_string(nobody->pw_gid);
            args = { "setpriv", "--reuid=" + uid, "--regid=" + gid, "--clear-groups", "--" };
        }
        args.insert(args.end(), { "cage", "-d" });
        for (int i = 0; i < quarterTurns % 4; ++i)
            args.push_back("-r");
        // Its application says the compositor is up (cage starts it once the
        // socket listens) and lives until its standard input closes, that is
        // until stop() or the caller's end; cage ends with it.
        args.insert(args.end(), { "--", "sh", "-c", "echo \"$WAYLAND_DISPLAY\" >&3; exec cat >/dev/null" });

        std::vector<std::string> env = { "XDG_RUNTIME_DIR=" + m_dir, "WLR_BACKENDS=headless",
            "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "PATH=" + value("PATH") };
        int ready[2], input[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return "no pipe";
        if (pipe2(input, O_CLOEXEC) != 0) {
            close(ready[0]);
            close(ready[1]);
            return "no pipe";
        }
        const std::string log = m_dir + "/compositor.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        m_pid = spawnWith(args, env, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        close(input[0]);
        m_input = input[1];
        const std::optional<std::string> name = child::readLine(ready[0], child::kTimeout);
        close(ready[0]);
        if (m_pid < 0 || !name) {
            std::ifstream in(log);
            const std::string said((std::istreambuf_iterator<char>(in)), {});
            stop();
            return "cage did not start: " + said;
        }
        m_socket = m_dir + "/" + *name;
        return {};
    }

    // The environment a client needs to show on it through the toolkit.
    void setClientEnvironment() const
    {
        setenv("WAYLAND_DISPLAY", m_socket.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        // As the panel does: asking whether the toolkit could draw window
        // decorations loads the GL driver, which a view away from the web
        // section never needs.
        setenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1", 0);
    }

    // The socket's full path (for WAYLAND_DISPLAY).
    const std::string &socket() const { return m_socket; }

    // A picture of the whole output in a PNG file; empty when written, else
    // why not.
    std::string capture(const std::string &png) const
    {
        if (m_pid < 0)
            return "the compositor is not running";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = spawnWith(
            { "grim", png }, { "WAYLAND_DISPLAY=" + m_socket, "PATH=" + value("PATH") }, &actions);
        posix_spawn_file_actions_destroy(&actions);
        int status = -1;
        if (pid < 0 || !child::waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
            child::end(pid);
            return "grim did not finish";
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::string() : "grim failed";
    }

    // Closes its application's input so that cage ends by itself; by its PID
    // after a bounded wait otherwise.
    void stop()
    {
        if (m_input >= 0) {
            close(m_input);
            m_input = -1;
        }
        if (m_pid > 0) {
            int status = 0;
            if (!child::waitFor([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }))
                child::end(m_pid);
            m_pid = -1;
        }
        if (!m_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
            m_dir.clear();
        }
        m_socket.clear();
    }

private:
    static std::string value(const char *name)
    {
        const char *v = std::getenv(name);
        return v ? v : "";
    }

    static bool onPath(const std::string &program)
    {
        std::string path = value("PATH");
        for (std::size_t start = 0; start <= path.size();) {
            const std::size_t end = std::min(path.find(':', start), path.size());
            const std::string candidate = path.substr(start, end - start) + "/" + program;
            if (end > start && access(candidate.c_str(), X_OK) == 0)
                return true;
            start = end + 1;
        }
        return false;
    }

    static pid_t spawnWith(const std::vector<std::string> &args, const std::vector<std::string> &env,
        const posix_spawn_file_actions_t *actions)
    {
        std::vector<std::string> a = args, e = env;
        std::vector<char *> argv, envp;
        for (auto &s : a)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto &s : e)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        return pid;
    }

    std::string m_dir, m_socket;
    pid_t m_pid = -1;
    int m_input = -1;
};

} // namespace keystrel::test
