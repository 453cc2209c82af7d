// The now playing view and seeking by a drag, end to end: the real panel
// (offscreen) against keystrel-sim's music servers with and without the
// extensions, asserting on the simulator's request log and on the forms.
#include "sections/music/music_section.h"
#include "sections/music/now_playing_view.h"
#include "shell/music_window.h"
#include "shell/section_host.h"
#include "support/claimed_size_picture.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/resource.h>

using namespace keystrel;
using namespace keystrel::shell;
using keystrel::forms::Control;
using keystrel::music::MusicSection;
using keystrel::music::NowPlayingView;
using keystrel::test::SimProcess;
using keystrel::test::TempDir;

namespace {

// Three ten-minute songs, the first playing: song 1 has a red cover 64 x 48,
// song 2 none, song 3 a blue one 40 x 40. music2 is the same player without
// the extensions.
std::string server(const char *name, bool extensions, const std::string &faults = "[]")
{
    return std::string(R"({"name": ")") + name
        + R"(", "status": "PLAYING", "current": 0, "systemVolume": 40,)" + R"( "faults": )" + faults
        + R"(, "extensions": )" + (extensions ? "true" : "false")
        + R"(, "coverFolder": "covers", "covers": ["red.png", "", "blue.png"], "playlist": [)"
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
        if (!firstCover.isEmpty())
            dir.write("covers/red.png", firstCover.toStdString());
        ASSERT_TRUE(picture("covers/blue.png", QSize(40, 40), Qt::blue));
        dir.write("music.json",
            R"({"music": [)" + server("music1", true, faults) + "," + server("music2", false) + "]}");
        sim = std::make_unique<SimProcess>(std::vector<std::string> {
            dir.file("music.json"), "--log", dir.file("sim.log"), "--exit-on-stdin-close" });
        ASSERT_TRUE(sim->ready());
        port = sim->port(extensions ? "music1" : "music2");
        dir.write("Keystrel.ini",
            "[Options]\nFullScreen=0\nStartSection=2\n" + options
                + "[Section2]\nEnabled=1\n"
                  "HostName1=Living Room\nHostIP1=127.0.0.1\nHostPort1="
                + std::to_string(port) + "\n" + extra);
        host = std::make_unique<SectionHost>(SectionHost::Options { dir.path().string(), {}, true });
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
        QMouseEvent e(type, p, w->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
            held, Qt::NoModifier);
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
        struct rusage usage {};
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
    QByteArray firstCover; // when set, song 1's cover is these bytes instead of the red picture
};

TEST_F(NowPlaying, OpensOnTheSongLineFollowsTheSongsCoversAndClosesByItsImage)
{
    start(true);
    EXPECT_EQ(count("keystrel:features"), 1);
    EXPECT_TRUE(control("cmdNowPlaying")->isVisible());
    EXPECT_FALSE(view->isOpen());
    EXPECT_EQ(count("cover/1"), 0); // nothing is fetched before the view opens

    tap(control("txtCurrentSong"));
    ASSERT_TRUE(view->isOpen());
    for (const char *name : { "fraNowPlaying", "picCover", "lblNowTitle", "lblNowArtist", "barNowPosition",
             "cmdNowPlay", "cmdNowClose" })
        EXPECT_TRUE(control(name)->isVisible()) << name;
    ASSERT_TRUE(waitCover(0));
    EXPECT_EQ(control("lblNowTitle")->caption(), QStringLiteral("Harbour"));
    EXPECT_EQ(control("lblNowArtist")->caption(), QStringLiteral("Ann"));
    EXPECT_EQ(control("picCover")->picture().size(), QSize(64, 48));
    EXPECT_EQ(coverColour(), QColor(Qt::red)); // scaled to the box, the middle is the picture's
    EXPECT_EQ(count("cover/1"), 1);

    // Another song plays: its cover follows; one without a cover gets the
    // note picture; the cover is asked once per song.
    simCommand("winamp:play:playlist:3");
    ASSERT_TRUE(waitCover(2));
    EXPECT_EQ(coverColour(), QColor(Qt::blue));
    EXPECT_EQ(control("lblNowTitle")->caption(), QStringLiteral("Intro"));
    EXPECT_EQ(control("lblNowArtist")->caption(), QString());
    window->grab().save(QStringLiteral("/tmp/keystrel-now-playing.png"));
    simCommand("winamp:play:playlist:2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("cover/2") == 1; }, 10000));
    ASSERT_TRUE(waitCover(-1));
    EXPECT_EQ(control("lblNowTitle")->caption(), QStringLiteral("Meadow"));
    mouse(control("barNowPosition"), QEvent::MouseButtonPress, 0.3); // a finger on the bar, for the picture
    window->grab().save(QStringLiteral("/tmp/keystrel-now-playing-note.png"));
    mouse(control("barNowPosition"), QEvent::MouseButtonRelease, 0.3);
    QTest::qWait(500);
    EXPECT_EQ(count("cover/1"), 1);
    EXPECT_EQ(count("cover/3"), 1);
    EXPECT_EQ(count("cover/2"), 1);

    tap(control("cmdNowClose"));
    EXPECT_FALSE(view->isOpen());
    EXPECT_FALSE(control("fraNowPlaying")->isVisible());
    EXPECT_FALSE(control("picCover")->isVisible());
    // The image opens it again.
    tap(control("cmdNowPlaying"));
    EXPECT_TRUE(view->isOpen());
}

// A cover that does not come whole, and one whose header claims a size no
// screen shows (a few hundred bytes that would decode into gigabytes): the
// note picture, and no memory taken for it.
TEST_F(NowPlaying, ACoverThatDoesNotComeWholeOrClaimsAHugeSizeShowsTheNotePicture)
{
    const QByteArray huge = test::progressiveJpegClaiming(30000, 30000);
    ASSERT_FALSE(huge.isEmpty());
    const struct
    {
        const char *what;
        std::string faults;
        QByteArray cover;
    } cases[] = {
        { "short", R"([{"kind": "short", "match": "cover/1"}])", {} },
        { "status500", R"([{"kind": "status500", "match": "cover/1"}])", {} },
        { "garbage", R"([{"kind": "garbage", "match": "cover/1"}])", {} },
        { "close", R"([{"kind": "close", "match": "cover/1"}])", {} },
        { "a JPEG claiming 30000 x 30000", "[]", huge },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        firstCover = c.cover;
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

TEST_F(NowPlaying, ClosesAfterItsMinutesWithoutATouchAndOpensOnAnIdlePanelWhileMusicPlays)
{
    // One settings minute is 400 ms here.
    start(true, "NowPlayingMinutes=1\nNowPlayingIdleMinutes=2\n");
    QSignalSpy changes(view, &NowPlayingView::openChanged);
    tap(control("cmdNowPlaying"));
    ASSERT_TRUE(view->isOpen());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isOpen(); }, 5000));
    EXPECT_GE(clock.elapsed(), 350);
    // Left alone while music plays, it opens by itself, and then stays.
    clock.restart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isOpen(); }, 5000));
    EXPECT_GE(clock.elapsed(), 750);
    QTest::qWait(1000);
    EXPECT_TRUE(view->isOpen());
    // A touch makes it an ordinary view again, closed after its minute.
    tap(control("lblNowTitle"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isOpen(); }, 5000));
    EXPECT_EQ(changes.count(), 4);

    // Stopped, the idle panel stays on the lists.
    simCommand("winamp:stop");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return section->playEngine().playState() == keystrel::music::PlayState::Stopped; }, 5000));
    QTest::qWait(1500);
    EXPECT_FALSE(view->isOpen());
}

TEST_F(NowPlaying, ADragOnEitherPositionBarSendsOneSeekAndThePollLeavesTheBarMeanwhile)
{
    start(true);
    tap(control("cmdNowPlaying"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return control("barPosition")->isVisible(); }, 5000));
    for (const char *name : { "barNowPosition", "barPosition" }) {
        SCOPED_TRACE(name);
        simCommand("sim:reset-log");
        Control *bar = control(name);
        mouse(bar, QEvent::MouseButtonPress, 0.1);
        mouse(bar, QEvent::MouseMove, 0.5);
        EXPECT_TRUE(view->seeking());
        const double held = *bar->level();
        const QString heldText = control("txtTrackLength")->caption();
        EXPECT_NEAR(held, 0.5, 0.005);
        EXPECT_TRUE(
            heldText.startsWith(QStringLiteral("04:5")) || heldText.startsWith(QStringLiteral("05:0")))
            << heldText.toStdString();
        // Held: polls and positions come and go, the bar stays where the finger is.
        ASSERT_TRUE(QTest::qWaitFor([&] { return count("winamp:current:position") >= 3; }, 5000));
        EXPECT_EQ(*bar->level(), held);
        EXPECT_EQ(control("txtTrackLength")->caption(), heldText);
        EXPECT_EQ(control("barNowPosition")->caption(), heldText);
        // The second shown is the one sent, once, on release.
        mouse(bar, QEvent::MouseMove, 0.75);
        const QString shown = control("txtTrackLength")->caption();
        const int target = shown.left(2).toInt() * 60 + shown.mid(3, 2).toInt();
        EXPECT_NEAR(target, 450, 3) << shown.toStdString(); // a pixel of the bar is seconds of the song
        mouse(bar, QEvent::MouseButtonRelease, 0.75);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return count("keystrel:seek:" + std::to_string(target)) == 1; }, 5000));
        // Then the bar follows the player from where it was sent.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->seeking(); }, 5000));
        const int before = count("winamp:current:position");
        ASSERT_TRUE(QTest::qWaitFor([&] { return count("winamp:current:position") >= before + 2; }, 5000));
        const QString now = control("txtTrackLength")->caption();
        const int second = now.left(2).toInt() * 60 + now.mid(3, 2).toInt();
        EXPECT_GE(second, target);
        EXPECT_LE(second, target + 5);
        EXPECT_NEAR(*bar->level(), 0.75, 0.02);
        const auto log = commands();
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                      [](const std::string &c) { return c.starts_with("keystrel:seek:"); }),
            1);
    }
}

TEST_F(NowPlaying, AServerWithoutExtensionsKeepsTheViewAsItWas)
{
    // A plain server answers "none"; one that refuses the question (an
    // error page, however often asked) or says nothing to it has none
    // either, and is asked once.
    const struct
    {
        const char *what;
        bool extensions;
        const char *faults;
    } cases[] = { { "plain", false, "[]" },
        { "refusing", true, R"([{"kind": "status500", "times": -1, "match": "keystrel:features"}])" },
        { "silent", true, R"([{"kind": "silent", "times": -1, "match": "keystrel:features"}])" } };
    silentMs = 500;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.extensions, "", c.faults);
        ASSERT_TRUE(QTest::qWaitFor([&] { return count("winamp:current:position") >= 2; }, 5000));
        EXPECT_EQ(count("keystrel:features"), 1);
        EXPECT_EQ(view->features(), keystrel::protocol::Features {});
        for (const char *name :
            { "cmdNowPlaying", "barPosition", "fraNowPlaying", "picCover", "barNowPosition" })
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

TEST_F(NowPlaying, ASkinRestylesTheNewControlsByTheirNames)
{
    ASSERT_TRUE(picture("skin/Test/play.png", QSize(30, 20), Qt::green));
    ASSERT_TRUE(picture("skin/Test/note.png", QSize(50, 50), Qt::yellow));
    dir.write("skin/Test/skin.ini",
        "[Section2]\nImage_cmdPlay=play.png\nImage_picCover=note.png\n"
        "PosXY_cmdNowPlaying=100,600\nPosXY_txtTrackLength=700,650\n"
        "BorderColorRGB_barNowPosition=255,0,0\nFontSize_lblNowTitle=30\n");
    start(true, "", "[]", "Skin=Test\n");
    EXPECT_EQ(control("cmdNowPlaying")->box().topLeft(), QPointF(100, 600));
    EXPECT_EQ(control("barNowPosition")->borderColor(), QColor(255, 0, 0));
    EXPECT_EQ(control("lblNowTitle")->fontSize(), 30);
    // The music view's bar lies over the position line where the skin put it.
    EXPECT_EQ(control("barPosition")->box(), control("txtTrackLength")->box());
    EXPECT_EQ(control("barPosition")->box().topLeft(), QPointF(700, 650));
    // A now playing button without a picture of its own shows its
    // counterpart's; the skin's cover picture stands for songs without one.
    EXPECT_EQ(control("cmdNowPlay")->picture().size(), QSize(30, 20));
    EXPECT_TRUE(control("cmdNowNext")->picture().isNull());
    EXPECT_EQ(view->coverSong(), -1);
    EXPECT_EQ(control("picCover")->picture().size(), QSize(50, 50));
}

TEST_F(NowPlaying, EveryNewControlHasANameForAssistiveTools)
{
    start(true);
    const struct
    {
        const char *control, *name;
    } cases[] = { { "cmdNowPlaying", "Now playing" }, { "barPosition", "Position" },
        { "fraNowPlaying", "Now playing" }, { "picCover", "Cover" }, { "barNowPosition", "Position" },
        { "cmdNowPrevious", "Previous" }, { "cmdNowPlay", "Play" }, { "cmdNowPause", "Pause" },
        { "cmdNowNext", "Next" }, { "cmdNowMute", "Mute" }, { "cmdNowVolDown", "Volume down" },
        { "cmdNowVolUp", "Volume up" }, { "cmdNowClose", "Close now playing" } };
    for (const auto &c : cases) {
        Control *ctl = control(c.control);
        ASSERT_NE(ctl, nullptr) << c.control;
        EXPECT_EQ(ctl->accessibleName(), QString::fromLatin1(c.name)) << c.control;
        EXPECT_EQ(ctl->widget()->accessibleDescription(), QString::fromLatin1(c.control));
    }
    // The bars take a value from the tools: a seek to that second.
    EXPECT_TRUE(control("barPosition")->isSlider());
    QSignalSpy seeks(view, &NowPlayingView::seekSent);
    emit control("barNowPosition")->valueSet(120);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("keystrel:seek:120") == 1; }, 5000));
}

} // namespace
