// Test helpers for keystrel-sim: start the program on ephemeral ports and read
// its port lines, and talk to it over plain loopback sockets (the panel's own
// client code is deliberately not used, so each side checks the other).
// Every test that needs the simulator goes through these, so a change in how
// it starts or answers is mended in one place.
#pragma once

#include "support/run_program.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace keystrel::test {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

inline int remainingMs(SteadyClock::time_point deadline)
{
    auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Starts keystrel-sim with args, its standard streams set up by actions:
// its PID, or -1 when the program cannot be started.
inline pid_t spawnSim(const std::vector<std::string> &args, const posix_spawn_file_actions_t &actions)
{
    std::string program = binDir() + "/keystrel-sim";
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Waits for the child to end and reaps it (pid becomes -1): its exit code, or
// nothing on death by a signal or when the timeout passes first (pid kept).
inline std::optional<int> waitForExit(pid_t &pid, milliseconds timeout)
{
    auto deadline = SteadyClock::now() + timeout;
    while (true) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            return std::nullopt;
        }
        if (remainingMs(deadline) == 0)
            return std::nullopt;
        std::this_thread::sleep_for(milliseconds(10));
    }
}

// A running keystrel-sim, stopped by its PID when the object goes. Its
// standard input is a pipe held here: with --exit-on-stdin-close among the
// args the simulator also ends when the test process dies.
class SimProcess
{
public:
    SimProcess(const std::vector<std::string> &args, milliseconds startTimeout = milliseconds(10000))
    {
        int out[2], in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        m_pid = spawnSim(args, actions);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(in[0]);
        m_out = out[0];
        m_in = in[1];
        if (m_pid < 0) {
            closeStdin();
            close(m_out);
            throw std::runtime_error("cannot start keystrel-sim from " + binDir());
        }
        auto deadline = SteadyClock::now() + startTimeout;
        while (auto line = readLine(deadline)) {
            if (*line == "ready") {
                m_ready = true;
                break;
            }
            auto sp = line->rfind(' ');
            if (sp != std::string::npos)
                m_ports[line->substr(0, sp)] = std::atoi(line->c_str() + sp + 1);
        }
    }
    ~SimProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        closeStdin();
        if (m_out >= 0)
            close(m_out);
    }
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    bool ready() const { return m_ready; }
    int port(const std::string &name) const
    {
        auto it = m_ports.find(name);
        return it == m_ports.end() ? 0 : it->second;
    }
    const std::map<std::string, int> &ports() const { return m_ports; }
    pid_t pid() const { return m_pid; }

    void closeStdin()
    {
        if (m_in >= 0)
            close(m_in);
        m_in = -1;
    }

    // Waits for the program to end; its exit code, or nothing on time-out or
    // death by a signal.
    std::optional<int> waitExit(milliseconds timeout = milliseconds(5000)) { return waitForExit(m_pid, timeout); }

    // SIGTERM, then the exit code.
    std::optional<int> terminate()
    {
        kill(m_pid, SIGTERM);
        return waitExit();
    }

    // Everything printed after the ready line, until the program ends.
    std::string readRest(milliseconds timeout = milliseconds(5000))
    {
        std::string all;
        auto deadline = SteadyClock::now() + timeout;
        while (auto line = readLine(deadline))
            all += *line + "\n";
        return all;
    }

private:
    std::optional<std::string> readLine(SteadyClock::time_point deadline)
    {
        while (true) {
            auto nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            pollfd p {m_out, POLLIN, 0};
            if (poll(&p, 1, remainingMs(deadline)) <= 0)
                return std::nullopt;
            char buf[4096];
            ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(buf, static_cast<std::size_t>(n));
        }
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_in = -1;
    bool m_ready = false;
    std::string m_buffer;
    std::map<std::string, int> m_ports;
};

// An open loopback connection with a bounded read.
class RawConnection
{
public:
    explicit RawConnection(int port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~RawConnection()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return m_fd >= 0; }

    bool send(const std::string &bytes)
    {
        return m_fd >= 0 && ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    struct Received
    {
        std::string bytes;
        bool closed = false; // the server closed (or reset) the connection
        int reads = 0;       // reads that returned data
    };

    // Reads until the server closes or the timeout passes.
    Received readAll(milliseconds timeout = milliseconds(5000))
    {
        Received r;
        auto deadline = SteadyClock::now() + timeout;
        while (m_fd >= 0) {
            pollfd p {m_fd, POLLIN, 0};
            if (poll(&p, 1, remainingMs(deadline)) <= 0)
                break;
            char buf[65536];
            ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                r.closed = true;
                break;
            }
            r.bytes.append(buf, static_cast<std::size_t>(n));
            ++r.reads;
        }
        return r;
    }

private:
    int m_fd = -1;
};

// A connection to the server from another loopback address (all of 127/8 is
// this machine): its descriptor, or -1.
inline int connectFrom(const char *source, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from {};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is chosen at connect, which is quick even with many open.
    const int one = 1;
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0
        || connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The request the panel sends for a command.
inline std::string panelRequest(int port, const std::string &command)
{
    std::string host = "127.0.0.1:" + std::to_string(port);
    return "GET http://" + host + "/" + command + " HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Quorrel Download Class\r\n"
           "Host: 127.0.0.1\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n\r\n";
}

// The requests in a simulator's request log, in the order it received them:
// the server's name (the line's first word) and the command (the path after
// the host of the request line).
inline std::vector<std::pair<std::string, std::string>> loggedRequests(const std::string &logPath)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(logPath);
    std::string line;
    while (std::getline(in, line)) {
        auto slash = line.find('/', line.find("//") + 2);
        auto end = line.rfind(" HTTP/");
        if (slash != std::string::npos && end != std::string::npos && end > slash)
            out.emplace_back(line.substr(0, line.find(' ')), line.substr(slash + 1, end - slash - 1));
    }
    return out;
}

// The commands alone.
inline std::vector<std::string> loggedCommands(const std::string &logPath)
{
    std::vector<std::string> out;
    for (auto &request : loggedRequests(logPath))
        out.push_back(std::move(request.second));
    return out;
}

// A loopback port that nobody listens on (as good as the system can say:
// it was free a moment ago), for a server that is down and comes up later.
inline int unusedLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// A loopback port held bound, not listened on, until release(): a connection
// to it is refused as to a server that is down, and no other server (another
// test's, in a parallel run) can take it meanwhile, as it could take a port
// that was merely free a moment ago. Released just before the server that
// comes up later binds it.
class ReservedLoopbackPort
{
public:
    ReservedLoopbackPort()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~ReservedLoopbackPort() { release(); }
    ReservedLoopbackPort(const ReservedLoopbackPort &) = delete;
    ReservedLoopbackPort &operator=(const ReservedLoopbackPort &) = delete;

    int port() const { return m_port; }
    void release()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The short request a test sends for a command or a sim: control
// ("sim:fault:close:1"); the simulator understands both forms.
inline std::string shortRequest(const std::string &command)
{
    return "GET /" + command + " HTTP/1.0\r\n\r\n";
}

// One request on a fresh connection: whatever comes back until the server
// closes or the timeout passes.
inline RawConnection::Received roundTrip(int port, const std::string &request,
                                        milliseconds timeout = milliseconds(5000))
{
    RawConnection c(port);
    c.send(request);
    return c.readAll(timeout);
}

} // namespace keystrel::test
