// A scripted loopback server for the network tests: it runs on its own
// thread, records every byte each connection sends, and answers with chunks
// written one by one (pauses between them split the reply over reads).
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace keystrel::test {

struct Step
{
    enum Kind { ReadHeader, ReadBytes, Write, Pause, Reset, Hold, WriteRepeated } kind;
    std::string bytes;   // Write, WriteRepeated
    long long count = 0; // ReadBytes: bytes; Pause: milliseconds; WriteRepeated: times

    static Step readHeader() { return {ReadHeader, {}, 0}; }
    static Step read(int n) { return {ReadBytes, {}, n}; }
    static Step write(std::string b) { return {Write, std::move(b), 0}; }
    // The same bytes written again and again: bodies larger than memory.
    static Step writeRepeated(std::string b, long long times) { return {WriteRepeated, std::move(b), times}; }
    static Step pause(int ms) { return {Pause, {}, ms}; }
    // Close with a reset instead of an orderly close.
    static Step reset() { return {Reset, {}, 0}; }
    // Keep the connection open until the server is stopped or the peer leaves.
    static Step hold() { return {Hold, {}, 0}; }
};
using Script = std::vector<Step>;

// Writes each byte of text as its own chunk, with a pause between them.
inline Script splitWrites(const std::string &text, int pauseMs = 2)
{
    Script s;
    for (char c : text) {
        s.push_back(Step::write(std::string(1, c)));
        s.push_back(Step::pause(pauseMs));
    }
    return s;
}

// Bytes written as numbers, for protocol messages.
inline std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

inline Script concat(std::initializer_list<Script> parts)
{
    Script out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class RawServer
{
public:
    // One script per accepted connection, in order; the last one repeats.
    explicit RawServer(std::vector<Script> scripts) : m_scripts(std::move(scripts))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(m_listen, 16) != 0)
            throw std::runtime_error("RawServer: cannot listen");
        socklen_t len = sizeof sa;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~RawServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }

    int port() const { return m_port; }

    // Bytes received on connection i (waits briefly for it to be recorded).
    std::string received(std::size_t i) const
    {
        std::lock_guard lock(m_mutex);
        return i < m_received.size() ? m_received[i] : std::string();
    }
    std::size_t connections() const
    {
        std::lock_guard lock(m_mutex);
        return m_received.size();
    }

private:
    bool waitReadable(int fd)
    {
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }

    // Reads into the record of this connection; false when the peer left.
    bool readSome(int fd, std::size_t index, std::string &pending)
    {
        if (!waitReadable(fd))
            return false;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        pending.append(buf, static_cast<std::size_t>(n));
        std::lock_guard lock(m_mutex);
        m_received[index].append(buf, static_cast<std::size_t>(n));
        return true;
    }

    bool sendAll(int fd, const std::string &bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size() && !m_stop) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return done == bytes.size();
    }

    void serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::size_t index;
            {
                std::lock_guard lock(m_mutex);
                index = m_received.size();
                m_received.emplace_back();
            }
            const Script &script = m_scripts[std::min(index, m_scripts.size() - 1)];
            run(fd, index, script);
        }
    }

    void run(int fd, std::size_t index, const Script &script)
    {
        std::string pending; // received but not yet consumed by a read step
        bool alive = true;
        for (const Step &s : script) {
            if (!alive || m_stop)
                break;
            switch (s.kind) {
            case Step::ReadHeader:
                while (alive && pending.find("\r\n\r\n") == std::string::npos)
                    alive = readSome(fd, index, pending);
                if (alive)
                    pending.erase(0, pending.find("\r\n\r\n") + 4);
                break;
            case Step::ReadBytes:
                while (alive && pending.size() < static_cast<std::size_t>(s.count))
                    alive = readSome(fd, index, pending);
                if (alive)
                    pending.erase(0, static_cast<std::size_t>(s.count));
                break;
            case Step::Write:
                if (::send(fd, s.bytes.data(), s.bytes.size(), MSG_NOSIGNAL) < 0)
                    alive = false;
                break;
            case Step::WriteRepeated:
                for (long long i = 0; alive && !m_stop && i < s.count; ++i)
                    alive = sendAll(fd, s.bytes);
                break;
            case Step::Pause:
                std::this_thread::sleep_for(std::chrono::milliseconds(s.count));
                break;
            case Step::Reset: {
                linger lg{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
                alive = false;
                break;
            }
            case Step::Hold:
                while (alive && !m_stop)
                    alive = readSome(fd, index, pending);
                break;
            }
        }
        // Whatever the peer still sends before it sees the close is recorded.
        ::shutdown(fd, SHUT_WR);
        if (alive) {
            pollfd p{fd, POLLIN, 0};
            while (!m_stop && ::poll(&p, 1, 30) > 0) {
                char buf[4096];
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                std::lock_guard lock(m_mutex);
                m_received[index].append(buf, static_cast<std::size_t>(n));
            }
        }
        ::close(fd);
    }

    std::vector<Script> m_scripts;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_received;
};

} // namespace keystrel::test
