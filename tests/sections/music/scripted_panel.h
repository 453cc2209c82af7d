// The panel (offscreen) on the music section, its music link on scripted
// music servers instead of a process: the section's and the now playing
// view's tests drive the players' clock and the polls themselves, and wait
// only for conditions.
#pragma once

#include "sections/music/music_section.h"
#include "servers/music_link.h"
#include "shell/main_window.h"
#include "shell/media_window.h"
#include "shell/music_window.h"
#include "shell/section_host.h"
#include "shell/web_window.h"
#include "sections/music/music_requests.h"
#include "support/scripted_music.h"
#include "support/temp_dir.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QRadioButton>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace keystrel::test {


// Where the settings of ScriptedPanel put music servers 1 and 2 (server 3
// is at 2 too).
inline const std::string kServer1 = "127.0.0.1:1";
inline const std::string kServer2 = "127.0.0.1:2";

inline sim::MusicScenario musicScenario(std::vector<sim::Song> songs, int current = 0, std::string status = "STOPPED")
{
    sim::MusicScenario s;
    s.playlist = std::move(songs);
    s.current = current;
    s.status = std::move(status);
    return s;
}

class ScriptedPanel : public ::testing::Test
{
protected:
    // Server 1 at port1 (a port nobody plays at is a server that is down).
    std::string panelIni(const std::string &extra = "", const std::string &options = "", int port1 = 1) const
    {
        return "[Options]\nFullScreen=0\nStartSection=2\n" + options +
               "[Section2]\nEnabled=1\nHostName1=Living Room\nHostIP1=127.0.0.1\nHostPort1=" + std::to_string(port1) +
               "\nHostName2=Kitchen\nHostIP2=127.0.0.1\nHostPort2=2\nHostIP3=127.0.0.1\nHostPort3=2\n" + extra;
    }

    // Starts the panel on the music section and waits for its start-up. The
    // timers are slowed so that no poll comes unasked: tests tick.
    void startPanel(const std::string &ini, bool wait = true)
    {
        dir.write("Keystrel.ini", ini);
        host = std::make_unique<shell::SectionHost>(
            shell::SectionHost::Options{dir.path().string(), {}, true},
            [this](shell::SectionHost &h, shell::Section s) -> std::unique_ptr<shell::SectionView> {
                switch (s) {
                case shell::Section::Light:
                    return std::make_unique<shell::MainWindow>(h, *h.houseLink());
                case shell::Section::Music:
                    return std::make_unique<shell::MusicWindow>(h, &link);
                case shell::Section::Web:
                    return std::make_unique<shell::WebWindow>(h);
                case shell::Section::Media:
                    return std::make_unique<shell::MediaWindow>(h, h.houseLink());
                }
                return nullptr;
            });
        started = false;
        QObject::connect(host.get(), &shell::SectionHost::viewLoaded, [this](shell::Section s) {
            if (s != shell::Section::Music)
                return;
            window = static_cast<shell::MusicWindow *>(host->view(shell::Section::Music));
            section = window->musicSection();
            window->statusTimer()->setInterval(kQuiet);
            window->positionTimer()->setInterval(kQuiet);
            QObject::connect(section, &music::MusicSection::started, [this] { started = true; });
            loaded(*section);
        });
        host->start();
        ASSERT_NE(section, nullptr);
        if (wait) {
            ASSERT_TRUE(waitUntil([&] { return started; }, 15000));
        }
    }
    // Called as the music view loads, before its start-up.
    virtual void loaded(music::MusicSection &) {}

    // Runs the events queued until the servers have answered what they can
    // (a held request stays held) and nothing new has reached them.
    void drain()
    {
        std::size_t seen = music->served().size();
        for (int round = 0, quiet = 0; round < 500 && quiet < 3; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            const bool settled = !music->busy() || music->held();
            quiet = settled && music->served().size() == seen ? quiet + 1 : 0;
            seen = music->served().size();
        }
    }
    // One status poll and one position tick, carried as far as the servers
    // answer.
    void tick()
    {
        QCoro::Task<> polling = section->PollStatus();
        QCoro::Task<> positioning = section->positionTick();
        drain();
    }
    // The players play on a quarter of a second at a time, the panel
    // ticking after each, until cond holds (at most `seconds` of songs).
    template <class Cond> bool playUntil(Cond cond, int seconds = 120)
    {
        for (int step = 0; step < seconds * 4; ++step) {
            if (cond())
                return true;
            music->advance(std::chrono::milliseconds(250));
            tick();
        }
        return cond();
    }

    // (server, command) of every request the servers heard, in order.
    Requests requests() const
    {
        Requests out;
        for (const ScriptedMusic::Served &s : music->served())
            if (!s.server.empty())
                out.emplace_back(s.server, s.command);
        return out;
    }
    int count(const std::string &server, const std::string &command) const
    {
        int n = 0;
        for (const auto &r : requests())
            n += r == std::pair{server, command};
        return n;
    }
    void resetLog() { music->clearServed(); }
    // Everything queued runs, then the log.
    Requests settle()
    {
        drain();
        return requests();
    }

    std::vector<std::string> rows(const char *list) const
    {
        QAbstractItemModel *m = window->control(QString::fromLatin1(list))->listModel();
        std::vector<std::string> out;
        for (int r = 0; r < m->rowCount(); ++r)
            out.push_back(m->data(m->index(r, 0)).toString().toStdString());
        return out;
    }
    forms::Control *control(const char *name) const { return window->control(QString::fromLatin1(name)); }
    QRadioButton *serverButton(int n) const
    {
        return qobject_cast<QRadioButton *>(window->control(QStringLiteral("optServer%1").arg(n))->widget());
    }
    QString line() const { return control("txtCurrentSong")->caption(); }

    bool waitListLoaded()
    {
        bool loaded = false;
        auto c = QObject::connect(section, &music::MusicSection::listLoaded, [&] { loaded = true; });
        const bool ok = waitUntil([&] { return loaded; }, 15000);
        QObject::disconnect(c);
        return ok;
    }

    static constexpr int kQuiet = 3600 * 1000;

    TempDir dir;
    // The link is the shell's in the panel: it outlives the views.
    ScriptedMusic *music = new ScriptedMusic;
    servers::MusicLink link{music};
    std::unique_ptr<shell::SectionHost> host;
    shell::MusicWindow *window = nullptr;
    music::MusicSection *section = nullptr;
    bool started = false;
};

} // namespace keystrel::test
