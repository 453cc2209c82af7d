// Screen care in an X server of the test's own (Xvfb): dark by a fake
// backlight folder, else by the server's DPMS where it offers the extension
// (Debian's Xvfb does not: then by the cover); the click that wakes it
// presses nothing and the level comes back.
#include "kiosk/display_power.h"
#include "kiosk/screen_care.h"
#include "support/drain_events.h"
#include "support/temp_dir.h"
#include "support/x11_test_main.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

using namespace keystrel;
using namespace keystrel::kiosk;
using namespace std::chrono_literals;

namespace {

TEST(ScreenCareX11, DarkByBacklightElseDpmsElseCover)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const bool dpms = DisplayPower::forThisDisplay() != nullptr;
    if (!dpms)
        std::cout << "[ NOTE     ] this X server offers no DPMS: the cover is checked in its place\n";
    for (const bool backlight : {true, false}) {
        SCOPED_TRACE(backlight ? "fake backlight" : "no backlight");
        test::TempDir dir;
        dir.write("panel/max_brightness", "100\n");
        dir.write("panel/brightness", "100\n");
        dir.write("panel/bl_power", "0\n");
        QWidget window;
        window.resize(200, 100);
        auto *button = new QPushButton(QStringLiteral("On"), &window);
        button->setGeometry(10, 10, 100, 50);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        int clicked = 0;
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicked; });

        ScreenCareSetup setup;
        setup.rules.brightness = 60;
        setup.rules.offAfter = 300ms;
        setup.rules.awakeWhilePlaying = true;
        setup.backlight = backlight ? "auto" : "none";
        setup.backlightFolder = dir.path().string();
        setup.logind = false;
        ScreenCare care(setup);
        ASSERT_TRUE(QTest::qWaitFor([&] { return care.blanked(); }, 10000));
        const auto power = [&] { return test::readFile(dir.file("panel/bl_power")); };
        if (backlight) {
            EXPECT_EQ(power(), "4\n");
        }
        EXPECT_EQ(care.covered(), !backlight && !dpms);
        QTest::mouseClick(button, Qt::LeftButton);
        care.setMusicPlaying(true); // stays awake however slow the machine
        EXPECT_FALSE(care.blanked());
        EXPECT_FALSE(care.covered());
        EXPECT_EQ(clicked, 0) << "the click that woke the screen pressed the button";
        if (backlight) {
            EXPECT_EQ(power(), "0\n");
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return !care.ramping() && test::readFile(dir.file("panel/brightness")) == "60\n"; }, 10000));
        }
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(clicked, 1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    return keystrel::test::runOnVirtualDisplay(argc, argv, "screen care X11 test");
}
