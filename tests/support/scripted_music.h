// Music servers for views tested without a process: the simulator's own
// player answers each command behind a scripted transport, on a clock the
// test moves, so songs end when the test says. Servers are told apart by the
// address the link binds; one that nobody plays at, or one that is down,
// says nothing until the test lets it answer. Song pictures come from the
// player's covers.
#pragma once

#include "support/fake_transport.h"

#include "music_player.h"
#include "playlist.h"

#include <QCoreApplication>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keystrel::test {

class ScriptedMusic : public FakeTransport
{
public:
    // One request as it reached a server (held ones included), in order.
    struct Served
    {
        std::string server; // its name
        std::string command;
        bool operator==(const Served &) const = default;
    };

    ScriptedMusic()
    {
        setScript([this](const QByteArray &command) { return serve(command); });
    }
    ~ScriptedMusic() override { endHeldFile(); }

    // A server called `name` at "host:port" (as the settings give HostIPn
    // and HostPortn), playing as the scenario says from the clock's now.
    sim::MusicPlayer &add(const std::string &name, const std::string &hostAndPort, sim::MusicScenario scenario)
    {
        Server &s = m_servers[hostAndPort];
        s.name = name;
        s.player = std::make_unique<sim::MusicPlayer>(std::move(scenario), m_now);
        return *s.player;
    }
    // The player of the server at that address.
    sim::MusicPlayer &player(const std::string &hostAndPort) { return *m_servers.at(hostAndPort).player; }
    // Runs a command on the bound server's player from outside (as another
    // remote control would): its answer.
    std::string command(const std::string &text)
    {
        Server *s = bound();
        return s ? sim::answerJoined(*s->player, text, m_now) : std::string();
    }
    // The simulator's test state of a server ("stopafter", "plugin").
    std::string state(const std::string &hostAndPort, const std::string &what)
    {
        return player(hostAndPort).stateOf(what, m_now);
    }
    // The players' time moves on by this much.
    void advance(std::chrono::milliseconds by) { m_now += by; }

    // Commands holding `part` get no answer until answerHeldNow (a server
    // silent to them), `times` times (negative: until cleared).
    void hold(std::string part, int times = -1) { m_holds.push_back({std::move(part), times}); }
    void clearHolds() { m_holds.clear(); }
    // A server that is down: nothing is answered, and the transport says so.
    void setDown(bool down)
    {
        m_down = down;
        setAnswering(!down);
    }
    // Answers the held request as its server would now; false when none is
    // held or its server cannot answer.
    bool answerHeldNow()
    {
        const std::optional<QByteArray> command = held();
        Server *s = bound();
        if (!command || !s)
            return false;
        return answerHeld(QByteArray::fromStdString(sim::answerJoined(*s->player, command->toStdString(), m_now)));
    }

    const std::vector<Served> &served() const { return m_served; }
    void clearServed() { m_served.clear(); }
    // How often a command reached its server.
    int servedCount(const std::string &command) const
    {
        int n = 0;
        for (const Served &s : m_served)
            n += s.command == command;
        return n;
    }

    // Song pictures are held (a slow picture) until releaseFile.
    void holdFiles(bool hold) { m_holdFiles = hold; }
    bool fileHeld() const { return m_heldFile != nullptr; }
    void releaseFile()
    {
        if (File *f = std::exchange(m_heldFile, nullptr))
            wakeFile(*f);
    }

    bool showCommErrors() const { return m_showCommErrors; }
    void setShowCommErrors(bool on) override { m_showCommErrors = on; }

    QCoro::Task<QByteArray> fetchFile(QByteArray target, qint64 maxBytes) override
    {
        QPointer<ScriptedMusic> self(this);
        Server *s = bound();
        m_served.push_back({s ? s->name : std::string(), target.toStdString()});
        // A new picture ends the one before, which returns nothing.
        endHeldFile();
        File file;
        file.bytes = coverBytes(s, target, maxBytes);
        if (m_holdFiles)
            m_heldFile = &file;
        else
            wakeFile(file);
        co_await FileWait{file};
        if (!self)
            co_return QByteArray();
        co_return std::move(file.bytes);
    }

private:
    struct Server
    {
        std::string name;
        std::unique_ptr<sim::MusicPlayer> player;
    };
    struct Hold
    {
        std::string part;
        int times;
    };
    struct File
    {
        QByteArray bytes;
        bool done = false;
        std::coroutine_handle<> waiter;
    };
    // Refers to the file it waits for: the promise may copy what it awaits.
    struct FileWait
    {
        File &file;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) const noexcept
        {
            file.waiter = h;
            if (file.done)
                resumeLater(h);
        }
        void await_resume() const noexcept {}
    };

    static void resumeLater(std::coroutine_handle<> h)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
    static void wakeFile(File &f)
    {
        f.done = true;
        if (f.waiter)
            resumeLater(f.waiter);
    }
    void endHeldFile()
    {
        if (File *f = std::exchange(m_heldFile, nullptr)) {
            f->bytes.clear();
            wakeFile(*f);
        }
    }

    Server *bound()
    {
        QByteArray url = baseUrl();
        if (url.startsWith("http://"))
            url = url.mid(7);
        if (url.endsWith('/'))
            url.chop(1);
        const auto it = m_servers.find(url.toStdString());
        return it == m_servers.end() ? nullptr : &it->second;
    }

    std::optional<QByteArray> serve(const QByteArray &command)
    {
        Server *s = bound();
        const std::string text = command.toStdString();
        m_served.push_back({s ? s->name : std::string(), text});
        if (!s || m_down)
            return std::nullopt;
        for (Hold &h : m_holds) {
            if (h.times == 0 || text.find(h.part) == std::string::npos)
                continue;
            if (h.times > 0)
                --h.times;
            return std::nullopt;
        }
        return QByteArray::fromStdString(sim::answerJoined(*s->player, text, m_now));
    }

    static QByteArray coverBytes(Server *s, const QByteArray &target, qint64 maxBytes)
    {
        constexpr std::string_view prefix = "cover/";
        if (!s || !target.startsWith(QByteArray(prefix.data(), prefix.size())))
            return {};
        const std::string *picture = s->player->coverOf(target.mid(static_cast<qsizetype>(prefix.size())).toInt());
        if (!picture || static_cast<qint64>(picture->size()) > maxBytes)
            return {};
        return QByteArray::fromStdString(*picture);
    }

    std::map<std::string, Server> m_servers;
    sim::Clock::time_point m_now = sim::Clock::time_point{} + std::chrono::hours(1);
    std::vector<Hold> m_holds;
    bool m_down = false;
    std::vector<Served> m_served;
    bool m_holdFiles = false;
    File *m_heldFile = nullptr;
    bool m_showCommErrors = false;
};

// A song of a scenario's playlist, titled as the simulator titles it.
inline sim::Song song(const std::string &path, int length = 180)
{
    return sim::Song{path, sim::titleFromPath(path), length};
}

} // namespace keystrel::test
