// The music section and its now playing view end to end: the real panel
// (offscreen) on its command channel against keystrel-sim's music servers,
// or against a port where nobody answers, asserting on the simulator's
// request log and on the forms. What needs no real peer is tested over
// scripted servers (music_section_test, music_now_playing_test).
#include "sections/music/music_section.h"
#include "sections/music/now_playing_view.h"
#include "shell/music_window.h"
#include "shell/section_host.h"
#include "sections/health/health_line.h"
#include "servers/reply_caps.h"
#include "sections/music/music_requests.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <filesystem>
#include <sys/resource.h>

using namespace keystrel;
using namespace keystrel::shell;
using keystrel::forms::Control;
using keystrel::music::MusicSection;
using keystrel::music::NowPlayingView;
using keystrel::test::Requests;
using keystrel::test::SimProcess;
using keystrel::test::TempDir;

namespace {

// Five songs of server music1: "Rock" after "Hard Rock" is its own
// category, "Abba" and "ABBA" are two artists, the current song is the third.
const char *const kMusic1 =
    R"({"name": "music1", "current": 2, "systemVolume": 40, "volume": 102, "playlist": [)"
    R"("C:\\Music\\Hard Rock\\Zed - One.mp3", "C:\\Music\\Rock\\Abba - Two.mp3", "C:\\Music\\Pop\\ABBA - Three.mp3",)"
    R"("http://radio.example/stream", "C:\\Music\\Rock\\Intro.mp3"]})";
const char *const kMusic2 =
    R"({"name": "music2", "current": 0, "systemVolume": 70, "generate": {"songs": 12, "folders": 3, "artists": 4}})";

class MusicPanel : public ::testing::Test
{
protected:
    void startSim(const std::string &first = kMusic1, int port = 0)
    {
        std::string one = first;
        if (port)
            one.insert(1, R"("port": )" + std::to_string(port) + ", ");
        dir.write("music.json", R"({"music": [)" + one + "," + kMusic2 + "]}");
        sim = std::make_unique<SimProcess>(
            std::vector<std::string>{dir.file("music.json"), "--log", dir.file("sim.log"), "--exit-on-stdin-close"});
        ASSERT_TRUE(sim->ready());
    }

    std::string panelIni(int port1, int port2, const std::string &extra = "")
    {
        return "[Options]\nFullScreen=0\nStartSection=2\n[Section2]\nEnabled=1\n"
               "HostName1=Living Room\nHostIP1=127.0.0.1\nHostPort1=" +
               std::to_string(port1) + "\nHostName2=Kitchen\nHostIP2=127.0.0.1\nHostPort2=" + std::to_string(port2) +
               "\nHostIP3=127.0.0.1\nHostPort3=" + std::to_string(port2) + "\n" + extra;
    }

    // Starts the panel on the music section and waits for its start-up.
    void startPanel(const std::string &ini, bool wait = true)
    {
        dir.write("Keystrel.ini", ini);
        host = std::make_unique<SectionHost>(SectionHost::Options{dir.path().string(), {}, true});
        started = false;
        QObject::connect(host.get(), &SectionHost::viewLoaded, [&](Section s) {
            if (s == Section::Music) {
                window = static_cast<MusicWindow *>(host->view(Section::Music));
                section = window->musicSection();
                if (listCap > 0)
                    section->setListReplyCap(listCap);
                QObject::connect(section, &MusicSection::started, [this] { started = true; });
                if (!realQuestion)
                    section->setQuestion([this](QString, QString) -> QCoro::Task<bool> {
                        ++questions;
                        co_return answer;
                    });
            }
        });
        host->start();
        ASSERT_NE(section, nullptr);
        if (wait) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 15000));
        }
    }

    // (server, command) of every request, in order.
    Requests requests() { return keystrel::test::loggedRequests(dir.file("sim.log")); }

    void resetLog() { keystrel::test::roundTrip(sim->port("music1"), keystrel::test::shortRequest("sim:reset-log")); }

    // Waits until the log holds n requests, then a little longer to see that no more come.
    Requests settle(std::size_t n)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return requests().size() >= n; }, 10000));
        QTest::qWait(150);
        return requests();
    }

    std::vector<std::string> rows(const char *list)
    {
        QAbstractItemModel *m = window->control(QString::fromLatin1(list))->listModel();
        std::vector<std::string> out;
        for (int r = 0; r < m->rowCount(); ++r)
            out.push_back(m->data(m->index(r, 0)).toString().toStdString());
        return out;
    }

    QRadioButton *serverButton(int n)
    {
        return qobject_cast<QRadioButton *>(window->control(QStringLiteral("optServer%1").arg(n))->widget());
    }

    bool waitListLoaded()
    {
        bool loaded = false;
        auto c = QObject::connect(section, &MusicSection::listLoaded, [&] { loaded = true; });
        bool ok = QTest::qWaitFor([&] { return loaded; }, 15000);
        QObject::disconnect(c);
        return ok;
    }

    TempDir dir;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<SectionHost> host;
    MusicWindow *window = nullptr;
    MusicSection *section = nullptr;
    int questions = 0;
    bool answer = true;
    bool realQuestion = false; // the window's own question box, answered by its buttons
    bool started = false;
    qint64 listCap = 0; // a smaller cap for the music channel's list replies
};

TEST_F(MusicPanel, EntryReadsTheListInOrderAndShowsItWithTheCurrentSong)
{
    startSim();
    startPanel(panelIni(sim->port("music1"), sim->port("music2")));
    EXPECT_EQ(requests(), (Requests{{"music1", "winamp:playlist:length"},
                                    {"music1", "winamp:playlist:file:all"},
                                    {"music1", "winamp:current:num"},
                                    {"music1", "winamp:stop:after"},
                                    {"music1", "keystrel:features"},
                                    {"music1", "cmd:getvolume"}}));
    EXPECT_EQ(rows("lstSongs"),
              (std::vector<std::string>{"0001.  Zed - One", "0002.  Abba - Two", "0003.  ABBA - Three",
                                        "0004.  Unknown-stream", "0005.  Unknown-Intro"}));
    EXPECT_EQ(rows("lstSongTypes"), (std::vector<std::string>{"Hard Rock", "Rock", "Pop", "Other"}));
    EXPECT_EQ(rows("lstArtists"), (std::vector<std::string>{"Abba", "ABBA", "Unknown", "Zed"}));
    EXPECT_EQ(window->control(QStringLiteral("lstSongs"))->selectedRows(), std::vector<int>{2});
    EXPECT_EQ(window->control(QStringLiteral("txtCurrentSong"))->caption(), QStringLiteral("0003.  ABBA - Three"));
    // Buttons only for named servers; server 1 bound and selected.
    EXPECT_TRUE(window->control(QStringLiteral("optServer1"))->isVisible());
    EXPECT_EQ(window->control(QStringLiteral("optServer2"))->caption(), QStringLiteral("Kitchen"));
    EXPECT_FALSE(window->control(QStringLiteral("optServer3"))->isVisible());
    EXPECT_FALSE(window->control(QStringLiteral("optServer4"))->isVisible());
    EXPECT_TRUE(serverButton(1)->isChecked());
    EXPECT_EQ(section->serverNumber(), 1);
    EXPECT_EQ(section->volume().level, 40);
    EXPECT_EQ(section->volume().savedVolume, 40);
    EXPECT_EQ(window->musicChannel()->baseUrl(), "http://127.0.0.1:" + QByteArray::number(sim->port("music1")) + "/");
    EXPECT_TRUE(window->statusTimer()->isRunning());
    EXPECT_TRUE(window->positionTimer()->isRunning());
    // The volume bar shows the level read at start; the title fits its box.
    EXPECT_TRUE(window->control(QStringLiteral("line_Volume_Low"))->isVisible());
    EXPECT_LT(window->control(QStringLiteral("always_lblControl"))->fontSize(), 20.25);
    // The server was told to stop after its song.
    EXPECT_NE(keystrel::test::roundTrip(sim->port("music1"), keystrel::test::shortRequest("sim:state:stopafter"))
                  .bytes.find('1'),
              std::string::npos);

    window->resize(1024, 768);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->grab().save(QStringLiteral("/tmp/music.png"));
}

TEST_F(MusicPanel, ServerDownAtEntryShowsTheViewAndFillsItWhenTheServerComes)
{
    const int port = keystrel::test::unusedLoopbackPort();
    ASSERT_NE(port, 0);
    startPanel(panelIni(port, port, "[Section3]\nEnabled=1\n"), false);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->control(QStringLiteral("txtCurrentSong"))->caption().startsWith(QStringLiteral("Loading")));
    EXPECT_TRUE(rows("lstSongs").empty());
    // Responsive meanwhile: the sections switch.
    host->navigate(Section::Music, Section::Web);
    EXPECT_TRUE(host->view(Section::Web)->isVisible());
    host->navigate(Section::Web, Section::Music);
    EXPECT_TRUE(window->isVisible());
    QTest::qWait(1000);

    startSim(kMusic1, port);
    ASSERT_TRUE(waitListLoaded());
    EXPECT_EQ(rows("lstSongs").size(), 5u);
    EXPECT_EQ(window->control(QStringLiteral("lstSongs"))->selectedRows(), std::vector<int>{2});
}

// A fast player: eight one-second songs (four song seconds per second) in
// three folders, stopped on the first song.
const char *const kFastMusic =
    R"({"name": "music1", "speed": 4, "current": 0, "systemVolume": 40, "playlist": [)"
    R"({"path": "C:\\M\\Rock\\Ann - A1.mp3", "length": 4}, {"path": "C:\\M\\Jazz\\Bob - B1.mp3", "length": 4},)"
    R"({"path": "C:\\M\\Rock\\Cat - C1.mp3", "length": 4}, {"path": "C:\\M\\Hard Rock\\Ann - A2.mp3", "length": 4},)"
    R"({"path": "C:\\M\\Jazz\\Cat - C2.mp3", "length": 4}, {"path": "C:\\M\\Pop\\Dan - D1.mp3", "length": 4},)"
    R"({"path": "C:\\M\\Rock\\Bob - B2.mp3", "length": 4}, {"path": "C:\\M\\Hard Rock\\Dan - D2.mp3", "length": 4}]})";

class MusicPlaying : public MusicPanel
{
protected:
    void startFast(const std::string &server = kFastMusic)
    {
        startSim(server);
        startPanel(panelIni(sim->port("music1"), sim->port("music2")));
        // Quicker ticks than the panel's two seconds keep the test short.
        window->statusTimer()->setInterval(150);
        window->positionTimer()->setInterval(100);
        resetLog();
    }
    // The songs (from 0) started by "winamp:play:playlist:n" commands so far.
    std::vector<int> started(const std::string &tail) { return test::startedSongs(requests(), tail); }
    bool sent(const std::string &command)
    {
        for (const auto &r : requests())
            if (r.second == command)
                return true;
        return false;
    }
    QString line() { return window->control(QStringLiteral("txtCurrentSong"))->caption(); }
};

TEST_F(MusicPlaying, TransportButtonsSendTheirCommands)
{
    std::string slow = kFastMusic; // a first song long enough to pause
    slow.replace(slow.find(R"("length": 4)"), 11, R"("length": 400)");
    startFast(slow);
    section->play(); // stopped: "winamp:play"
    ASSERT_TRUE(QTest::qWaitFor([&] { return line() == QStringLiteral("Playing: Ann - A1"); }, 5000));
    section->pauseToggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return line() == QStringLiteral("Paused: Ann - A1"); }, 5000));
    window->control(QStringLiteral("cmd_Visualization"))->clicked();
    // Next with an empty queue starts a random song at once.
    section->next();
    ASSERT_TRUE(QTest::qWaitFor([&] { return started("~winamp:stop:after").size() == 1; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent("winamp:plugin"); }, 5000));
    const Requests log = requests();
    const auto first = [&](const std::string &c) {
        return std::find_if(log.begin(), log.end(), [&](const auto &r) { return r.second == c; }) - log.begin();
    };
    EXPECT_LT(first("winamp:play"), first("winamp:pause"));
    EXPECT_NE(keystrel::test::roundTrip(sim->port("music1"), keystrel::test::shortRequest("sim:state:plugin"))
                  .bytes.find('1'),
              std::string::npos);
}

} // namespace

namespace {

// Debug mode asks "Do you want to quit?" after each failed attempt, in one
// non-modal box at a time while the channel waits for the answer: No goes
// on retrying, Yes leaves the program as the exit image does. Without debug
// mode the failures go unasked.
TEST_F(MusicPanel, DebugModeAsksAfterEachFailedAttempt)
{
    const int port = keystrel::test::unusedLoopbackPort();
    ASSERT_NE(port, 0);
    const auto commBoxes = [&] {
        std::vector<QMessageBox *> out;
        for (QMessageBox *box : window->findChildren<QMessageBox *>())
            if (box->isVisible() && box->windowTitle() == QStringLiteral("Comm failure."))
                out.push_back(box);
        return out;
    };

    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        std::string ini = panelIni(port, port);
        if (debug)
            ini.insert(ini.find('\n') + 1, "Debug=1\n"); // into [Options]
        startPanel(ini, false);
        int failures = 0;
        QObject::connect(window->musicChannel(), &serverlink::CommandChannel::attemptFailed, [&] { ++failures; });
        if (!debug) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return failures >= 4; }, 10000));
            EXPECT_TRUE(commBoxes().empty());
            host.reset();
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !commBoxes().empty(); }, 5000));
        QPointer<QMessageBox> box = commBoxes().front();
        EXPECT_FALSE(box->isModal());
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(
            box->text(),
            QStringLiteral("Communication failure:\r\nUnable to connect to the host.\r\n\r\nDo you want to quit?"));
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        // Unanswered, the box holds the retries: no second box, no attempt.
        const int failuresThen = failures;
        QTest::qWait(700);
        EXPECT_EQ(commBoxes().size(), 1u);
        EXPECT_EQ(failures, failuresThen);

        // No: the next attempt fails and asks again.
        box->button(QMessageBox::No)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return failures > failuresThen; }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !commBoxes().empty() && commBoxes().front() != box.data(); }, 5000));
        EXPECT_EQ(commBoxes().size(), 1u);
        EXPECT_EQ(host->view(Section::Music), window);

        // Yes: every view is unloaded and the host says the program ends.
        bool finished = false;
        QObject::connect(host.get(), &SectionHost::finished, [&] { finished = true; });
        commBoxes().front()->button(QMessageBox::Yes)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 3000));
        EXPECT_FALSE(host->isLoaded(Section::Music));
    }
}

bool dimmedControl(Control *c)
{
    return keystrel::sections::HealthLine::isDimmed(c);
}

TEST_F(MusicPanel, ANotAnsweringMusicServerIsShownAndAPressWaitsVisibly)
{
    const int port = keystrel::test::unusedLoopbackPort();
    ASSERT_NE(port, 0);
    startPanel(panelIni(port, port), false);
    Control *line = window->control(QStringLiteral("lblNoAnswer"));
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->isVisible(); }, 6000));
    EXPECT_TRUE(line->caption().startsWith(QStringLiteral("No answer from music server 1 since ")));
    EXPECT_TRUE(line->caption().endsWith(QStringLiteral("; retrying")));
    EXPECT_TRUE(dimmedControl(window->control(QStringLiteral("txtCurrentSong"))));
    section->play();
    EXPECT_TRUE(dimmedControl(window->control(QStringLiteral("cmdPlay"))));

    startSim(kMusic1, port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isVisible(); }, 10000));
    EXPECT_FALSE(dimmedControl(window->control(QStringLiteral("txtCurrentSong"))));
    EXPECT_FALSE(dimmedControl(window->control(QStringLiteral("cmdPlay"))));
    const auto plays = [&] {
        const Requests log = requests();
        return std::count_if(log.begin(), log.end(), [](const auto &r) { return r.second == "winamp:play"; });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return plays() > 0; }, 10000));
    QTest::qWait(300);
    EXPECT_EQ(plays(), 1);
}


// A file list past its cap is shown as far as it came whole, asked for once,
// and the view says that the list is not all there: the command channel's
// cut at whole items.
TEST_F(MusicPanel, AListPastItsCapShowsItsFirstSongsAndSaysSo)
{
    startSim();
    listCap = static_cast<qint64>(serverlink::CommandChannel::replyHeader.size()) + 60;
    startPanel(panelIni(sim->port("music1"), sim->port("music2")));
    // "C:\Music\Hard Rock\Zed - One.mp3<BR>" and the next are 33 and 31 bytes.
    EXPECT_EQ(rows("lstSongs"), (std::vector<std::string>{"0001.  Zed - One"}));
    Control *line = window->control(QStringLiteral("lblNoAnswer"));
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->caption(), QStringLiteral("The music server's list is too long: showing the first 1 songs."));
    int fileLists = 0;
    for (const auto &[server, command] : requests())
        fileLists += command == "winamp:playlist:file:all";
    EXPECT_EQ(fileLists, 1);

    window->resize(1024, 768);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->grab().save(QStringLiteral("/tmp/music-list-cut.png"));

    // Another server with a whole list: the line goes.
    section->setListReplyCap(servers::kMaxListReplyBytes);
    section->PickServer(2);
    ASSERT_TRUE(waitListLoaded());
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(line->caption(), QString());
}

} // namespace

namespace {

// Three ten-minute songs, the first playing: song 1 has a red cover 64 x 48,
// song 2 none, song 3 a blue one 40 x 40. music2 is the same player without
// the extensions.
std::string server(const char *name, bool extensions, const std::string &faults = "[]")
{
    return std::string(R"({"name": ")") + name + R"(", "status": "PLAYING", "current": 0, "systemVolume": 40,)" +
           R"( "faults": )" + faults + R"(, "extensions": )" + (extensions ? "true" : "false") +
           R"(, "coverFolder": "covers", "covers": ["red.png", "", "blue.png"], "playlist": [)"
           R"({"path": "C:\\M\\Rock\\Ann - Harbour.mp3", "length": 600},)"
           R"({"path": "C:\\M\\Jazz\\Bob - Meadow.mp3", "length": 600},)"
           R"({"path": "C:\\M\\Rock\\Intro.mp3", "length": 600}]})";
}

class NowPlaying : public ::testing::Test
{
protected:
    // The panel on the music section with server 1 bound: the one with the
    // extensions, or the plain one.
    void start(bool extensions, const std::string &extra = "", const std::string &faults = "[]",
               const std::string &options = "")
    {
        ASSERT_TRUE(picture("covers/red.png", QSize(64, 48), Qt::red));
        ASSERT_TRUE(picture("covers/blue.png", QSize(40, 40), Qt::blue));
        dir.write("music.json",
                  R"({"music": [)" + server("music1", true, faults) + "," + server("music2", false) + "]}");
        sim = std::make_unique<SimProcess>(
            std::vector<std::string>{dir.file("music.json"), "--log", dir.file("sim.log"), "--exit-on-stdin-close"});
        ASSERT_TRUE(sim->ready());
        port = sim->port(extensions ? "music1" : "music2");
        dir.write("Keystrel.ini", "[Options]\nFullScreen=0\nStartSection=2\n" + options +
                                      "[Section2]\nEnabled=1\n"
                                      "HostName1=Living Room\nHostIP1=127.0.0.1\nHostPort1=" +
                                      std::to_string(port) + "\n" + extra);
        host = std::make_unique<SectionHost>(SectionHost::Options{dir.path().string(), {}, true});
        bool started = false;
        QObject::connect(host.get(), &SectionHost::viewLoaded, [&](Section s) {
            if (s != Section::Music)
                return;
            window = static_cast<MusicWindow *>(host->view(Section::Music));
            section = window->musicSection();
            // A minute of the settings lasts this long here.
            section->nowPlaying()->setMinute(std::chrono::milliseconds(400));
            window->musicChannel()->setSilentAttemptMs(silentMs);
            QObject::connect(section, &MusicSection::started, [&] { started = true; });
        });
        host->start();
        ASSERT_NE(section, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 15000));
        view = section->nowPlaying();
        window->statusTimer()->setInterval(150);
        window->positionTimer()->setInterval(100);
        window->resize(1024, 768);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    // A picture of one colour, in a folder made for it.
    bool picture(const std::string &file, QSize size, QColor colour)
    {
        std::filesystem::create_directories(std::filesystem::path(dir.file(file)).parent_path());
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        return image.save(QString::fromStdString(dir.file(file)));
    }

    Control *control(const char *name) { return window->control(QString::fromLatin1(name)); }

    std::vector<std::string> commands() { return keystrel::test::loggedCommands(dir.file("sim.log")); }
    long count(const std::string &command)
    {
        const auto all = commands();
        return std::count(all.begin(), all.end(), command);
    }
    void simCommand(const std::string &command)
    {
        keystrel::test::roundTrip(port, keystrel::test::shortRequest(command));
    }

    // A finger on a control, at fractions of its width, at its middle height.
    QPoint at(Control *c, double fraction)
    {
        const QWidget *w = c->widget();
        return QPoint(static_cast<int>(w->width() * fraction), w->height() / 2);
    }
    void mouse(Control *c, QEvent::Type type, double fraction)
    {
        QWidget *w = c->widget();
        const QPoint p = at(c, fraction);
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, p, w->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    void tap(Control *c)
    {
        mouse(c, QEvent::MouseButtonPress, 0.5);
        mouse(c, QEvent::MouseButtonRelease, 0.5);
    }

    // The colour in the middle of the cover box, as painted.
    QColor coverColour()
    {
        const QImage shot = control("picCover")->widget()->grab().toImage();
        return shot.pixelColor(shot.width() / 2, shot.height() / 2);
    }

    static long peakKilobytes()
    {
        struct rusage usage
        {
        };
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    bool waitCover(int song)
    {
        return QTest::qWaitFor([&] { return view->coverSong() == song; }, 10000);
    }

    TempDir dir;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<SectionHost> host;
    int port = 0;
    MusicWindow *window = nullptr;
    MusicSection *section = nullptr;
    NowPlayingView *view = nullptr;
    int silentMs = 10000; // the channel's patience with a silent server
};

// A cover that does not come whole: the note picture, and no memory taken
// for it. (A cover whose header claims a huge size is tested over a
// scripted server.)
TEST_F(NowPlaying, ACoverThatDoesNotComeWholeShowsTheNotePicture)
{
    const struct
    {
        const char *what;
        std::string faults;
    } cases[] = {
        {"short", R"([{"kind": "short", "match": "cover/1"}])"},
        {"status500", R"([{"kind": "status500", "match": "cover/1"}])"},
        {"garbage", R"([{"kind": "garbage", "match": "cover/1"}])"},
        {"close", R"([{"kind": "close", "match": "cover/1"}])"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start(true, "", c.faults);
        // What the view did, in order: "asked N" and "shown N".
        std::vector<std::string> events;
        QObject::connect(view, &NowPlayingView::coverRequested,
                         [&](int song) { events.push_back("asked " + std::to_string(song)); });
        QObject::connect(view, &NowPlayingView::coverShown,
                         [&](int song) { events.push_back("shown " + std::to_string(song)); });
        const long peakBefore = peakKilobytes();
        tap(control("cmdNowPlaying"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto asked = std::find(events.begin(), events.end(), "asked 0");
                return asked != events.end() && std::find(asked, events.end(), "shown -1") != events.end();
            },
            10000));
        EXPECT_LT(peakKilobytes() - peakBefore, 64 * 1024) << "kilobytes taken for the cover";
        EXPECT_EQ(std::count(events.begin(), events.end(), "shown 0"), 0);
        EXPECT_EQ(view->coverSong(), -1);
        EXPECT_NE(control("picCover")->picture().size(), QSize(64, 48));
        EXPECT_EQ(count("cover/1"), 1) << [&] {
            std::string all;
            for (const auto &command : commands())
                all += command + " ";
            return all;
        }();
        host.reset();
        sim.reset();
        std::filesystem::remove(dir.file("sim.log"));
    }
}

TEST_F(NowPlaying, ACoverThatComesAfterItsSongHasPlayedOnIsNotShown)
{
    start(true, "", R"([{"kind": "delay", "ms": 1500, "match": "cover/1"}])");
    tap(control("cmdNowPlaying"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("cover/1") == 1; }, 5000));
    // The commands go on while the picture is on its way: it has a
    // connection of its own.
    const long positions = count("winamp:current:position");
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("winamp:current:position") >= positions + 3; }, 1200));
    EXPECT_EQ(view->coverSong(), -1);
    simCommand("winamp:play:playlist:3");
    ASSERT_TRUE(waitCover(2));
    QTest::qWait(2000); // past the first cover's delay
    EXPECT_EQ(view->coverSong(), 2);
    EXPECT_EQ(coverColour(), QColor(Qt::blue));
}

TEST_F(NowPlaying, AServerRefusingOrSilentToTheExtensionsKeepsTheViewAsItWas)
{
    // A server that refuses the question (an error page, however often
    // asked) or says nothing to it has none, and is asked once. (A plain
    // server's "none" is tested over a scripted server.)
    const struct
    {
        const char *what;
        bool extensions;
        const char *faults;
    } cases[] = {{"refusing", true, R"([{"kind": "status500", "times": -1, "match": "keystrel:features"}])"},
                 {"silent", true, R"([{"kind": "silent", "times": -1, "match": "keystrel:features"}])"}};
    silentMs = 500;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.extensions, "", c.faults);
        ASSERT_TRUE(QTest::qWaitFor([&] { return count("winamp:current:position") >= 2; }, 5000));
        EXPECT_EQ(count("keystrel:features"), 1);
        EXPECT_EQ(view->features(), keystrel::protocol::Features{});
        for (const char *name : {"cmdNowPlaying", "barPosition", "fraNowPlaying", "picCover", "barNowPosition"})
            EXPECT_FALSE(control(name)->isVisible()) << name;
        // The song line and the position line are what they were: text, no
        // button, no drag.
        EXPECT_FALSE(control("txtCurrentSong")->isInteractive());
        tap(control("txtCurrentSong"));
        mouse(control("txtTrackLength"), QEvent::MouseButtonPress, 0.2);
        mouse(control("txtTrackLength"), QEvent::MouseButtonRelease, 0.8);
        QTest::qWait(400);
        EXPECT_FALSE(view->isOpen());
        for (const std::string &command : commands()) {
            EXPECT_FALSE(command.starts_with("cover/")) << command;
            EXPECT_FALSE(command.starts_with("keystrel:seek")) << command;
        }
        host.reset();
        sim.reset();
        std::filesystem::remove(dir.file("sim.log"));
    }
}

} // namespace
