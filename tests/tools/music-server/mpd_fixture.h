// Test helpers for keystrel-music-server: a real MPD of the test's own (its
// config, music, database and port in a temporary folder, the null audio
// output), the music server started against it, a direct MPD client for
// setting up the queue and checking what MPD really does, and an MPD that
// hangs. Every process is started and stopped by its PID.
#pragma once

#include "support/child_program.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include <mpd/client.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <linux/sockios.h>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <utility>
#include <vector>

namespace keystrel::test {

// A silent mono 16-bit WAV file of the given length.
inline std::string silentWav(int seconds, int rate = 8000)
{
    const uint32_t dataBytes = static_cast<uint32_t>(seconds * rate * 2);
    std::string w;
    auto u32 = [&w](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            w += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    auto u16 = [&w](uint16_t v) {
        w += static_cast<char>(v & 0xff);
        w += static_cast<char>(v >> 8);
    };
    w += "RIFF";
    u32(36 + dataBytes);
    w += "WAVEfmt ";
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * 2));
    u16(2);
    u16(16);
    w += "data";
    u32(dataBytes);
    w.append(dataBytes, '\0');
    return w;
}

// A FLAC file of the given length that holds only its stream information
// and a front cover picture: MPD lists it and reads the picture from it
// without decoding any sound.
inline std::string flacWithPicture(int seconds, const std::string &picture, const std::string &mime)
{
    std::string f = "fLaC";
    auto be = [&f](uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            f += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    const uint64_t rate = 8000;
    be(0, 1); // stream information, not the last block
    be(34, 3);
    be(4096, 2); // smallest and largest block
    be(4096, 2);
    be(0, 3); // frame sizes unknown
    be(0, 3);
    be((rate << 44) | (0ull << 41) | (15ull << 36) | (rate * static_cast<uint64_t>(seconds)),
        8); // mono, 16 bit
    f.append(16, '\0'); // no MD5
    const uint64_t length = 4 + 4 + mime.size() + 4 + 4 * 4 + 4 + picture.size();
    be(0x80 | 6, 1); // picture, the last block
    be(length, 3);
    be(3, 4); // front cover
    be(mime.size(), 4);
    f += mime;
    be(0, 4); // no description
    be(0, 4); // width, height, depth, colours: unknown
    be(0, 4);
    be(0, 4);
    be(0, 4);
    be(picture.size(), 4);
    f += picture;
    return f;
}

// Bytes that begin as a picture of the given kind does, then a pattern that
// shows any byte out of place.
inline std::string pictureBytes(const std::string &magic, std::size_t size)
{
    std::string bytes = magic;
    for (std::size_t i = bytes.size(); i < size; ++i)
        bytes += static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

// A direct MPD client of the test.
class MpdControl
{
public:
    explicit MpdControl(int port, const std::string &password = {})
    {
        m_c = mpd_connection_new("127.0.0.1", static_cast<unsigned>(port), 5000);
        if (m_c && mpd_connection_get_error(m_c) == MPD_ERROR_SUCCESS && !password.empty())
            mpd_run_password(m_c, password.c_str());
    }
    ~MpdControl()
    {
        if (m_c)
            mpd_connection_free(m_c);
    }
    MpdControl(const MpdControl &) = delete;
    MpdControl &operator=(const MpdControl &) = delete;

    bool ok() const { return m_c && mpd_connection_get_error(m_c) == MPD_ERROR_SUCCESS; }
    mpd_connection *get() { return m_c; }

    // Replaces the queue with these songs, in this order.
    bool setQueue(const std::vector<std::string> &uris)
    {
        if (!ok() || !mpd_run_clear(m_c))
            return false;
        for (const auto &u : uris) {
            if (!mpd_run_add(m_c, u.c_str()))
                return false;
        }
        return true;
    }

    // Replaces the queue with count songs, going round files; in batches, for
    // queues of many thousands.
    bool fillQueue(const std::vector<std::string> &files, int count)
    {
        if (!setQueue({}))
            return false;
        for (int done = 0; done < count;) {
            const int batch = std::min(5000, count - done); // within MPD's command list limit
            mpd_command_list_begin(m_c, false);
            for (int i = 0; i < batch; ++i)
                mpd_send_add(m_c, files[static_cast<std::size_t>(done + i) % files.size()].c_str());
            mpd_command_list_end(m_c);
            if (!mpd_response_finish(m_c))
                return false;
            done += batch;
        }
        return true;
    }

    mpd_state state()
    {
        mpd_status *s = ok() ? mpd_run_status(m_c) : nullptr;
        if (!s)
            return MPD_STATE_UNKNOWN;
        mpd_state st = mpd_status_get_state(s);
        mpd_status_free(s);
        return st;
    }

    // How far MPD has played the current song; -1 when it cannot say.
    int elapsedMs()
    {
        mpd_status *s = ok() ? mpd_run_status(m_c) : nullptr;
        if (!s)
            return -1;
        const int ms = static_cast<int>(mpd_status_get_elapsed_ms(s));
        mpd_status_free(s);
        return ms;
    }

    // Waits until the current song has played a moment: its decoder has
    // started, and what the start sets off in MPD has happened.
    bool underWay(milliseconds timeout = milliseconds(15000))
    {
        const auto deadline = SteadyClock::now() + timeout;
        while (elapsedMs() <= 0 && remainingMs(deadline) > 0)
            std::this_thread::sleep_for(milliseconds(10));
        return elapsedMs() > 0;
    }

private:
    mpd_connection *m_c = nullptr;
};

// An MPD of the test's own on a free loopback port, with its files in dir.
class MpdInstance
{
public:
    // extraConfig is added to the config file (a password, for instance).
    MpdInstance(const TempDir &dir, const std::string &musicDir, std::string extraConfig = {})
        : m_dir(dir)
        , m_port(unusedLoopbackPort())
    {
        m_config = dir.write("mpd.conf",
                             "music_directory \"" + musicDir + "\"\n"
                             "db_file \"" + dir.file("mpd.db") + "\"\n"
                             "log_file \"" + dir.file("mpd.log") + "\"\n"
                             "bind_to_address \"127.0.0.1\"\n"
                             "port \"" + std::to_string(m_port) + "\"\n"
                             "auto_update \"no\"\n"
                             "zeroconf_enabled \"no\"\n"
                             "max_playlist_length \"200000\"\n"
                             "audio_output {\n  type \"null\"\n  name \"silence\"\n  mixer_type \"software\"\n}\n"
                             + extraConfig);
    }

    int port() const { return m_port; }
    pid_t pid() const { return m_process ? m_process->pid() : -1; }

    // Starts MPD, waits until it answers and has read the music folder.
    bool start(const std::string &password = {}, milliseconds timeout = milliseconds(20000))
    {
        m_process = std::make_unique<ChildProcess>(std::vector<std::string> {"mpd", "--no-daemon", m_config},
                                                   m_dir.file("mpd.stderr"));
        auto deadline = SteadyClock::now() + timeout;
        while (remainingMs(deadline) > 0) {
            MpdControl c(m_port, password);
            if (c.ok() && databaseReady(c.get()))
                return true;
            std::this_thread::sleep_for(milliseconds(50));
        }
        return false;
    }

    // SIGKILL: MPD gone without a word.
    void kill() { m_process.reset(); }

    std::optional<int> stop() { return m_process ? m_process->stop() : std::nullopt; }

private:
    bool databaseReady(mpd_connection *c)
    {
        if (!m_updated) {
            if (!mpd_run_update(c, nullptr))
                return false;
            m_updated = true;
        }
        mpd_status *s = mpd_run_status(c);
        if (!s)
            return false;
        const bool idle = mpd_status_get_update_id(s) == 0;
        mpd_status_free(s);
        return idle;
    }

    const TempDir &m_dir;
    int m_port;
    std::string m_config;
    bool m_updated = false;
    std::unique_ptr<ChildProcess> m_process;
};

// Opens count connections from source to port as fast as they go, on a
// thread of its own, and keeps them open (never sending a byte) until it goes.
class ConnectionFlood
{
public:
    ConnectionFlood(const char *source, int port, int count)
        : m_count(count)
    {
        m_descriptors.reserve(static_cast<std::size_t>(count));
        m_thread = std::thread([this, source, port] {
            for (int i = 0; i < m_count; ++i) {
                const int fd = connectFrom(source, port);
                if (fd >= 0)
                    m_descriptors.push_back(fd);
                ++m_opened;
            }
        });
    }
    ~ConnectionFlood()
    {
        join();
        for (const int fd : m_descriptors)
            close(fd);
    }
    ConnectionFlood(const ConnectionFlood &) = delete;
    ConnectionFlood &operator=(const ConnectionFlood &) = delete;

    // Connection attempts made so far.
    int attempted() const { return m_opened; }
    bool running() const { return m_opened < m_count; }
    // The connections made, once the flood is over.
    const std::vector<int> &join()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_descriptors;
    }

private:
    int m_count;
    std::atomic<int> m_opened {0};
    std::vector<int> m_descriptors;
    std::thread m_thread;
};

// Songs in three folders and at the top, for queues of many thousand entries
// that go round them.
inline const std::vector<std::string> kRoundSongs = {"Rock/Band X - Song Y.wav", "Jazz/Trio Z - Blue Hour.wav",
                                                     "Pop/Singer - A Rather Longer Song Title.wav", "Intro.wav"};

// Silent songs of the given length in dir's folder "music".
inline void writeSongs(const TempDir &dir, const std::vector<std::string> &files, int seconds)
{
    for (const auto &f : files)
        dir.write("music/" + f, silentWav(seconds));
}

// The largest resident size the process has had, in bytes.
inline long peakResidentBytes(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6) * 1024;
    }
    return -1;
}

// A listening socket on a free loopback port (set in port), or -1.
inline int listenOnLoopback(int &port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 16) != 0
        || getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// An MPD that greets every client as MPD does and then never answers, on a
// free loopback port, until it goes: a backend that hangs.
class StalledMpd
{
public:
    StalledMpd()
    {
        m_listener = listenOnLoopback(m_port);
        if (m_listener < 0 || pipe2(m_stop, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot start the stalled MPD");
        m_thread = std::thread([this] { serve(); });
    }
    ~StalledMpd()
    {
        [[maybe_unused]] auto n = write(m_stop[1], "x", 1);
        m_thread.join();
        close(m_stop[0]);
        close(m_stop[1]);
        close(m_listener);
    }
    StalledMpd(const StalledMpd &) = delete;
    StalledMpd &operator=(const StalledMpd &) = delete;

    int port() const { return m_port; }
    // Command lines received so far, over all connections.
    int commands() const { return m_commands; }

private:
    void serve()
    {
        std::vector<int> clients;
        while (true) {
            std::vector<pollfd> p {{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const int fd : clients)
                p.push_back({fd, POLLIN, 0});
            if (poll(p.data(), p.size(), 1000) < 0 || (p[0].revents & POLLIN))
                break;
            if (p[1].revents & POLLIN) {
                const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                const std::string greeting = "OK MPD 0.23.0\n";
                if (fd >= 0 && ::send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL) > 0)
                    clients.push_back(fd);
            }
            for (std::size_t i = 2; i < p.size(); ++i) {
                if (!p[i].revents)
                    continue;
                char buf[4096];
                const ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    close(p[i].fd);
                    std::erase(clients, p[i].fd);
                    continue;
                }
                m_commands += static_cast<int>(std::count(buf, buf + n, '\n'));
            }
        }
        for (const int fd : clients)
            close(fd);
    }

    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    int m_port = 0;
    std::atomic<int> m_commands {0};
    std::thread m_thread;
};

// A loopback relay between a client and MPD that a test turns against the
// client's connections. It tells a connection that waits in MPD's idle mode
// (one that has sent "idle") from the others, counts the commands of the
// others, numbers MPD's answers to the waiting ones and sees them reach the
// client, and on request drops those answers, cuts either kind of
// connection, or turns new connections away. All of it happens on its own
// thread; the calls wait (boundedly) until it has been done.
class MpdRelay
{
public:
    explicit MpdRelay(int mpdPort)
        : m_mpdPort(mpdPort)
    {
        m_listener = listenOnLoopback(m_port);
        if (m_listener < 0 || pipe2(m_wake, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot start the relay");
        m_thread = std::thread([this] { serve(); });
    }
    ~MpdRelay()
    {
        m_stopping = true;
        poke();
        m_thread.join();
        close(m_wake[0]);
        close(m_wake[1]);
        close(m_listener);
    }
    MpdRelay(const MpdRelay &) = delete;
    MpdRelay &operator=(const MpdRelay &) = delete;

    int port() const { return m_port; }
    // Command lines sent so far on connections that never waited for changes.
    int commands() const { return m_commands; }
    // Open connections that have sent "idle".
    int waitingConnections() const { return m_waitingConnections; }
    // MPD's answers to a connection waiting in idle mode, numbered from 1 as
    // they are passed on: the number of the last one begun.
    int reportsBegun() const { return m_reportsBegun; }
    // Waits until a report numbered above `after` has reached the client:
    // its side has acknowledged every byte of it, so it waits to be read
    // there. Taken after a change, `after` leaves out what MPD said before.
    bool reportDeliveredAfter(int after, milliseconds timeout = milliseconds(5000)) const
    {
        const auto deadline = SteadyClock::now() + timeout;
        while (m_reportsDelivered <= after && remainingMs(deadline) > 0)
            std::this_thread::sleep_for(milliseconds(2));
        return m_reportsDelivered > after;
    }

    void dropChangeReports(bool drop) { m_dropReports = drop; }
    void turnAwayNewcomers(bool away) { m_turnAway = away; }
    // Closes every connection that has sent "idle", or every other one (as
    // MPD closes a connection idle too long); false if the relay did not get
    // to it in time.
    bool cutWaiting(milliseconds timeout = milliseconds(5000)) { return cut(Cut::Waiting, timeout); }
    bool cutOthers(milliseconds timeout = milliseconds(5000)) { return cut(Cut::Others, timeout); }

private:
    enum class Cut { None, Waiting, Others };

    bool cut(Cut which, milliseconds timeout)
    {
        const int before = m_cuts;
        m_cutAsked = which;
        poke();
        const auto deadline = SteadyClock::now() + timeout;
        while (m_cuts == before && remainingMs(deadline) > 0)
            std::this_thread::sleep_for(milliseconds(5));
        return m_cuts != before;
    }

    struct Pair
    {
        int client;
        int mpd;
        bool waiting = false; // has sent "idle"
        bool inIdle = false; // has sent "idle" and had no answer yet
        std::string line; // the client's unfinished command line
        int undelivered = 0; // the last report passed on and not yet acknowledged
    };

    void poke() { [[maybe_unused]] auto n = write(m_wake[1], "x", 1); }

    int connectToMpd() const
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(m_mpdPort));
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            return fd;
        if (fd >= 0)
            close(fd);
        return -1;
    }

    void closePair(Pair &p)
    {
        if (p.waiting)
            --m_waitingConnections;
        close(p.client);
        close(p.mpd);
        p.client = -1;
    }

    // What the client sent: counted per line, and the connection marked
    // once it asks to wait for changes.
    void readCommands(Pair &p, const char *data, ssize_t n)
    {
        p.line.append(data, static_cast<std::size_t>(n));
        for (auto end = p.line.find('\n'); end != std::string::npos; end = p.line.find('\n')) {
            const std::string command = p.line.substr(0, end);
            p.line.erase(0, end + 1);
            if (command == "idle" || command.rfind("idle ", 0) == 0) {
                if (!p.waiting)
                    ++m_waitingConnections;
                p.waiting = true;
                p.inIdle = true;
            } else if (!p.waiting) {
                ++m_commands;
            }
        }
    }

    void serve()
    {
        std::vector<Pair> pairs;
        while (!m_stopping) {
            if (const Cut which = m_cutAsked.exchange(Cut::None); which != Cut::None) {
                for (Pair &p : pairs) {
                    if (p.waiting == (which == Cut::Waiting))
                        closePair(p);
                }
                std::erase_if(pairs, [](const Pair &p) { return p.client < 0; });
                ++m_cuts;
            }
            std::vector<pollfd> fds { { m_wake[0], POLLIN, 0 }, { m_listener, POLLIN, 0 } };
            for (const Pair &p : pairs) {
                fds.push_back({ p.client, POLLIN, 0 });
                fds.push_back({ p.mpd, POLLIN, 0 });
            }
            const bool delivering = std::any_of(pairs.begin(), pairs.end(), [](const Pair &p) { return p.undelivered; });
            if (poll(fds.data(), fds.size(), delivering ? 1 : 1000) < 0)
                break;
            if (fds[0].revents & POLLIN) {
                char buf[64];
                [[maybe_unused]] auto n = read(m_wake[0], buf, sizeof buf);
            }
            // Only the pairs that were polled have results; one accepted
            // below waits for the next turn.
            const std::size_t polled = pairs.size();
            if (fds[1].revents & POLLIN) {
                const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                const int mpd = client >= 0 && !m_turnAway ? connectToMpd() : -1;
                if (mpd >= 0)
                    pairs.push_back({ client, mpd, false, false, {}, 0 });
                else if (client >= 0)
                    close(client);
            }
            for (std::size_t i = 0; i < polled; ++i) {
                Pair &p = pairs[i];
                for (const bool fromClient : { true, false }) {
                    const pollfd &f = fds[2 + 2 * i + (fromClient ? 0 : 1)];
                    if (p.client < 0 || !f.revents)
                        continue;
                    char buf[65536];
                    const ssize_t n = recv(f.fd, buf, sizeof buf, 0);
                    if (n <= 0) {
                        closePair(p);
                        continue;
                    }
                    if (fromClient)
                        readCommands(p, buf, n);
                    else if (p.waiting && m_dropReports)
                        continue;
                    // Numbered before it goes: a number above one read after
                    // a change is that of a report sent after the change.
                    const bool report = !fromClient && p.inIdle;
                    const int number = report ? ++m_reportsBegun : 0;
                    const int to = fromClient ? p.mpd : p.client;
                    if (::send(to, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) {
                        closePair(p);
                    } else if (report) {
                        p.inIdle = false;
                        p.undelivered = number;
                    }
                }
            }
            for (Pair &p : pairs) {
                int unacknowledged = 0;
                if (p.client >= 0 && p.undelivered && ioctl(p.client, SIOCOUTQ, &unacknowledged) == 0
                    && unacknowledged == 0) {
                    m_reportsDelivered = std::max(m_reportsDelivered.load(), p.undelivered);
                    p.undelivered = 0;
                }
            }
            std::erase_if(pairs, [](const Pair &p) { return p.client < 0; });
        }
        for (Pair &p : pairs) {
            if (p.client >= 0)
                closePair(p);
        }
    }

    int m_mpdPort;
    int m_listener = -1;
    int m_wake[2] = { -1, -1 };
    int m_port = 0;
    std::atomic<int> m_commands { 0 };
    std::atomic<int> m_waitingConnections { 0 };
    std::atomic<int> m_reportsBegun { 0 };
    std::atomic<int> m_reportsDelivered { 0 };
    std::atomic<int> m_cuts { 0 };
    std::atomic<Cut> m_cutAsked { Cut::None };
    std::atomic_bool m_dropReports { false };
    std::atomic_bool m_turnAway { false };
    std::atomic_bool m_stopping { false };
    std::thread m_thread;
};

// keystrel-music-server on an ephemeral loopback port.
class MusicServer : public CommandServer
{
public:
    MusicServer(const TempDir &dir, std::vector<std::string> args,
        const std::vector<std::pair<std::string, std::string>> &env = {})
        : CommandServer(dir, "keystrel-music-server", std::move(args), env)
    {
    }
};

} // namespace keystrel::test
