// A fake MPD on a free loopback port that answers as a test scripts it, for
// peers a real MPD never is: a picture in tiny chunks, a reply dripped a byte
// at a time. It greets as MPD does, holds "idle" until "noidle", and answers
// every other command line by the script, a command list as its commands
// joined by newlines. What the script leaves alone is answered "OK" (in a
// list, each of its commands). Each connection is served on a thread of its
// own; all of them end with the object.
#pragma once

#include "mpd_fixture.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace keystrel::test {

class ScriptedMpd
{
public:
    // What goes back for one command line: bytes sent at once, then drip sent
    // a byte at a time, one every dripEvery, for as long as the client stays.
    struct Reply
    {
        std::string bytes;
        std::string drip = {};
        milliseconds dripEvery = milliseconds(0);
    };
    // The reply to a command line or list; nothing: the plain one.
    using Script = std::function<std::optional<Reply>(const std::string &line)>;

    explicit ScriptedMpd(Script script)
        : m_script(std::move(script))
    {
        m_listener = listenOnLoopback(m_port);
        if (m_listener < 0 || pipe2(m_stop, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot start the scripted MPD");
        m_acceptor = std::thread([this] { accept(); });
    }
    ~ScriptedMpd()
    {
        // Never read: it stays readable for every thread that waits.
        [[maybe_unused]] auto n = write(m_stop[1], "x", 1);
        m_acceptor.join();
        for (std::thread &t : m_connections)
            t.join();
        close(m_stop[0]);
        close(m_stop[1]);
        close(m_listener);
    }
    ScriptedMpd(const ScriptedMpd &) = delete;
    ScriptedMpd &operator=(const ScriptedMpd &) = delete;

    int port() const { return m_port; }

    // Command lines received so far that begin with prefix, all connections together.
    int received(const std::string &prefix) const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(),
            [&prefix](const std::string &line) { return line.rfind(prefix, 0) == 0; }));
    }

private:
    // Waits for fd to be readable; false once the fake is stopping.
    bool readable(int fd, int timeoutMs = -1) const
    {
        pollfd p[2] = { { m_stop[0], POLLIN, 0 }, { fd, POLLIN, 0 } };
        return poll(p, 2, timeoutMs) > 0 && !(p[0].revents & POLLIN) && (p[1].revents & POLLIN);
    }
    void accept()
    {
        while (readable(m_listener)) {
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                m_connections.emplace_back([this, fd] { serve(fd); });
        }
    }

    static bool sendAll(int fd, const std::string &bytes)
    {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    bool answer(int fd, const Reply &reply) const
    {
        if (!sendAll(fd, reply.bytes))
            return false;
        for (const char byte : reply.drip) {
            pollfd p { m_stop[0], POLLIN, 0 };
            if (poll(&p, 1, static_cast<int>(reply.dripEvery.count())) != 0 || !sendAll(fd, std::string(1, byte)))
                return false;
        }
        return true;
    }

    void serve(int fd)
    {
        std::string pending;
        std::optional<std::string> list; // the commands of the list being received, joined
        int listed = 0;
        bool okList = false; // each command acknowledged
        bool ok = sendAll(fd, "OK MPD 0.23.0\n");
        while (ok && readable(fd)) {
            char buf[4096];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            pending.append(buf, static_cast<std::size_t>(n));
            for (auto end = pending.find('\n'); ok && end != std::string::npos; end = pending.find('\n')) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                {
                    std::lock_guard lock(m_mutex);
                    m_lines.push_back(line);
                }
                if (line == "command_list_begin" || line == "command_list_ok_begin") {
                    list = std::string();
                    listed = 0;
                    okList = line == "command_list_ok_begin";
                } else if (line == "command_list_end" && list) {
                    const std::optional<Reply> reply = m_script(*list);
                    std::string plain;
                    for (int i = 0; okList && i < listed; ++i)
                        plain += "list_OK\n";
                    ok = answer(fd, reply ? *reply : Reply { plain + "OK\n" });
                    list.reset();
                } else if (list) {
                    *list += (listed++ ? "\n" : "") + line;
                } else if (line == "noidle") {
                    ok = sendAll(fd, "OK\n");
                } else if (line.rfind("idle", 0) != 0) {
                    const std::optional<Reply> reply = m_script(line);
                    ok = answer(fd, reply ? *reply : Reply { "OK\n" });
                }
            }
        }
        close(fd);
    }

    Script m_script;
    int m_listener = -1;
    int m_stop[2] = { -1, -1 };
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<std::thread> m_connections; // touched by the acceptor alone until it has ended
    std::thread m_acceptor;
};

} // namespace keystrel::test
