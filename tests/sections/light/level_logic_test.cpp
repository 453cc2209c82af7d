// The level panel's rules: bar positions to values, texts, what the poll
// asks, and when the panel closes by itself.
#include "sections/light/level_logic.h"

#include <gtest/gtest.h>

using namespace keystrel::light;
using keystrel::protocol::LightCaps;
using Ms = LevelPanelLogic::Ms;

TEST(LevelLogic, BarPositionsGiveValuesWithinTheirRanges)
{
    struct Case
    {
        double x, width;
        int level, kelvin; // kelvin within 2200..6500
    };
    for (const Case &c : std::initializer_list<Case> {
             { 0, 500, 0, 2200 },
             { 250, 500, 50, 4350 },
             { 500, 500, 100, 6500 },
             { -40, 500, 0, 2200 },   // left of the bar
             { 900, 500, 100, 6500 }, // right of it
             { 4.9, 500, 1, 2250 },   // 2242 to the nearest step
             { 2.4, 500, 0, 2200 },
             { 100, 0, 0, 2200 }, // a bar of no width
         }) {
        EXPECT_EQ(levelAt(c.x, c.width), c.level) << c.x << " of " << c.width;
        EXPECT_EQ(kelvinAt(c.x, c.width, 2200, 6500), c.kelvin) << c.x << " of " << c.width;
    }
    // An uneven range: the steps never leave it.
    EXPECT_EQ(kelvinAt(500, 500, 2203, 6498), 6498);
    EXPECT_EQ(kelvinAt(0, 500, 2203, 6498), 2203);
    EXPECT_EQ(kelvinAt(250, 500, 3000, 3000), 3000);
    EXPECT_DOUBLE_EQ(barFraction(4350, 2200, 6500), 0.5);
    EXPECT_DOUBLE_EQ(barFraction(9000, 2200, 6500), 1.0);
    EXPECT_DOUBLE_EQ(barFraction(10, 5, 5), 0.0);
}

TEST(LevelLogic, TextsSayUnknownWithoutAValue)
{
    EXPECT_EQ(levelText(45), "45%");
    EXPECT_EQ(levelText(std::nullopt), "unknown");
    EXPECT_EQ(kelvinText(2700), "2700 K");
    EXPECT_EQ(kelvinText(std::nullopt), "unknown");
}

TEST(LevelLogic, TheStatusPictureCarriesOnlyADimmedLevel)
{
    struct Case
    {
        bool on;
        std::optional<int> level;
        bool shown;
    };
    for (const Case &c : std::initializer_list<Case> {
             { true, 45, true },
             { true, 1, true },
             { true, 99, true },
             { true, 100, false }, // full: simply on
             { true, 0, false },
             { true, std::nullopt, false },
             { false, 45, false }, // a level heard before the light went off
         })
        EXPECT_EQ(showsLevel(c.on, c.level), c.shown) << c.on << " " << c.level.value_or(-1);
}

TEST(LevelLogic, OpensOnlyForADeviceWithALevel)
{
    EXPECT_TRUE(LevelPanelLogic::opensFor({ .level = true }));
    EXPECT_TRUE(LevelPanelLogic::opensFor({ .level = true, .colortemp = true, .minKelvin = 2200, .maxKelvin = 6500 }));
    EXPECT_FALSE(LevelPanelLogic::opensFor({ .colortemp = true, .minKelvin = 2200, .maxKelvin = 6500 }));
    EXPECT_FALSE(LevelPanelLogic::opensFor({}));
}

TEST(LevelLogic, ThePollAsksOnlyOfTheOpenDevice)
{
    LevelPanelLogic logic;
    EXPECT_TRUE(logic.pollQueries().empty()); // none open: no load at all
    logic.open(4, "A4o", LightCaps { .level = true }, Ms(0));
    EXPECT_EQ(logic.pollQueries(), (std::vector<std::string> { "keystrel:level:A4o" }));
    logic.open(1, "A1o", LightCaps { .level = true, .colortemp = true, .minKelvin = 2200, .maxKelvin = 6500 }, Ms(0));
    EXPECT_EQ(logic.pollQueries(), (std::vector<std::string> { "keystrel:level:A1o", "keystrel:colortemp:A1o" }));
    EXPECT_EQ(logic.button(), 1);
    logic.close();
    EXPECT_FALSE(logic.isOpen());
    EXPECT_TRUE(logic.pollQueries().empty());
}

TEST(LevelLogic, ClosesAMinuteAfterTheLastTouch)
{
    struct Case
    {
        Ms touch, tick;
        bool closes;
    };
    for (const Case &c : std::initializer_list<Case> {
             { Ms(0), Ms(59999), false },
             { Ms(0), Ms(60000), true },
             { Ms(30000), Ms(60000), false }, // a touch starts the minute again
             { Ms(30000), Ms(90000), true },
         }) {
        LevelPanelLogic logic;
        logic.open(1, "A1o", LightCaps { .level = true }, Ms(0));
        logic.touched(c.touch);
        EXPECT_EQ(logic.closeDue(c.tick), c.closes) << c.touch.count() << " " << c.tick.count();
        EXPECT_EQ(logic.isOpen(), !c.closes);
    }
    LevelPanelLogic closed;
    EXPECT_FALSE(closed.closeDue(Ms(1000000))); // nothing open, nothing to close
}
