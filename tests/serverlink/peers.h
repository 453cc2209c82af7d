// Starting and stopping the real peers of the network tests (nginx, proxies,
// sshd) as child processes on loopback, by PID; keystrel-sim starts through
// support/sim_client.h.
#pragma once

#include "loopback_ports.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace keystrel::test {

// The tests of real peers must never be skipped: a missing program fails.
inline std::string requireProgram(const std::string &path)
{
    if (::access(path.c_str(), X_OK) != 0)
        ADD_FAILURE() << "required program missing: " << path << " (run scripts/install-deps)";
    return path;
}

class ChildProcess
{
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess() { stop(); }

    // Starts argv[0] with its output to logFile; with captureStdout, its
    // standard output comes through a pipe instead (see readLine).
    // With stdinPipe the child's standard input is a pipe held by this
    // process, so a child that watches it ends even if the test crashes.
    bool start(const std::vector<std::string> &argv, const std::string &logFile = "/dev/null",
               bool captureStdout = false, bool stdinPipe = false)
    {
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        int pipeFds[2] = {-1, -1};
        int inFds[2] = {-1, -1};
        if (stdinPipe) {
            if (::pipe2(inFds, O_CLOEXEC) != 0)
                return false;
            posix_spawn_file_actions_adddup2(&fa, inFds[0], 0);
        } else {
            posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        }
        if (captureStdout) {
            if (::pipe2(pipeFds, O_CLOEXEC) != 0)
                return false;
            posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&fa, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        }
        posix_spawn_file_actions_addopen(&fa, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int rc = posix_spawn(&m_pid, args[0], &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (captureStdout) {
            ::close(pipeFds[1]);
            m_out = pipeFds[0];
        }
        if (stdinPipe) {
            ::close(inFds[0]);
            m_in = inFds[1];
        }
        if (rc != 0) {
            m_pid = -1;
            return false;
        }
        return true;
    }

    // One line of the child's standard output, or "" after the time is up.
    std::string readLine(int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (const auto nl = m_buffer.find('\n'); nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || m_out < 0)
                return {};
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                return {};
            char buf[512];
            const ssize_t n = ::read(m_out, buf, sizeof buf);
            if (n <= 0)
                return {};
            m_buffer.append(buf, static_cast<std::size_t>(n));
        }
    }

    pid_t pid() const { return m_pid; }
    bool running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(m_pid, SIGKILL);
                    ::waitpid(m_pid, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            m_pid = -1;
        }
        if (m_out >= 0) {
            ::close(m_out);
            m_out = -1;
        }
        if (m_in >= 0) {
            ::close(m_in);
            m_in = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_in = -1;
    std::string m_buffer;
};

} // namespace keystrel::test
