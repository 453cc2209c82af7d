// Volume: the two dialects' scales, the settings, mute and button steps, and
// where the bar's lines end.
#include "sections/music/music_volume.h"

#include <gtest/gtest.h>

namespace {

using namespace keystrel::music;

// A level of 0 to 100 is scaled to 0 to 255 and back, and an exact half goes to the even
// neighbour.
TEST(MusicVolume, ScalesBetweenDialectsHalvesToEven)
{
    // Level 10 is 25.5 and goes up to 26, but level 30 is 76.5 and goes down to 76; rounding
    // halves up would give 77.
    const std::pair<int, int> toPlayer[] = {{0, 0}, {1, 3}, {2, 5}, {10, 26}, {30, 76}, {50, 128}, {100, 255}};
    for (const auto &[level, player] : toPlayer)
        EXPECT_EQ(levelToPlayer(level), player) << level;
    // The way back loses detail: 127 is 49.8 and 128 is 50.2, so both give 50, and 1 falls to 0.
    const std::pair<int, int> toLevel[] = {{0, 0}, {1, 0}, {2, 1}, {128, 50}, {127, 50}, {255, 100}};
    for (const auto &[player, level] : toLevel)
        EXPECT_EQ(playerToLevel(player), level) << player;
}

// Levels are held to 0 to 100 in both dialects: -5 is sent as 0 and 120 as 100. Only the player's
// command carries the scaled number.
TEST(MusicVolume, CommandsInEachDialect)
{
    EXPECT_EQ(getVolumeCommand(VolumeDialect::Player), "winamp:getvolume");
    EXPECT_EQ(getVolumeCommand(VolumeDialect::Server), "cmd:getvolume");
    const std::tuple<VolumeDialect, int, std::string> cases[] = {
        {VolumeDialect::Player, 50, "winamp:setvolume:128"},
        {VolumeDialect::Player, -5, "winamp:setvolume:0"},
        {VolumeDialect::Player, 100, "winamp:setvolume:255"},
        {VolumeDialect::Server, 40, "cmd:setvolume:40"},
        {VolumeDialect::Server, 120, "cmd:setvolume:100"},
    };
    for (const auto &[dialect, level, command] : cases)
        EXPECT_EQ(setVolumeCommand(dialect, level), command);
}

// The range is checked on the level, after scaling. A player's 256 is 100.4, which rounds to 100
// and passes; 257 is 100.8, which rounds to 101 and gives none.
TEST(MusicVolume, RepliesOutsideTheLevelsGiveNone)
{
    const std::tuple<VolumeDialect, std::string, std::optional<int>> cases[] = {
        {VolumeDialect::Server, "40", 40},
        {VolumeDialect::Server, " 7 ", 7},
        {VolumeDialect::Server, "101", std::nullopt},
        {VolumeDialect::Server, "-1", std::nullopt},
        {VolumeDialect::Server, "abc", std::nullopt},
        {VolumeDialect::Server, "", std::nullopt},
        {VolumeDialect::Player, "128", 50},
        {VolumeDialect::Player, "256", 100},
        {VolumeDialect::Player, "257", std::nullopt},
        {VolumeDialect::Player, "none", std::nullopt},
    };
    for (const auto &[dialect, reply, level] : cases) {
        EXPECT_EQ(levelFromReply(reply, dialect), level) << reply;
        // The starting level needs a number in every case, so a reply that gives none starts at 0.
        EXPECT_EQ(startLevelFromReply(reply, dialect), level.value_or(0)) << reply;
    }
}

// A type that reads as 1, or does not read as a number, means the player; other numbers mean the
// server. "1.4" counts as 1.
TEST(MusicVolume, SettingsChooseDialectAndSpeed)
{
    const std::pair<std::string, VolumeDialect> types[] = {
        {"50", VolumeDialect::Server}, {"0", VolumeDialect::Server}, {"1", VolumeDialect::Player},
        {"1.4", VolumeDialect::Player}, {"abc", VolumeDialect::Player}, {"", VolumeDialect::Player},
    };
    for (const auto &[text, dialect] : types)
        EXPECT_EQ(volumeDialectOf(text), dialect) << text;
    // The speed is a whole number of at least 1, and anything else falls back to 50. "0.4" is
    // above zero but leaves no whole number, so it gives 50 as well.
    const std::pair<std::string, int> speeds[] = {
        {"50", 50}, {"20", 20}, {"12.5", 12}, {"abc", 50}, {"0", 50}, {"-10", 50}, {"0.4", 50},
    };
    for (const auto &[text, speed] : speeds)
        EXPECT_EQ(volumeSpeedOf(text), speed) << text;
}

TEST(MusicVolume, MuteKeepsTheLevelAndButtonsStartFromIt)
{
    VolumeState v{40, 40};
    v.toggleMute();
    EXPECT_EQ(v.level, 0);
    EXPECT_EQ(v.savedVolume, 40);
    v.toggleMute();
    EXPECT_EQ(v.level, 40);

    // Muted again, so that the press must start from the saved 40 and not from the 0 on show. It
    // gives 41 and saves that too.
    v.toggleMute();
    v.press(true);
    EXPECT_EQ(v.level, 41);
    EXPECT_EQ(v.savedVolume, 41);

    VolumeState low{1, 1};
    low.press(false);
    EXPECT_EQ(low.level, 0);
    // At the bottom a step down changes nothing and returns false.
    EXPECT_FALSE(low.step(false));
    EXPECT_EQ(low.level, 0);

    VolumeState high{99, 99};
    // The result tells whether there is further to go, not whether the level moved: this step goes
    // from 99 to 100 and still returns false.
    EXPECT_FALSE(high.step(true));
    EXPECT_EQ(high.level, 100);
    EXPECT_TRUE(high.step(false));
}

// The bar is three lines from the same start, for levels up to 33, 67 and 100, with ends one, two
// and three segment widths along. The line the level falls in ends in proportion, those below it
// are full, and those above are hidden with no end. Levels outside 0 to 100 count as the nearest
// bound.
TEST(MusicVolume, BarEndsAtTheSegmentBounds)
{
    const double x0 = 709, s = 37;
    const VolumeBarLine hidden{false, std::nullopt};
    auto shown = [](double x2) { return VolumeBarLine{true, x2}; };
    // Level 34 ends the middle line at 709 + 34/67 * 74, about 746.5, just past the low line's
    // 746. Level 68 ends the high line at about 784.5, just past 783.
    const std::pair<int, VolumeBar> cases[] = {
        {0, {hidden, hidden, hidden}},
        {-3, {hidden, hidden, hidden}},
        {1, {shown(x0 + 1.0 / 33 * s), hidden, hidden}},
        {33, {shown(x0 + s), hidden, hidden}},
        {34, {shown(x0 + s), shown(x0 + 34.0 / 67 * 2 * s), hidden}},
        {67, {shown(x0 + s), shown(x0 + 2 * s), hidden}},
        {68, {shown(x0 + s), shown(x0 + 2 * s), shown(x0 + 0.68 * 3 * s)}},
        {100, {shown(x0 + s), shown(x0 + 2 * s), shown(x0 + 3 * s)}},
        {130, {shown(x0 + s), shown(x0 + 2 * s), shown(x0 + 3 * s)}},
    };
    for (const auto &[level, bar] : cases) {
        const VolumeBar got = volumeBarFor(level, x0, s);
        // Goes through the three lines by pointer to member, so each gets the same checks.
        for (auto line : {&VolumeBar::low, &VolumeBar::middle, &VolumeBar::high}) {
            EXPECT_EQ((got.*line).visible, (bar.*line).visible) << level;
            // Must hold before the ends are compared, since reading an end that is not there is
            // undefined.
            ASSERT_EQ((got.*line).x2.has_value(), (bar.*line).x2.has_value()) << level;
            if ((bar.*line).x2) {
                EXPECT_NEAR(*(got.*line).x2, *(bar.*line).x2, 1e-9) << level;
            }
        }
    }
    EXPECT_DOUBLE_EQ(*volumeBarFor(100, 0, 50).high.x2, 150);
}

} // namespace
