// Screen care on a fake backlight folder (KEYSTREL_BACKLIGHT_DIR's kind):
// the level ramps, dims, goes dark by bl_power or brightness 0, and the touch
// that wakes it presses nothing and brings back the level that holds then; a
// device that cannot be written is said once and the cover takes over.
#include "kiosk/screen_care.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QPointingDevice>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <set>

using namespace keystrel;
using namespace keystrel::kiosk;
using namespace std::chrono_literals;

namespace {

constexpr int kWait = 10000;

class ScreenCareTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir.write("panel/max_brightness", "200\n");
        dir.write("panel/brightness", "200\n");
        dir.write("panel/bl_power", "0\n");
        window.resize(200, 100);
        button = new QPushButton(QStringLiteral("On"), &window);
        button->setGeometry(10, 10, 100, 50);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    ScreenCareSetup setup(ScreenRules rules)
    {
        ScreenCareSetup s;
        s.rules = rules;
        s.backlightFolder = dir.path().string();
        s.displayPower = false;
        s.logind = false;
        s.timeOfDay = [this] { return timeOfDay; };
        return s;
    }

    std::string value(const char *file) const
    {
        std::string text = test::readFile(dir.file(std::string("panel/") + file));
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    bool settled(ScreenCare &care, const char *brightness) const
    {
        return !care.ramping() && value("brightness") == brightness;
    }

    void tap()
    {
        const QPoint at = button->geometry().center();
        QTest::touchEvent(&window, touch.get()).press(0, at, &window);
        QTest::touchEvent(&window, touch.get()).release(0, at, &window);
    }

    test::TempDir dir;
    QWidget window;
    QPushButton *button = nullptr;
    const std::unique_ptr<QPointingDevice> touch { QTest::createTouchDevice() };
    Ms timeOfDay = 12h;
};

} // namespace

TEST_F(ScreenCareTest, DimsByRampAndTheWakingTouchPressesNothing)
{
    ScreenRules rules;
    rules.brightness = 80;
    // Long enough that the wake's ramp ends well before the next dim, however
    // slow the machine.
    rules.dimAfter = 1500ms;
    rules.dimBrightness = 30;
    int clicked = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicked; });

    ScreenCare care(setup(rules));
    EXPECT_EQ(care.backlightName(), "panel");
    // To the awake level, then to dim, in steps and never past the levels
    // (a loaded machine may dim before the first ramp is over).
    std::set<int> seen;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        seen.insert(std::stoi(value("brightness")));
        return care.state() == ScreenState::Dim && settled(care, "60");
    }, kWait)) << value("brightness");
    EXPECT_GE(seen.size(), 3u) << "the level jumped instead of ramping";
    EXPECT_EQ(*seen.begin(), 60);
    EXPECT_LE(*seen.rbegin(), 200);
    EXPECT_EQ(value("bl_power"), "0");
    EXPECT_FALSE(care.covered());

    tap();
    EXPECT_EQ(care.state(), ScreenState::On);
    EXPECT_EQ(care.percent(), 80) << "the wake did not bring back the level that holds";
    EXPECT_EQ(clicked, 0) << "the touch that woke the screen pressed the button";
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(care, "160"); }, kWait)) << value("brightness");
    tap();
    EXPECT_EQ(clicked, 1);
}

// Dark by bl_power where the device has it, else by brightness 0; the wake
// at night comes back at the night level, the one that holds then.
TEST_F(ScreenCareTest, DarkAndAWakeAtNight)
{
    for (const bool hasPower : {true, false}) {
        SCOPED_TRACE(hasPower ? "bl_power" : "brightness 0");
        if (!hasPower)
            std::filesystem::remove(dir.file("panel/bl_power"));
        dir.write("panel/brightness", "200\n");
        timeOfDay = 12h;
        ScreenRules rules;
        rules.brightness = 80;
        rules.offAfter = 300ms;
        rules.night = NightWindow {22h, 7h, 10};
        // Playing keeps it awake after the wake, however slow the machine.
        rules.awakeWhilePlaying = true;
        int clicked = 0;
        const auto connection = QObject::connect(button, &QPushButton::clicked, [&] { ++clicked; });

        ScreenCare care(setup(rules));
        ASSERT_TRUE(QTest::qWaitFor([&] { return care.blanked(); }, kWait));
        EXPECT_FALSE(care.covered());
        if (hasPower) {
            EXPECT_EQ(value("bl_power"), "4");
            EXPECT_NE(value("brightness"), "0");
        } else {
            EXPECT_EQ(value("brightness"), "0");
        }

        timeOfDay = 23h;
        tap();
        care.setMusicPlaying(true);
        EXPECT_FALSE(care.blanked());
        EXPECT_EQ(clicked, 0);
        if (hasPower) {
            EXPECT_EQ(value("bl_power"), "0");
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return settled(care, "20"); }, kWait)) << value("brightness");
        QObject::disconnect(connection);
    }
}

// While music plays it dims but never goes dark; once it stops, dark at once.
TEST_F(ScreenCareTest, AwakeWhilePlaying)
{
    ScreenRules rules;
    rules.dimAfter = 100ms;
    rules.offAfter = 300ms;
    rules.awakeWhilePlaying = true;
    ScreenCare care(setup(rules));
    care.setMusicPlaying(true);
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return since.elapsed() > 900; }, kWait));
    EXPECT_EQ(care.state(), ScreenState::Dim);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(care, "60"); }, kWait)) << value("brightness");
    care.setMusicPlaying(false);
    EXPECT_TRUE(care.blanked());
    EXPECT_EQ(value("bl_power"), "4");
}

// A device the panel cannot write: said once in the log, and the screen goes
// dark under the cover instead; the wake still presses nothing.
TEST_F(ScreenCareTest, AFailingWriteFallsBackToTheCover)
{
    std::filesystem::remove(dir.file("panel/brightness"));
    std::filesystem::remove(dir.file("panel/bl_power"));
    std::filesystem::create_directory(dir.file("panel/brightness"));
    std::filesystem::create_directory(dir.file("panel/bl_power"));
    ScreenRules rules;
    rules.brightness = 50;
    rules.offAfter = 200ms;
    int clicked = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicked; });

    testing::internal::CaptureStderr();
    {
        ScreenCare care(setup(rules));
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return care.blanked(); }, kWait));
            EXPECT_TRUE(care.covered());
            EXPECT_EQ(care.backlightName(), "");
            tap();
            EXPECT_FALSE(care.blanked());
            EXPECT_FALSE(care.covered());
        }
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(clicked, 0);
    const auto first = log.find("the backlight cannot be set");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("the backlight cannot be set", first + 1), std::string::npos) << log;
}

TEST(ScreenCareBacklight, FindingTheDevice)
{
    test::TempDir dir;
    dir.write("b-second/max_brightness", "10\n");
    dir.write("a-first/max_brightness", "255\n");
    dir.write("broken/brightness", "3\n");
    const std::string folder = dir.path().string();
    struct Case
    {
        const char *setting;
        const char *found; // empty: none
        bool noted;
    };
    const Case cases[] = {
        {"auto", "a-first", false}, {"", "a-first", false},      {"b-second", "b-second", false},
        {"none", "", false},        {"missing", "", true},        {"broken", "", true},
        {"../etc", "", true},
    };
    for (const Case &c : cases) {
        std::string note;
        const auto b = Backlight::find(c.setting, folder, note);
        EXPECT_EQ(b ? b->name() : std::string(), c.found) << c.setting;
        EXPECT_EQ(!note.empty(), c.noted) << c.setting << ": " << note;
    }
    std::string note;
    EXPECT_FALSE(Backlight::find("auto", dir.file("nothing-here"), note));
    EXPECT_TRUE(note.empty());
}
