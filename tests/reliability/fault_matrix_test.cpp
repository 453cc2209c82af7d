// Every fault a server can show, against every kind of request the light,
// music and media sections make, on the real panel (offscreen) and
// keystrel-sim: while a request hangs the panel switches sections within
// 200 ms, nothing of the user's is lost, and once the server answers again
// the section catches up by itself.
#include "sections/light/light_section.h"
#include "sections/media/media_section.h"
#include "sections/music/music_section.h"
#include "sections/music/music_volume.h"
#include "sections/music/play_logic.h"
#include "serverlink/command_channel.h"
#include "servers/house_link.h"
#include "shell/main_window.h"
#include "shell/media_window.h"
#include "shell/music_window.h"
#include "shell/section_host.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace keystrel;
using namespace keystrel::shell;
using keystrel::test::SimProcess;
using keystrel::test::TempDir;

namespace {

// The device codes A1 to A4 have to match the exA1on to exA4off commands that the test writes into
// the panel's settings. startSim fills in the port.
const char *const kHouse = R"({"house": {"port": %PORT%, "devices": [{"code":"A1"},{"code":"A2"},{"code":"A3"},)"
                           R"({"code":"A4"}], "events": ["Night"]}})";
// One process serves both music servers. Their lists differ in length, 30 songs against 12, so the
// number of rows shown tells which server's list the panel holds.
const char *const kMusic = R"({"music": [{"name": "music1", "port": %PORT%, "systemVolume": 30, "volume": 77, )"
                           R"("generate": {"songs": 30, "folders": 3, "artists": 5}},)"
                           R"({"name": "music2", "port": %PORT2%, "generate": {"songs": 12, "folders": 2, "artists": 3}}]})";

enum class Area { LightPress, MusicEntry, MusicPoll, MusicTransport, MusicVolume, MediaPress };

const char *areaName(Area a)
{
    switch (a) {
    case Area::LightPress: return "light press";
    case Area::MusicEntry: return "music entry";
    case Area::MusicPoll: return "music poll";
    case Area::MusicTransport: return "music transport";
    case Area::MusicVolume: return "music volume";
    case Area::MediaPress: return "media press";
    }
    return "?";
}

// Asks a simulator directly, past the panel, and returns the text between <BODY> and the first
// <BR>. In "<BODY>ok<BR>" the body is at 0 and the break at 8, so 8 - 0 - 6 leaves the two letters
// "ok"; the 6 is the length of "<BODY>". A reply lacking either mark gives an empty string, which
// the waiting loops take as not yet.
std::string answerOf(int port, const std::string &command)
{
    const std::string bytes = test::roundTrip(port, test::shortRequest(command)).bytes;
    const auto body = bytes.find("<BODY>"), end = bytes.find("<BR>", body);
    return body == std::string::npos || end == std::string::npos ? "" : bytes.substr(body + 6, end - body - 6);
}

// The light and media sections talk to the automation server; the music
// section to its music server.
bool onHouse(Area a)
{
    return a == Area::LightPress || a == Area::MediaPress;
}

Section sectionOf(Area a)
{
    return a == Area::LightPress ? Section::Light : a == Area::MediaPress ? Section::Media : Section::Music;
}

// Holds the simulators, the panel and the pointers into it. Members are destroyed in reverse
// order, so the host goes before the servers it talks to, and the directory with their files goes
// last. The plain pointers come from the host and are not owned here.
class FaultMatrix : public ::testing::Test
{
protected:
    // A simulator from a scenario with its port filled in (0: any).
    std::unique_ptr<SimProcess> startSim(const char *scenario, const std::string &name, int port, int port2 = 0)
    {
        std::string text = scenario;
        // The scenario must contain %PORT%, since replace throws when find comes back
        // empty-handed. %PORT2% is not matched by this search, and as the house scenario has none,
        // the next replacement is conditional.
        text.replace(text.find("%PORT%"), 6, std::to_string(port));
        if (const auto at = text.find("%PORT2%"); at != std::string::npos)
            text.replace(at, 7, std::to_string(port2));
        dir.write(name + ".json", text);
        auto sim = std::make_unique<SimProcess>(std::vector<std::string>{
            dir.file(name + ".json"), "--log", dir.file(name + ".log"), "--exit-on-stdin-close"});
        // An EXPECT, because the ASSERT macros need a function that returns void.
        EXPECT_TRUE(sim->ready());
        return sim;
    }

    // Puts one fault on the server that the area talks to. "down" is not a simulator command: it
    // destroys the process object. The other faults go to the simulator as "sim:fault:" plus the
    // text, and it must answer "ok". A failed ASSERT leaves just this helper, and the calling test
    // carries on.
    void arm(Area area, const std::string &fault)
    {
        if (fault == "down") {
            (onHouse(area) ? house : music).reset();
            return;
        }
        const int port = onHouse(area) ? housePort : musicPort;
        ASSERT_EQ(answerOf(port, "sim:fault:" + fault), "ok") << fault;
    }

    // Undoes arm. After "down" the simulator is started anew on its earlier port, not on a free
    // one, because the panel's settings name that port and are not rewritten. The new process
    // begins from its scenario, so what the old one had been told is gone.
    void heal(Area area, const std::string &fault)
    {
        if (fault == "down") {
            if (onHouse(area))
                house = startSim(kHouse, "house", housePort);
            else
                music = startSim(kMusic, "music", musicPort, music2Port);
            return;
        }
        const int port = onHouse(area) ? housePort : musicPort;
        ASSERT_EQ(answerOf(port, "sim:fault:clear"), "ok");
    }

    // How long a switch to the other section and back takes, events included.
    qint64 switchMs(Section here, Section other)
    {
        QElapsedTimer t;
        t.start();
        host->navigate(here, other);
        QCoreApplication::processEvents();
        // restart returns the time of the way out and starts timing the way back. The slower of
        // the two is the result, not their sum: 120 ms out and 80 ms back give 120.
        const qint64 away = t.restart();
        EXPECT_TRUE(host->view(other)->isVisible());
        host->navigate(other, here);
        QCoreApplication::processEvents();
        EXPECT_TRUE(host->view(here)->isVisible());
        return std::max(away, t.elapsed());
    }

    // Counts the rows the user sees, so an active filter lowers the number. musicWindow must be
    // set first.
    std::size_t songRows()
    {
        return static_cast<std::size_t>(musicWindow->control(QStringLiteral("lstSongs"))->listModel()->rowCount());
    }

    TempDir dir;
    std::unique_ptr<SimProcess> house, music;
    int housePort = 0, musicPort = 0, music2Port = 0;
    std::unique_ptr<SectionHost> host;
    MainWindow *main = nullptr;
    MusicWindow *musicWindow = nullptr;
    music::MusicSection *section = nullptr;
};

// Runs 6 areas against 8 faults on one panel. A round prepares the section, arms the fault, makes
// the request, times a section switch, heals the server and waits for the panel to catch up
// unaided. Because panel and simulators are shared, a round has to leave them fit for the next; a
// failed ASSERT ends the whole matrix.
TEST_F(FaultMatrix, EveryAreaSurvivesEveryFault)
{
    // Port 0 lets the system choose, so the simulators must be running and asked for their ports
    // before the settings can be written.
    house = startSim(kHouse, "house", 0);
    music = startSim(kMusic, "music", 0);
    housePort = house->port("house");
    musicPort = music->port("music1");
    music2Port = music->port("music2");
    std::filesystem::create_directories(dir.path() / "images");
    std::string ini = "[Options]\nHostName=127.0.0.1\nHostPort=" + std::to_string(housePort) +
                      "\nFullScreen=0\nStartSection=1\n[Section1]\nEnabled=1\n[Section2]\nEnabled=1\n"
                      "HostIP1=127.0.0.1\nHostPort1=" + std::to_string(musicPort) +
                      "\nHostIP2=127.0.0.1\nHostPort2=" + std::to_string(music2Port) +
                      "\n[Section4]\nEnabled=1\nSendCommands=1\n[HomeSeerButtons]\nButtonCount=4\n";
    for (int i = 1; i <= 4; ++i)
        ini += "Button" + std::to_string(i) + "aCode=exA" + std::to_string(i) + "on\nButton" + std::to_string(i) +
               "bCode=exA" + std::to_string(i) + "off\n";
    // The text and path are kept, because each round compares the file with what was written here.
    const std::string iniPath = dir.write("Keystrel.ini", ini);
    // The media grid: one device whose buttons switch the same lights.
    std::string devices = "[DeviceList]\nNumberofDevices=1\nDevice1=Lamps\n[Device1]\nNumberofCommands=4\n";
    for (int i = 1; i <= 4; ++i)
        devices += "Command" + std::to_string(i) + "=exA" + std::to_string(i) + "on\nLabel" + std::to_string(i) + "=Lamp " +
                   std::to_string(i) + "\n";
    dir.write("Orvanta.ini", devices);

    host = std::make_unique<SectionHost>(SectionHost::Options{dir.path().string(), {}, true});
    host->start();
    main = host->mainWindow();
    // Attempts that hear nothing are given up quickly, so a silent server
    // costs this test seconds, not minutes.
    qobject_cast<serverlink::CommandChannel *>(host->houseLink()->transport())->setSilentAttemptMs(600);
    host->navigate(Section::Light, Section::Music);
    // The music section is visited first, so that its view is there to fetch; the cast relies on
    // that view being a MusicWindow.
    musicWindow = static_cast<MusicWindow *>(host->view(Section::Music));
    ASSERT_NE(musicWindow, nullptr);
    section = musicWindow->musicSection();
    musicWindow->musicChannel()->setSilentAttemptMs(600);
    // Answers yes at once, so a question from the section cannot stall the test. The lambda
    // captures nothing, so its coroutine has no captures that could outlive it.
    section->setQuestion([](QString, QString) -> QCoro::Task<bool> { co_return true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return songRows() == 30; }, 15000));
    host->navigate(Section::Music, Section::Light);
    host->navigate(Section::Light, Section::Media);
    auto *mediaWindow = static_cast<MediaWindow *>(host->view(Section::Media));
    ASSERT_NE(mediaWindow, nullptr);
    // Were sending switched off, a media press would reach no server and the media rounds would
    // have nothing to recover.
    ASSERT_TRUE(mediaWindow->mediaSection()->sendsCommands());
    host->navigate(Section::Media, Section::Light);

    const char *faults[] = {"delay:-1:2000", "close:-1", "silent:-1", "garbage:-1", "status500:-1",
                            "short:-1", "split:-1:40", "down"};
    // The entry rounds end with the first server picked, which the poll, transport and volume
    // rounds after them need: they talk to musicPort and expect a full list of 30 songs.
    const Area areas[] = {Area::LightPress,     Area::MusicEntry,  Area::MusicPoll,
                          Area::MusicTransport, Area::MusicVolume, Area::MediaPress};
    int button = 0, level = 0, polledLevel = 40;
    QElapsedTimer whole;
    whole.start();
    for (Area area : areas) {
        for (const std::string fault : faults) {
            SCOPED_TRACE(std::string(areaName(area)) + " / " + fault);
            const Section here = sectionOf(area);
            const Section other = here == Section::Light ? Section::Music : Section::Light;
            // A view may not exist yet or may be hidden after the last area, so the panel moves
            // from whatever section is showing.
            if (host->view(here) == nullptr || host->view(here)->isHidden())
                host->navigate(host->visibleView()->section(), here);
            if (area == Area::MusicEntry) { // read from the healthy server first
                // The panel is first put on the second server, so that picking the first one under
                // the fault is a real change; 12 rows prove that the other list has arrived.
                section->PickServer(2);
                ASSERT_TRUE(QTest::qWaitFor([&] { return section->serverNumber() == 2 && songRows() == 12; }, 10000));
            }
            if (area == Area::MusicTransport) { // stopped, and the panel knows it
                // The panel may have a queued song's play on its way (a
                // restarted server is found stopped, and the queue moves on):
                // stop again until that has landed and the poll agrees.
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        if (answerOf(musicPort, "winamp:current:status") != "STOPPED")
                            answerOf(musicPort, "winamp:stop");
                        // The wait ends on the panel's own idea of the state, not the server's.
                        // Otherwise play could be pressed while the panel still believed that a
                        // song was running.
                        return section->playEngine().playState() == music::PlayState::Stopped;
                    },
                    10000));
            }

            // What the user has set up in the music view: a queue and a
            // filter. No fault may lose them (only a server change does).
            std::size_t queued = 0, listed = 0;
            const bool musicUse =
                area == Area::MusicPoll || area == Area::MusicTransport || area == Area::MusicVolume;
            if (musicUse) {
                // The queue outlives a round, so songs are added just when it is short; adding two
                // each time would break the check for exactly two below.
                if (section->playEngine().queue().size() < 2) {
                    section->songDoubleClicked(0);
                    section->songDoubleClicked(1);
                }
                if (!section->playEngine().filters().hasCategories()) {
                    musicWindow->control(QStringLiteral("lstSongTypes"))->setRowSelected(0, true);
                    section->filterClicked(true);
                }
                queued = section->playEngine().queue().size();
                listed = songRows();
                ASSERT_EQ(queued, 2u);
                // Proves that the filter hides something. With all 30 rows showing, the comparison
                // after the fault would hold even if the filter had been lost.
                ASSERT_LT(listed, 30u);
            }

            arm(area, fault);
            switch (area) {
            case Area::LightPress:
                // Steps through 1, 2, 3, 4 and back to 1: from 0 the sum is 0 % 4 + 1 = 1, and
                // from 4 it is again 1.
                button = button % 4 + 1;
                emit main->control(QStringLiteral("light_a"), button)->clicked();
                break;
            case Area::MediaPress:
                button = button % 4 + 1;
                emit mediaWindow->control(QStringLiteral("cmdButton"), button)->clicked();
                break;
            case Area::MusicEntry:
                section->PickServer(1);
                break;
            case Area::MusicPoll:
                // Nothing to press: the next status tick asks on its own, and
                // its request is out (and hangs, or fails and repeats).
                EXPECT_TRUE(QTest::qWaitFor([&] { return musicWindow->musicChannel()->busy(); }, 5000));
                break;
            case Area::MusicTransport:
                section->play();
                break;
            case Area::MusicVolume:
                // One step up, sent on release: never back at a level a
                // restarted server starts with.
                section->pressVolume(true);
                section->releaseVolume();
                // Read straight after the release, this is the level the user asked for; the
                // server must end up with it once healed.
                level = section->volume().level;
                break;
            }
            // The request is out and hangs or fails: the panel still answers.
            QTest::qWait(250);
            const qint64 switched = switchMs(here, other);
            // An EXPECT, so a slow switch is reported and the server is still healed for the later
            // rounds.
            EXPECT_LT(switched, 200);

            heal(area, fault);
            QElapsedTimer recovery;
            // Timing starts after heal has returned, so restarting a simulator does not count as
            // recovery time.
            recovery.start();
            switch (area) {
            case Area::LightPress:
            case Area::MediaPress: {
                const std::string code = "A" + std::to_string(button);
                // The device's state is asked of the simulator itself. Nothing is pressed again
                // after the fault, so "on" must come from the press made during it.
                EXPECT_TRUE(QTest::qWaitFor([&] { return answerOf(housePort, "sim:state:" + code) == "on"; }, 10000));
                if (area == Area::LightPress) {
                    EXPECT_TRUE(QTest::qWaitFor(
                        [&] {
                            return main->control(QStringLiteral("light_status"), button)->caption() ==
                                   QLatin1String("on");
                        },
                        10000));
                }
                // The buttons used here just switch on. A lamp left on would satisfy the wait the
                // next time its number comes round, even if that press were lost.
                answerOf(housePort, "exA" + std::to_string(button) + "off"); // ready for its next round
                break;
            }
            case Area::MusicEntry:
                // Both conditions are needed: the server number alone does not show that the list
                // of 30 songs has replaced the 12.
                EXPECT_TRUE(QTest::qWaitFor([&] { return section->serverNumber() == 1 && songRows() == 30; }, 10000));
                break;
            case Area::MusicPoll: {
                // A level set at the player after the fault: the poll finds it.
                polledLevel = polledLevel == 40 ? 45 : 40;
                const music::VolumeDialect d = section->volumeDialect();
                EXPECT_EQ(answerOf(musicPort, music::setVolumeCommand(d, polledLevel)), "ok");
                EXPECT_TRUE(QTest::qWaitFor([&] { return section->volume().level == polledLevel; }, 10000));
                break;
            }
            case Area::MusicTransport:
                // The player was stopped before the fault, so PLAYING shows that the play pressed
                // during it got through.
                EXPECT_TRUE(QTest::qWaitFor([&] { return answerOf(musicPort, "winamp:current:status") == "PLAYING"; },
                                            10000));
                break;
            case Area::MusicVolume: {
                const music::VolumeDialect d = section->volumeDialect();
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] {
                        // The question and the reading of its answer use the same dialect, so the
                        // result can be compared with the panel's own level.
                        return music::levelFromReply(answerOf(musicPort, music::getVolumeCommand(d)), d) == level;
                    },
                    10000));
                // The panel must also still show the user's level, not one it picked up from the
                // server along the way.
                EXPECT_EQ(section->volume().level, level);
                break;
            }
            }
            // The settings must be the same text as at the start: neither the fault nor the
            // recovery may make the panel rewrite them.
            EXPECT_EQ(test::readFile(iniPath), ini);
            if (musicUse) {
                // Compared with the values taken before the fault, so the queue, the filter and
                // the filtered list must have come through the outage and the catching up.
                EXPECT_EQ(section->playEngine().queue().size(), queued);
                EXPECT_TRUE(section->playEngine().filters().hasCategories());
                EXPECT_EQ(songRows(), listed);
            }
            std::printf("%-16s %-14s switch %3lld ms, caught up %5lld ms after the server answered again\n",
                        areaName(area), fault.c_str(), static_cast<long long>(switched),
                        static_cast<long long>(recovery.elapsed()));
        }
    }
    // Six areas times eight faults make 48 cells. The line is reached when no ASSERT has ended the
    // test early, though EXPECT failures may have been reported.
    std::printf("fault matrix: %zu cells in %lld ms\n", std::size(areas) * std::size(faults),
                static_cast<long long>(whole.elapsed()));
}

} // namespace
