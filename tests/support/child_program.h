// A program a test starts for itself and reads as it runs (a server that
// prints its port when ready, a real broker or player): its standard output
// on a pipe read line by line with a bounded wait, its errors in a file; it
// is stopped by its PID.
#pragma once

#include "support/sim_client.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <memory>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace keystrel::test {

// A child process with its stdout on a pipe (read line by line) and its
// stderr in a file; extra environment entries replace inherited ones.
class ChildProcess
{
public:
    ChildProcess(const std::vector<std::string> &argv, const std::string &errFile,
        const std::vector<std::pair<std::string, std::string>> &env = {})
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(
            &actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        std::vector<std::string> envText;
        for (char **e = environ; *e; ++e) {
            std::string entry = *e;
            bool replaced = false;
            for (const auto &[name, value] : env)
                replaced = replaced || entry.rfind(name + "=", 0) == 0;
            if (!replaced)
                envText.push_back(entry);
        }
        for (const auto &[name, value] : env) {
            if (!value.empty())
                envText.push_back(name + "=" + value);
        }
        std::vector<std::string> args = argv;
        std::vector<char *> a, e;
        for (auto &s : args)
            a.push_back(s.data());
        a.push_back(nullptr);
        for (auto &s : envText)
            e.push_back(s.data());
        e.push_back(nullptr);
        if (posix_spawnp(&m_pid, args[0].c_str(), &actions, nullptr, a.data(), e.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_out = out[0];
    }
    ~ChildProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return m_pid; }

    std::optional<std::string> readLine(milliseconds timeout = milliseconds(10000))
    {
        auto deadline = SteadyClock::now() + timeout;
        while (true) {
            auto nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            pollfd p { m_out, POLLIN, 0 };
            if (poll(&p, 1, remainingMs(deadline)) <= 0)
                return std::nullopt;
            char buf[4096];
            ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Sends sig and waits for the end: the exit code, or nothing on death by
    // a signal or time-out.
    std::optional<int> stop(int sig = SIGTERM, milliseconds timeout = milliseconds(10000))
    {
        if (m_pid <= 0)
            return std::nullopt;
        kill(m_pid, sig);
        return waitForExit(m_pid, timeout);
    }
    std::optional<int> waitExit(milliseconds timeout = milliseconds(10000))
    {
        return waitForExit(m_pid, timeout);
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

// One of the command servers (keystrel-music-server, keystrel-house-server)
// on an ephemeral loopback port: started with "--port 0", ready when it
// prints "ready PORT"; its log (stderr) in a file of dir of its own.
class CommandServer
{
public:
    CommandServer(const TempDir &dir, const std::string &program, std::vector<std::string> args,
        const std::vector<std::pair<std::string, std::string>> &env = {})
        : m_errFile(dir.file(program + ".stderr." + std::to_string(++serial())))
    {
        args.insert(args.begin(), { binDir() + "/" + program, "--port", "0" });
        m_process = std::make_unique<ChildProcess>(args, m_errFile, env);
        if (auto line = m_process->readLine(); line && line->rfind("ready ", 0) == 0)
            m_port = std::atoi(line->c_str() + 6);
    }

    int port() const { return m_port; }
    pid_t pid() const { return m_process->pid(); }
    ChildProcess &process() { return *m_process; }
    std::string log() const { return readFile(m_errFile); }

private:
    static int &serial()
    {
        static int n = 0;
        return n;
    }
    std::string m_errFile;
    std::unique_ptr<ChildProcess> m_process;
    int m_port = 0;
};

} // namespace keystrel::test
