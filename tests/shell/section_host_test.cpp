// The shell on real (offscreen) views: start-up from the settings file,
// switching with timers, the clock lines and the exit.
#include "shell/section_host.h"
#include "shell/section_views.h"
#include "support/sample_time.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace keystrel::shell;
using keystrel::test::TempDir;

namespace {

const char *const kAllEnabled = "[Options]\nFullScreen=0\nStartSection=1\n"
                                "[Section1]\nEnabled=1\n[Section2]\nEnabled=1\n"
                                "[Section3]\nEnabled=True\n[Section4]\nEnabled=1\n";

class Shell : public ::testing::Test
{
protected:
    std::unique_ptr<SectionHost> start(const std::string &ini, bool writeIni = true)
    {
        if (writeIni)
            dir.write("Keystrel.ini", ini);
        auto host = std::make_unique<SectionHost>(SectionHost::Options{dir.path().string(), [this] { return clock; }, true});
        host->start();
        return host;
    }

    // Which views are loaded and which one shows: "L m w M" style, upper case when visible,
    // '-' when not loaded.
    static std::string views(const SectionHost &h)
    {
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
};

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
        EXPECT_EQ(mainTimers(*host), views(*host)[0] == 'L' && host->startSection() == 1) << c.value;
        if (std::string(c.value) == "0") {
            EXPECT_TRUE(host->mainWindow()->dateLine()->caption().isEmpty()); // frame only
        }
    }
}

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

TEST_F(Shell, EnabledValuesAsTheMainWindowReadsThem)
{
    auto host = start("[Options]\nFullScreen=0\n[Section2]\nEnabled=TRUE\n[Section3]\nEnabled=\n"
                      "[Section4]\nEnabled=yes\n");
    EXPECT_TRUE(host->sectionEnabled(Section::Music));
    EXPECT_FALSE(host->sectionEnabled(Section::Web));
    EXPECT_FALSE(host->sectionEnabled(Section::Media));
}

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
    EXPECT_EQ(views(*host), "----");
    QTRY_VERIFY_WITH_TIMEOUT(main.isNull() && web.isNull(), 2000);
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
    clock.tm_sec = 31;
    main->updateClock();
    EXPECT_EQ(main->timeLine()->caption(), QStringLiteral("09:07:31 PM"));
    clock.tm_mday = 6;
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
    SectionHost host({dir.path().string(), {}, true});
    std::vector<int> captured;
    host.captureSkin = [&](SectionView &, Section s) { captured.push_back(static_cast<int>(s)); };
    QSignalSpy finished(&host, &SectionHost::finished);
    host.start();
    EXPECT_EQ(captured, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(finished.wait(2000));
    EXPECT_EQ(views(host), "----");
}

} // namespace
