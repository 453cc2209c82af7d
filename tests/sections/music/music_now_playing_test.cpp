// The now playing view and seeking by a drag, on the real panel (offscreen)
// over scripted music servers with and without the extensions: the
// simulator's player behind a scripted transport, the players' clock, the
// view's clock and the polls driven by the test. Asserts on what the servers
// heard and on the forms. The pictures' transfer itself is tested against
// keystrel-sim in music_sim_test.
#include "scripted_panel.h"

#include "sections/music/now_playing_view.h"
#include "support/claimed_size_picture.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/resource.h>

using namespace keystrel;
using keystrel::forms::Control;
using keystrel::music::MusicSection;
using keystrel::music::NowPlayingView;
using keystrel::test::kServer1;
using keystrel::test::song;
using Ms = std::chrono::milliseconds;

namespace {

QImage plain(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

std::string pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Three ten-minute songs, the first playing: song 1 has a red cover 64 x 48
// (or the bytes given), song 2 none, song 3 a blue one 40 x 40; with the
// extensions, or the same player without them.
sim::MusicScenario player(bool extensions, const std::string &firstCover = {})
{
    sim::MusicScenario s = test::musicScenario({song("C:\\M\\Rock\\Ann - Harbour.mp3", 600),
                                                song("C:\\M\\Jazz\\Bob - Meadow.mp3", 600),
                                                song("C:\\M\\Rock\\Intro.mp3", 600)},
                                               0, "PLAYING");
    s.systemVolume = 40;
    s.extensions = extensions;
    s.covers = {"red.png", "", "blue.png"};
    s.pictures["red.png"] = firstCover.empty() ? pngOf(plain(QSize(64, 48), Qt::red)) : firstCover;
    s.pictures["blue.png"] = pngOf(plain(QSize(40, 40), Qt::blue));
    return s;
}

class NowPlaying : public test::ScriptedPanel
{
protected:
    // The views go while this fixture is whole: their clock reads its time.
    ~NowPlaying() override { host.reset(); }

    // The panel on the music section with server 1 bound, polled once so
    // that the view knows the song plays.
    void start(bool extensions, const std::string &extra = "", const std::string &options = "",
               const std::string &firstCover = {})
    {
        music->add("music1", kServer1, player(extensions, firstCover));
        startPanel(panelIni(extra, options));
        view = section->nowPlaying();
        tick();
        window->resize(1024, 768);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void loaded(MusicSection &s) override
    {
        s.nowPlaying()->setClock([this] { return now; });
    }
    // The view's clock moves on; what is then due comes from the event loop.
    void later(Ms by)
    {
        now += by;
        view->clockMoved();
        drain();
    }

    // A picture file of one colour.
    bool picture(const std::string &file, QSize size, QColor colour)
    {
        std::filesystem::create_directories(std::filesystem::path(dir.file(file)).parent_path());
        return plain(size, colour).save(QString::fromStdString(dir.file(file)));
    }

    int served(const std::string &command) const { return music->servedCount(command); }
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const auto &s : music->served())
            out.push_back(s.command);
        return out;
    }

    // A finger on a control, at fractions of its width, at its middle height.
    void mouse(Control *c, QEvent::Type type, double fraction)
    {
        QWidget *w = c->widget();
        const QPoint p(static_cast<int>(w->width() * fraction), w->height() / 2);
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
    QColor coverColour() const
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
        return test::waitUntil([&] { return view->coverSong() == song; }, 10000);
    }
    static int secondsOf(const QString &shown) { return shown.left(2).toInt() * 60 + shown.mid(3, 2).toInt(); }

    // The view's clock, set as the view loads: ahead of the steady clock it
    // had until then, so that nothing it marked before is later.
    Ms now = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now().time_since_epoch()) +
             std::chrono::hours(24);
    NowPlayingView *view = nullptr;
};

TEST_F(NowPlaying, OpensOnTheSongLineFollowsTheSongsCoversAndClosesByItsImage)
{
    start(true);
    EXPECT_EQ(served("keystrel:features"), 1);
    EXPECT_TRUE(control("cmdNowPlaying")->isVisible());
    EXPECT_FALSE(view->isOpen());
    EXPECT_EQ(served("cover/1"), 0); // nothing is fetched before the view opens

    tap(control("txtCurrentSong"));
    ASSERT_TRUE(view->isOpen());
    for (const char *name :
         {"fraNowPlaying", "picCover", "lblNowTitle", "lblNowArtist", "barNowPosition", "cmdNowPlay", "cmdNowClose"})
        EXPECT_TRUE(control(name)->isVisible()) << name;
    ASSERT_TRUE(waitCover(0));
    EXPECT_EQ(control("lblNowTitle")->caption(), QStringLiteral("Harbour"));
    EXPECT_EQ(control("lblNowArtist")->caption(), QStringLiteral("Ann"));
    EXPECT_EQ(control("picCover")->picture().size(), QSize(64, 48));
    EXPECT_EQ(coverColour(), QColor(Qt::red)); // scaled to the box, the middle is the picture's
    EXPECT_EQ(served("cover/1"), 1);

    // Another song plays: its cover follows; one without a cover gets the
    // note picture; the cover is asked once per song.
    music->command("winamp:play:playlist:3");
    tick();
    ASSERT_TRUE(waitCover(2));
    EXPECT_EQ(coverColour(), QColor(Qt::blue));
    EXPECT_EQ(control("lblNowTitle")->caption(), QStringLiteral("Intro"));
    EXPECT_EQ(control("lblNowArtist")->caption(), QString());
    window->grab().save(QStringLiteral("/tmp/keystrel-now-playing.png"));
    music->command("winamp:play:playlist:2");
    tick();
    ASSERT_TRUE(waitCover(-1));
    EXPECT_EQ(served("cover/2"), 1);
    EXPECT_EQ(control("lblNowTitle")->caption(), QStringLiteral("Meadow"));
    mouse(control("barNowPosition"), QEvent::MouseButtonPress, 0.3); // a finger on the bar, for the picture
    window->grab().save(QStringLiteral("/tmp/keystrel-now-playing-note.png"));
    mouse(control("barNowPosition"), QEvent::MouseButtonRelease, 0.3);
    tick();
    tick();
    EXPECT_EQ(served("cover/1"), 1);
    EXPECT_EQ(served("cover/3"), 1);
    EXPECT_EQ(served("cover/2"), 1);

    tap(control("cmdNowClose"));
    EXPECT_FALSE(view->isOpen());
    EXPECT_FALSE(control("fraNowPlaying")->isVisible());
    EXPECT_FALSE(control("picCover")->isVisible());
    // The image opens it again.
    tap(control("cmdNowPlaying"));
    EXPECT_TRUE(view->isOpen());
}

// A song the server has no picture for, and a cover whose header claims a
// size no screen shows (a few hundred bytes that would decode into
// gigabytes): the note picture, and no memory taken for it.
TEST_F(NowPlaying, ACoverThatIsNoneOrClaimsAHugeSizeShowsTheNotePicture)
{
    const QByteArray huge = test::progressiveJpegClaiming(30000, 30000);
    ASSERT_FALSE(huge.isEmpty());
    const struct
    {
        const char *what;
        int song;
        std::string cover; // song 1's
    } cases[] = {
        {"no picture", 2, {}},
        {"a JPEG claiming 30000 x 30000", 1, huge.toStdString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start(true, "", "", c.cover);
        if (c.song != 1) {
            music->command("winamp:play:playlist:" + std::to_string(c.song));
            tick();
        }
        // What the view did, in order: "asked N" and "shown N".
        std::vector<std::string> events;
        QObject::connect(view, &NowPlayingView::coverRequested,
                         [&](int s) { events.push_back("asked " + std::to_string(s)); });
        QObject::connect(view, &NowPlayingView::coverShown,
                         [&](int s) { events.push_back("shown " + std::to_string(s)); });
        const std::string asked = "asked " + std::to_string(c.song - 1);
        const long peakBefore = peakKilobytes();
        tap(control("cmdNowPlaying"));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto at = std::find(events.begin(), events.end(), asked);
                return at != events.end() && std::find(at, events.end(), "shown -1") != events.end();
            },
            10000));
        EXPECT_LT(peakKilobytes() - peakBefore, 64 * 1024) << "kilobytes taken for the cover";
        EXPECT_EQ(std::count(events.begin(), events.end(), "shown " + std::to_string(c.song - 1)), 0);
        EXPECT_EQ(view->coverSong(), -1);
        EXPECT_NE(control("picCover")->picture().size(), QSize(64, 48));
        EXPECT_EQ(served("cover/" + std::to_string(c.song)), 1);
        host.reset();
        resetLog();
    }
}

// A picture still on its way when another song plays is ended by the next
// one asked, and never shown; the next one shows when it comes.
TEST_F(NowPlaying, ACoverStillOnItsWayWhenTheSongChangesIsNotShown)
{
    start(true);
    std::vector<int> shown;
    QObject::connect(view, &NowPlayingView::coverShown, [&](int s) { shown.push_back(s); });
    music->holdFiles(true);
    tap(control("cmdNowPlaying"));
    ASSERT_TRUE(test::waitUntil([&] { return music->fileHeld(); }));
    EXPECT_EQ(served("cover/1"), 1);
    music->command("winamp:play:playlist:3");
    tick();
    EXPECT_EQ(served("cover/3"), 1);
    ASSERT_TRUE(music->fileHeld()); // the new one; the one before has ended
    EXPECT_EQ(view->coverSong(), -1);
    music->releaseFile();
    ASSERT_TRUE(waitCover(2));
    EXPECT_EQ(coverColour(), QColor(Qt::blue));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 0), 0);
}

TEST_F(NowPlaying, ClosesAfterItsMinutesWithoutATouchAndOpensOnAnIdlePanelWhileMusicPlays)
{
    const Ms minute(60000);
    start(true, "NowPlayingMinutes=1\nNowPlayingIdleMinutes=2\n");
    QSignalSpy changes(view, &NowPlayingView::openChanged);
    tap(control("cmdNowPlaying"));
    ASSERT_TRUE(view->isOpen());
    later(minute - Ms(1));
    EXPECT_TRUE(view->isOpen());
    later(Ms(1));
    ASSERT_TRUE(test::waitUntil([&] { return !view->isOpen(); }));
    // Left alone while music plays, it opens by itself, and then stays.
    later(2 * minute - Ms(1));
    EXPECT_FALSE(view->isOpen());
    later(Ms(1));
    ASSERT_TRUE(test::waitUntil([&] { return view->isOpen(); }));
    later(10 * minute);
    EXPECT_TRUE(view->isOpen());
    // A touch makes it an ordinary view again, closed after its minute.
    tap(control("lblNowTitle"));
    later(minute);
    ASSERT_TRUE(test::waitUntil([&] { return !view->isOpen(); }));
    EXPECT_EQ(changes.count(), 4);

    // Stopped, the idle panel stays on the lists.
    music->command("winamp:stop");
    tick();
    ASSERT_EQ(section->playEngine().playState(), keystrel::music::PlayState::Stopped);
    later(10 * minute);
    EXPECT_FALSE(view->isOpen());
    EXPECT_EQ(changes.count(), 4);
}

TEST_F(NowPlaying, ADragOnEitherPositionBarSendsOneSeekAndThePollLeavesTheBarMeanwhile)
{
    start(true);
    tap(control("cmdNowPlaying"));
    ASSERT_TRUE(control("barPosition")->isVisible());
    for (const char *name : {"barNowPosition", "barPosition"}) {
        SCOPED_TRACE(name);
        resetLog();
        Control *bar = control(name);
        mouse(bar, QEvent::MouseButtonPress, 0.1);
        mouse(bar, QEvent::MouseMove, 0.5);
        EXPECT_TRUE(view->seeking());
        const double held = *bar->level();
        const QString heldText = control("txtTrackLength")->caption();
        EXPECT_NEAR(held, 0.5, 0.005);
        EXPECT_TRUE(heldText.startsWith(QStringLiteral("04:5")) || heldText.startsWith(QStringLiteral("05:0")))
            << heldText.toStdString();
        // Held: polls and positions come and go, the bar stays where the finger is.
        for (int t = 0; t < 3; ++t) {
            music->advance(Ms(1000));
            tick();
        }
        EXPECT_EQ(served("winamp:current:position"), 3);
        EXPECT_EQ(*bar->level(), held);
        EXPECT_EQ(control("txtTrackLength")->caption(), heldText);
        EXPECT_EQ(control("barNowPosition")->caption(), heldText);
        // The second shown is the one sent, once, on release.
        mouse(bar, QEvent::MouseMove, 0.75);
        const int target = secondsOf(control("txtTrackLength")->caption());
        EXPECT_NEAR(target, 450, 3); // a pixel of the bar is seconds of the song
        mouse(bar, QEvent::MouseButtonRelease, 0.75);
        drain();
        EXPECT_EQ(served("keystrel:seek:" + std::to_string(target)), 1);
        // Then the bar follows the player from where it was sent.
        EXPECT_FALSE(view->seeking());
        music->advance(Ms(2000));
        tick();
        const int second = secondsOf(control("txtTrackLength")->caption());
        EXPECT_GE(second, target);
        EXPECT_LE(second, target + 5);
        EXPECT_NEAR(*bar->level(), 0.75, 0.02);
        const auto log = commands();
        EXPECT_EQ(
            std::count_if(log.begin(), log.end(), [](const std::string &c) { return c.starts_with("keystrel:seek:"); }),
            1);
    }
}

// A plain server answers "none", is asked once, and the view stays as it
// always was. (A server that refuses the question or stays silent to it is
// tested against keystrel-sim.)
TEST_F(NowPlaying, AServerWithoutExtensionsKeepsTheViewAsItWas)
{
    start(false);
    tick();
    EXPECT_EQ(served("keystrel:features"), 1);
    EXPECT_EQ(view->features(), keystrel::protocol::Features{});
    for (const char *name : {"cmdNowPlaying", "barPosition", "fraNowPlaying", "picCover", "barNowPosition"})
        EXPECT_FALSE(control(name)->isVisible()) << name;
    // The song line and the position line are what they were: text, no
    // button, no drag.
    EXPECT_FALSE(control("txtCurrentSong")->isInteractive());
    tap(control("txtCurrentSong"));
    mouse(control("txtTrackLength"), QEvent::MouseButtonPress, 0.2);
    mouse(control("txtTrackLength"), QEvent::MouseButtonRelease, 0.8);
    tick();
    EXPECT_FALSE(view->isOpen());
    for (const std::string &command : commands()) {
        EXPECT_FALSE(command.starts_with("cover/")) << command;
        EXPECT_FALSE(command.starts_with("keystrel:seek")) << command;
    }
}

TEST_F(NowPlaying, ASkinRestylesTheNewControlsByTheirNames)
{
    ASSERT_TRUE(picture("skin/Test/play.png", QSize(30, 20), Qt::green));
    ASSERT_TRUE(picture("skin/Test/note.png", QSize(50, 50), Qt::yellow));
    dir.write("skin/Test/skin.ini", "[Section2]\nImage_cmdPlay=play.png\nImage_picCover=note.png\n"
                                    "PosXY_cmdNowPlaying=100,600\nPosXY_txtTrackLength=700,650\n"
                                    "BorderColorRGB_barNowPosition=255,0,0\nFontSize_lblNowTitle=30\n");
    start(true, "", "Skin=Test\n");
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
    } cases[] = {{"cmdNowPlaying", "Now playing"},
                 {"barPosition", "Position"},
                 {"fraNowPlaying", "Now playing"},
                 {"picCover", "Cover"},
                 {"barNowPosition", "Position"},
                 {"cmdNowPrevious", "Previous"},
                 {"cmdNowPlay", "Play"},
                 {"cmdNowPause", "Pause"},
                 {"cmdNowNext", "Next"},
                 {"cmdNowMute", "Mute"},
                 {"cmdNowVolDown", "Volume down"},
                 {"cmdNowVolUp", "Volume up"},
                 {"cmdNowClose", "Close now playing"}};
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
    drain();
    EXPECT_EQ(served("keystrel:seek:120"), 1);
    EXPECT_EQ(seeks.count(), 1);
}

} // namespace
