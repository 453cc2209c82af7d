// The shell on real (offscreen) views: start-up from the settings file,
// switching with timers, the clock lines, the exit, and the links the host
// owns for the views. The house link speaks to a scripted transport.
#include "common/settings_store.h"
#include "kiosk/screen_care.h"
#include "servers/house_link.h"
#include "servers/music_link.h"
#include "shell/clock_only_window.h"
#include "shell/main_window.h"
#include "shell/music_window.h"
#include "shell/section_host.h"
#include "shell/shell_panel.h"
#include "skin/skin_file.h"
#include "support/bytes_read.h"
#include "support/fake_transport.h"
#include "support/sample_time.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace keystrel::shell;
using keystrel::test::TempDir;
using keystrel::forms::Control;

namespace {

// All four sections are enabled, the start is in light and views open as windows. Other tests edit
// this text by searching for "FullScreen=0", "StartSection=1" and "[Section1]", so those pieces
// have to stay spelled this way: find() would give npos and replace() would throw.
const char *const kAllEnabled = "[Options]\nFullScreen=0\nStartSection=1\n"
                                "[Section1]\nEnabled=1\n[Section2]\nEnabled=1\n"
                                "[Section3]\nEnabled=True\n[Section4]\nEnabled=1\n";

class Shell : public ::testing::Test
{
protected:
    // A panel as the program starts it lets FullScreen decide the window mode;
    // the other tests keep every view in a window.
    std::unique_ptr<SectionHost> start(const std::string &ini, bool writeIni = true, bool asPanel = false)
    {
        if (writeIni) {
            dir.write("Keystrel.ini", ini);
            // The music view binds server 1 as soon as it loads: keep it on
            // this machine, on a port where nothing listens.
            const std::string file = dir.file("Keystrel.ini");
            if (ini.find("HostIP1") == std::string::npos) {
                keystrel::WriteSetting(file, "Section2", "HostIP1", "127.0.0.1");
                keystrel::WriteSetting(file, "Section2", "HostPort1", std::to_string(keystrel::test::unusedLoopbackPort()));
            }
        }
        // A house that answers "none" to everything, at once.
        house = new keystrel::test::FakeTransport;
        house->setScript([](const QByteArray &) { return QByteArray("none"); });
        auto host = std::make_unique<SectionHost>(
            SectionHost::Options{dir.path().string(), [this] { return clock; }, !asPanel, house});
        host->start();
        return host;
    }

    // Which views are loaded and which one shows: "L m w M" style, upper case when visible,
    // '-' when not loaded.
    static std::string views(const SectionHost &h)
    {
        // A result of "lM--" reads: light loaded but hidden, music on screen, web and media not
        // loaded.
        std::string out;
        const char names[] = "lmwd";
        for (int i = 1; i <= 4; ++i) {
            SectionView *v = h.view(static_cast<Section>(i));
            char c = v ? names[i - 1] : '-';
            if (v && v->isVisible())
                c = static_cast<char>(std::toupper(c));
            out += c;
        }
        return out;
    }

    // True needs both timers running, so false says that at least one is stopped. The main window
    // is used without a null check: call this while the light view is loaded, as it is even after
    // a start in another section.
    static bool mainTimers(const SectionHost &h)
    {
        return h.mainWindow()->clockTimer()->isRunning() && h.mainWindow()->pollTimer()->isRunning();
    }

    static bool musicTimers(const SectionHost &h)
    {
        auto *m = static_cast<MusicWindow *>(h.view(Section::Music));
        return m && m->statusTimer()->isRunning() && m->positionTimer()->isRunning();
    }

    TempDir dir;
    std::tm clock = keystrel::test::sampleTime();
    keystrel::test::FakeTransport *house = nullptr; // the last host's house link's
};

TEST_F(Shell, StartUpReadsASettingsFileWrittenMomentsAgoOnce)
{
    // A big file written just before the start: every key of the start-up
    // and of the light section's entry comes from one read of it.
    std::string ini = kAllEnabled;
    ini += "[Notes]\n";
    // The length so far goes into each key name. It grows with every line, so no two keys are
    // alike and the file passes 4 MiB with distinct entries.
    while (ini.size() < (4u << 20))
        ini += "Note" + std::to_string(ini.size())
            + "=kept by the house's scripts, never read by the panel\n";
    // Written here rather than by start(), whose extra WriteSetting calls would touch the file
    // inside the measured span.
    dir.write("Keystrel.ini", ini);
    const long long before = keystrel::test::bytesRead();
    auto host = start(ini, false);
    // One full read costs one file size and two cost two, so a limit of one and a half sizes
    // separates them and leaves room for other small reads.
    EXPECT_LT(keystrel::test::bytesRead() - before, 3 * static_cast<long long>(ini.size()) / 2);
    EXPECT_EQ(views(*host), "L---");
    // Switching reads it once more at most.
    const long long beforeSwitch = keystrel::test::bytesRead();
    host->navigate(Section::Light, Section::Media);
    EXPECT_EQ(views(*host), "l--D");
    EXPECT_LT(keystrel::test::bytesRead() - beforeSwitch, 3 * static_cast<long long>(ini.size()) / 2);
}

// Numbers outside 1 to 4, text and a fraction such as 2.5 all end on the light view. For 2, 3 and
// 4 light is loaded too but stays hidden.
TEST_F(Shell, StartSections)
{
    struct
    {
        const char *value;
        const char *views;
    } cases[] = {{"1", "L---"}, {"2", "lM--"}, {"3", "l-W-"}, {"4", "l--D"},
                 {"0", "L---"}, {"7", "L---"}, {"x", "L---"}, {"2.5", "L---"}};
    for (auto &c : cases) {
        auto host = start(std::string("[Options]\nFullScreen=0\nStartSection=") + c.value + "\n");
        EXPECT_EQ(views(*host), c.views) << "StartSection=" << c.value;
        // Seeing the light view is not enough for its timers to run; startSection() has to be 1 as
        // well. Light shown for another start number has to come with stopped timers.
        EXPECT_EQ(mainTimers(*host), views(*host)[0] == 'L' && host->startSection() == 1) << c.value;
        if (std::string(c.value) == "0") {
            EXPECT_TRUE(host->mainWindow()->dateLine()->caption().isEmpty()); // frame only
        }
    }
}

// Light and music are switched off explicitly, media has no key at all, and web shows because it
// is the start section. Each way out has to leave what is loaded and shown unchanged.
TEST_F(Shell, StartSectionStaysTheOnlyReachableOneWhenNothingIsEnabled)
{
    auto host = start("[Options]\nStartSection=3\nFullScreen=0\n[Section1]\nEnabled=0\n[Section2]\nEnabled=0\n");
    ASSERT_EQ(views(*host), "l-W-");
    host->navigate(Section::Web, Section::Music);
    host->navigate(Section::Web, Section::Light);
    host->navigate(Section::Web, Section::Media);
    EXPECT_EQ(views(*host), "l-W-");
}

TEST_F(Shell, MissingSettingsFileOpensTheLightSectionOnly)
{
    auto host = start("", false);
    EXPECT_EQ(views(*host), "L---");
    EXPECT_TRUE(host->sectionEnabled(Section::Light));
    EXPECT_FALSE(host->sectionEnabled(Section::Music));
    host->navigate(Section::Light, Section::Music);
    EXPECT_EQ(views(*host), "L---");
    EXPECT_EQ(host->mainWindow()->titleLabel()->caption(), QStringLiteral("Section 1"));
}

// TRUE here, and 1 and True in kAllEnabled, switch a section on. An empty value and "yes" do not,
// so the reading is not simply whether some text is there.
TEST_F(Shell, EnabledValuesAsTheMainWindowReadsThem)
{
    auto host = start("[Options]\nFullScreen=0\n[Section2]\nEnabled=TRUE\n[Section3]\nEnabled=\n"
                      "[Section4]\nEnabled=yes\n");
    EXPECT_TRUE(host->sectionEnabled(Section::Music));
    EXPECT_FALSE(host->sectionEnabled(Section::Web));
    EXPECT_FALSE(host->sectionEnabled(Section::Media));
}

// One host is used throughout, so each step depends on the views and timers the step before left
// behind. A view that has been left stays loaded, hence its small letter.
TEST_F(Shell, SwitchingShowsTheTargetStartsAndStopsTimers)
{
    auto host = start(kAllEnabled);
    ASSERT_EQ(views(*host), "L---");
    EXPECT_TRUE(mainTimers(*host));

    host->navigate(Section::Light, Section::Music);
    EXPECT_EQ(views(*host), "lM--");
    EXPECT_FALSE(mainTimers(*host));
    EXPECT_TRUE(musicTimers(*host));

    host->navigate(Section::Music, Section::Music); // no action
    EXPECT_EQ(views(*host), "lM--");

    host->navigate(Section::Music, Section::Web);
    EXPECT_EQ(views(*host), "lmW-");
    EXPECT_FALSE(musicTimers(*host));
    // The web view is a ClockOnlyWindow, so the cast is exact. Its clock has no part in the
    // switching steps and keeps running while the view is hidden.
    auto *web = static_cast<ClockOnlyWindow *>(host->view(Section::Web));
    EXPECT_TRUE(web->clockTimer()->isRunning()); // from load on

    host->navigate(Section::Web, Section::Media);
    EXPECT_EQ(views(*host), "lmwD");
    EXPECT_TRUE(web->clockTimer()->isRunning()); // nothing stops it

    host->navigate(Section::Media, Section::Music);
    EXPECT_EQ(views(*host), "lMwd");
    EXPECT_TRUE(musicTimers(*host));

    host->navigate(Section::Music, Section::Light);
    EXPECT_EQ(views(*host), "Lmwd");
    EXPECT_TRUE(mainTimers(*host));
    EXPECT_FALSE(musicTimers(*host));

    host->navigate(Section::Light, Section::Light); // re-opens, timers untouched
    EXPECT_EQ(views(*host), "Lmwd");
    EXPECT_TRUE(mainTimers(*host));

    host->navigate(Section::Light, Section::Media);
    host->navigate(Section::Media, Section::Light);
    EXPECT_EQ(views(*host), "Lmwd");
    EXPECT_TRUE(mainTimers(*host));
}

TEST_F(Shell, ViewsAreLoadedOnceAndKeepTheirState)
{
    auto host = start(kAllEnabled);
    // Attached after start(), so the load of the light view is not counted and the single signal
    // expected below is the web view's first load; the second visit adds none.
    QSignalSpy loads(host.get(), &SectionHost::viewLoaded);
    host->navigate(Section::Light, Section::Web);
    SectionView *web = host->view(Section::Web);
    web->titleLabel()->setCaption(QStringLiteral("kept"));
    host->navigate(Section::Web, Section::Light);
    host->navigate(Section::Light, Section::Web);
    EXPECT_EQ(host->view(Section::Web), web);
    EXPECT_EQ(web->titleLabel()->caption(), QStringLiteral("kept"));
    EXPECT_EQ(loads.count(), 1);
}

TEST_F(Shell, ExitUnloadsEveryLoadedViewAndNeverLoadsOthers)
{
    auto host = start(std::string(kAllEnabled) + "\n");
    host->navigate(Section::Light, Section::Web);
    QSignalSpy finished(host.get(), &SectionHost::finished);
    QSignalSpy loads(host.get(), &SectionHost::viewLoaded);
    QPointer<SectionView> main = host->view(Section::Light);
    QPointer<SectionView> web = host->view(Section::Web);
    host->exitFrom(Section::Web);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(loads.count(), 0); // music and media were never shown and stay unloaded
    // The host has to report all views as gone right away, while the objects may be destroyed
    // later by the event loop. The QPointers turn null at that moment, and the wait below allows
    // two seconds for it.
    EXPECT_EQ(views(*host), "----");
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.isNull() && web.isNull(); }, 2000));
    host->navigate(Section::Web, Section::Light); // after the exit nothing comes back
    EXPECT_EQ(views(*host), "----");
}

TEST_F(Shell, ClockLines)
{
    auto host = start(kAllEnabled);
    MainWindow *main = host->mainWindow();
    EXPECT_EQ(main->dateLine()->caption(), QStringLiteral("Jan-05-2024"));
    EXPECT_EQ(main->timeLine()->caption(), QStringLiteral("09:07:30 PM"));

    // The date line is rewritten only when the date changes.
    main->dateLine()->setCaption(QStringLiteral("Jan-05-2024"));
    // The callback given to the host reads this member, and updateClock() is called directly, so
    // the test needs no real second to pass.
    clock.tm_sec = 31;
    main->updateClock();
    EXPECT_EQ(main->timeLine()->caption(), QStringLiteral("09:07:31 PM"));
    clock.tm_mday = 6;
    // Midnight is the edge of the 12-hour form: hour 0 has to read 12 AM, just as hour 21 read 09
    // PM above.
    clock.tm_hour = 0;
    main->updateClock();
    EXPECT_EQ(main->dateLine()->caption(), QStringLiteral("Jan-06-2024"));
    EXPECT_EQ(main->timeLine()->caption(), QStringLiteral("12:07:31 AM"));
}

TEST_F(Shell, BackgroundPictureFromTheSettings)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    std::filesystem::create_directories(dir.path() / "images");
    picture.save(QString::fromStdString(dir.file("images/bg.png")));
    // Two ways to fail are covered: this file exists but cannot be decoded, while missing.png,
    // named for media, is never written.
    dir.write("images/broken.png", "not a picture");
    auto host = start("[Options]\nFullScreen=0\n[Section1]\nEnabled=1\nBackground=bg.png\n"
                      "[Section3]\nEnabled=1\nBackground=broken.png\n[Section4]\nEnabled=1\nBackground=missing.png\n");
    EXPECT_EQ(host->mainWindow()->backgroundPicture().size(), QSize(64, 48));
    host->navigate(Section::Light, Section::Web);
    host->navigate(Section::Web, Section::Media);
    // Pictures that do not load leave the plain background, and nothing stops.
    EXPECT_TRUE(host->view(Section::Web)->backgroundPicture().isNull());
    EXPECT_TRUE(host->view(Section::Media)->backgroundPicture().isNull());
    EXPECT_TRUE(host->view(Section::Media)->isVisible());
}

TEST_F(Shell, CaptureModeRunsTheChainAndOpensNothing)
{
    dir.write("Keystrel.ini", "[Options]\nMakeSkin=1\n[Section1]\nEnabled=1\n");
    // Built directly and not through start(), because the capture callback has to be in place
    // before the host starts. An empty clock function is passed.
    SectionHost host({dir.path().string(), {}, true});
    std::vector<int> captured;
    host.captureSkin = [&](SectionView &, Section s) { captured.push_back(static_cast<int>(s)); };
    QSignalSpy finished(&host, &SectionHost::finished);
    host.start();
    // The captures are complete when start() returns, whereas finished has to come later from the
    // event loop: wait() does not count a signal emitted before it was called.
    EXPECT_EQ(captured, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(finished.wait(2000));
    EXPECT_EQ(views(host), "----");
}

// Whether a view shows the way the mode asks: full screen and frameless, or
// a framed window of the design size.
std::string modeProblem(const SectionView &v, bool fullScreen)
{
    // The result is a text naming the view, or an empty one when the mode is right, so a failed
    // comparison prints the cause. A window must have lost the frameless flag and have the design
    // size.
    const bool frameless = v.windowFlags().testFlag(Qt::FramelessWindowHint);
    if (!v.isVisible())
        return v.objectName().toStdString() + " is not visible";
    if (fullScreen && (!v.isFullScreen() || !frameless))
        return v.objectName().toStdString() + " is not full screen";
    if (!fullScreen && (v.isFullScreen() || frameless || v.size() != QSize(1024, 768)))
        return v.objectName().toStdString() + " is not a 1024 x 768 window";
    return {};
}

TEST_F(Shell, EveryViewFollowsTheMainWindowsFullScreenReading)
{
    struct
    {
        const char *value; // nullptr: no key
        const char *startSection;
        bool fullScreen;
    } cases[] = {{"0", "1", false}, {"1", "1", true}, {nullptr, "1", true}, {"yes", "1", false},
                 // Started elsewhere, the light section has not read it yet.
                 {"0", "3", false}, {"1", "2", true}};
    // The tour comes back to light in the middle and at the end, so views are shown both before
    // and after light has read the mode again. With a start in music the first step goes nowhere,
    // and the view must simply stay.
    const Section tour[] = {Section::Music, Section::Web, Section::Media, Section::Light,
                            Section::Media, Section::Music, Section::Light};
    for (const auto &c : cases) {
        std::string ini = std::string(kAllEnabled).replace(std::string(kAllEnabled).find("FullScreen=0\n"), 13, "");
        ini.replace(ini.find("StartSection=1"), 14, std::string("StartSection=") + c.startSection);
        if (c.value)
            ini.insert(ini.find("[Section1]"), std::string("FullScreen=") + c.value + "\n");
        auto host = start(ini, true, true);
        const std::string what = std::string("FullScreen=") + (c.value ? c.value : "(none)") + ", start " +
                                 c.startSection;
        SectionView *current = host->visibleView();
        ASSERT_TRUE(current) << what;
        EXPECT_EQ(modeProblem(*current, c.fullScreen), "") << what;
        if (!c.fullScreen)
            current->move(37, 41); // the user moved the window: switching keeps it there
        for (Section target : tour) {
            host->navigate(current->section(), target);
            SectionView *shown = host->visibleView();
            ASSERT_EQ(shown, host->view(target)) << what;
            EXPECT_EQ(modeProblem(*shown, c.fullScreen), "") << what << " on " << int(target);
            if (!c.fullScreen) {
                EXPECT_EQ(shown->pos(), QPoint(37, 41)) << what << " on " << int(target);
            }
            current = shown;
        }
    }
}

TEST_F(Shell, ChangedFullScreenTakesEffectOnTheNextLightEntryForEveryView)
{
    std::string ini = std::string(kAllEnabled);
    auto host = start(ini, true, true);
    host->navigate(Section::Light, Section::Music);
    ASSERT_EQ(modeProblem(*host->view(Section::Music), false), "");
    // The options dialog writes the file; the light section reads it on entry.
    ini.replace(ini.find("FullScreen=0"), 12, "FullScreen=1");
    dir.write("Keystrel.ini", ini);
    host->navigate(Section::Music, Section::Light);
    EXPECT_EQ(modeProblem(*host->view(Section::Light), true), "");
    host->navigate(Section::Light, Section::Music);
    EXPECT_EQ(modeProblem(*host->view(Section::Music), true), "");
    EXPECT_TRUE(host->fullScreen());
}

// The corner points of a light button's clip, as design pixels.
std::vector<QPointF> clipOf(const Control &c)
{
    const auto &mask = c.props().mask;
    return mask ? std::vector<QPointF>(mask->begin(), mask->end()) : std::vector<QPointF>{};
}

TEST_F(Shell, LightGridStartsWithAHostileSkinClampedOrInItsDefaultShape)
{
    // Region points, positions, sizes and fonts no window system can take
    // used to reach the toolkit unchanged and bring the panel down at start.
    const std::vector<std::string> numbers = {"3e9", "-3e9", "1e308", "1e999", "nan", "inf", std::string(400, '9')};
    // The off shape has its top left corner cut, from x 16 to 5, and the on shape its bottom
    // right, from 75 to 64.
    const std::vector<QPointF> defaultOff = {{16, 5}, {75, 5}, {75, 55}, {5, 55}};
    const std::vector<QPointF> defaultOn = {{5, 5}, {75, 5}, {64, 55}, {5, 55}};
    std::filesystem::create_directories(dir.path() / "skin/Hostile");
    for (const std::string &n : numbers) {
        // Each value is also used behind a minus sign. For "-3e9" that gives "--3e9", so malformed
        // numbers are covered along with huge ones.
        dir.write("skin/Hostile/skin.ini",
                  "[Section1]\nOnXRegion=0,0," + n + ",-" + n + "\nOnYRegion=" + n + ",5,55,-" + n +
                      "\nOffXRegion=" + n + "," + n + "," + n + "," + n + "\n" + "LightButtonWidth=" + n +
                      "\nFontSizeMod=" + n + "\nDefaultWidth=" + n + "\nDefaultHeight=-" + n +
                      "\nPosXY_light_a=" + n + ",-" + n + "\nSizeWH_light_a=" + n + "," + n +
                      "\nSizeWH_light_Label=" + n + "," + n + "\nPosXY_always_Date=-" + n + "," + n +
                      "\nFontSize_always_Time=" + n + "\n");
        auto host = start("[Options]\nFullScreen=0\nSkin=Hostile\nHostName=127.0.0.1\nHostPort=1\n"
                          "[Section1]\nEnabled=1\n[HomeSeerButtons]\nButtonCount=2\n"
                          "Button1aCode=exA1on\nButton1bCode=exA1off\nButton2aCode=exA2on\nButton2bCode=exA2off\n");
        MainWindow *main = host->mainWindow();
        ASSERT_TRUE(main->isVisible()) << n;
        main->grab(); // paints every control with its clip
        for (int i = 1; i <= 2; ++i) {
            Control *on = main->control(QStringLiteral("light_a"), i);
            Control *off = main->control(QStringLiteral("light_b"), i);
            ASSERT_TRUE(on && off) << n;
            EXPECT_TRUE(on->isVisible()) << n;
            // Four equal x values enclose nothing: the default shape.
            EXPECT_EQ(clipOf(*off), defaultOff) << n;
            const std::vector<QPointF> onClip = clipOf(*on);
            ASSERT_EQ(onClip.size(), 4u) << n;
            // The on shape mixes 0, n and -n, so some values leave a usable area and others do
            // not. Both results are accepted, as long as each point of a kept shape is within the
            // coordinate limit.
            if (onClip != defaultOn) {
                for (QPointF p : onClip)
                    EXPECT_LE(std::max(std::abs(p.x()), std::abs(p.y())), keystrel::skin::kMaxCoordinate) << n;
            }
            // The grid adds a few clamped values up (label, width, spacing):
            // far inside what the toolkit's int geometry takes.
            for (Control *c : {on, off, main->control(QStringLiteral("light_Label"), i)}) {
                const QRectF b = c->box();
                EXPECT_LE(std::max({std::abs(b.x()), std::abs(b.y()), b.width(), b.height()}), 1e6)
                    << n << " " << c->name().toStdString();
            }
        }
        // Traced for 3e9: the x list 0,0,3e9,-3e9 becomes 0, 0, 100000, -100000 and the y list
        // 3e9,5,55,-3e9 becomes 100000, 5, 55, -100000. The four points still enclose an area, so
        // they are kept.
        if (n == "3e9") {
            const std::vector<QPointF> clamped = {{0, 100000}, {0, 5}, {100000, 55}, {-100000, -100000}};
            EXPECT_EQ(clipOf(*main->control(QStringLiteral("light_a"), 1)), clamped);
        }
        if (n == "nan") {
            EXPECT_EQ(clipOf(*main->control(QStringLiteral("light_a"), 1)), defaultOn); // every point at x 0
        }
        EXPECT_LE(main->timeLine()->fontSize(), keystrel::skin::kMaxFontSize) << n;
    }
}

// The host owns one link per server, made before any view and kept across
// a reload of the main window: the house link is bound from the settings at
// every start-up (also when the panel starts in another section and the
// light section has not opened), and each view speaks through the link it
// was handed.
TEST_F(Shell, TheHostsLinksAreBoundAtEachStartUpAndHandedToTheViews)
{
    auto host = start("[Options]\nFullScreen=0\nStartSection=4\nHostName=10.1.2.3\nHostPort=8800\n"
                      "[Section1]\nEnabled=1\n[Section2]\nEnabled=1\n[Section4]\nEnabled=1\n");
    ASSERT_EQ(views(*host), "l--D");
    keystrel::servers::HouseLink *houseLink = host->houseLink();
    EXPECT_EQ(houseLink->transport(), house);
    EXPECT_EQ(houseLink->baseUrl(), QByteArray("http://10.1.2.3:8800/"));
    EXPECT_TRUE(house->sent().empty()); // the light section never opened: nothing asked yet
    host->navigate(Section::Media, Section::Music);
    auto *music = static_cast<MusicWindow *>(host->view(Section::Music));
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->musicChannel(), host->musicLink()->transport());

    // Another server in the settings, and the main window loaded again: the
    // same link, bound to the new one.
    keystrel::WriteSetting(dir.file("Keystrel.ini"), "Options", "HostName", "10.1.2.4");
    QPointer<MainWindow> first = host->mainWindow();
    host->reloadMainWindow();
    EXPECT_NE(host->mainWindow(), first.data());
    EXPECT_EQ(host->houseLink(), houseLink);
    EXPECT_EQ(houseLink->baseUrl(), QByteArray("http://10.1.2.4:8800/"));
}

// The state the panel tells the house has each server's health as its link
// has it, for the servers a loaded view speaks to, and a change of it is
// told at once.
TEST_F(Shell, ThePanelsServerHealthIsTheLinks)
{
    auto host = start(kAllEnabled);
    keystrel::kiosk::ScreenCare screen(std::chrono::milliseconds(0));
    ShellPanel panel(*host, screen);
    int changes = 0;
    panel.changed = [&] { ++changes; };
    using Health = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(panel.state().serverHealth, (Health{{"lights", true}}));
    house->setAnswering(false);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(panel.state().serverHealth, (Health{{"lights", false}}));
    host->navigate(Section::Light, Section::Music);
    EXPECT_EQ(panel.state().serverHealth, (Health{{"lights", false}, {"music", true}}));
}

} // namespace
