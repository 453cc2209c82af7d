// The now playing view's rules: its own opening and closing, the position
// bar's seek mapping, the large lines and which cover reply is kept.
#include "sections/music/now_playing_logic.h"

#include <gtest/gtest.h>

#include <limits>

using namespace keystrel::music;
using Ms = NowPlayingTimes::Ms;
using Due = NowPlayingTimes::Due;

TEST(NowPlayingMinutes, WholeMinutesUpToAWeekElseOff)
{
    const struct
    {
        const char *text;
        int minutes;
    } cases[] = { { "5", 5 }, { " 10\t", 10 }, { "10080", 10080 }, { "10081", 0 }, { "0", 0 }, { "-3", 0 },
        { "2.5", 0 }, { "abc", 0 }, { "", 0 }, { "7x", 0 }, { "99999999999", 0 } };
    for (const auto &c : cases)
        EXPECT_EQ(minutesFromSetting(c.text), c.minutes) << c.text;
}

TEST(NowPlayingTimes, ClosesAfterItsMinutesWithoutATouch)
{
    NowPlayingTimes t(Ms(1000), Ms(0));
    t.opened(Ms(100), false);
    EXPECT_EQ(t.due(Ms(1099), true, true, true), Due::Nothing);
    EXPECT_EQ(t.untilNext(Ms(600), true, true, true), Ms(500));
    t.touched(Ms(900)); // a touch starts the wait again
    EXPECT_EQ(t.due(Ms(1100), true, true, true), Due::Nothing);
    EXPECT_EQ(t.due(Ms(1900), true, true, true), Due::Close);
    EXPECT_EQ(t.untilNext(Ms(2500), true, true, true), Ms(0));
    // Without minutes it stays.
    NowPlayingTimes stays(Ms(0), Ms(0));
    stays.opened(Ms(0), false);
    EXPECT_EQ(stays.due(Ms(1'000'000), true, true, true), Due::Nothing);
    EXPECT_FALSE(stays.untilNext(Ms(5), true, true, true));
}

TEST(NowPlayingTimes, OpensWhenIdleOnlyWhileTheSectionShowsAndMusicPlays)
{
    const struct
    {
        bool shown, playing;
        Due due;
    } cases[] = { { true, true, Due::Open }, { false, true, Due::Nothing }, { true, false, Due::Nothing } };
    for (const auto &c : cases) {
        NowPlayingTimes t(Ms(0), Ms(500));
        t.touched(Ms(1000));
        EXPECT_EQ(t.due(Ms(1499), false, c.shown, c.playing), Due::Nothing);
        EXPECT_EQ(t.due(Ms(1500), false, c.shown, c.playing), c.due) << c.shown << c.playing;
        EXPECT_EQ(t.untilNext(Ms(1200), false, c.shown, c.playing).has_value(), c.due == Due::Open);
    }
    NowPlayingTimes never(Ms(0), Ms(0));
    EXPECT_EQ(never.due(Ms(1'000'000), false, true, true), Due::Nothing);
}

TEST(NowPlayingTimes, OpenedByIdlenessStaysUntilATouchAndAClosingStartsTheIdleWaitAgain)
{
    NowPlayingTimes t(Ms(200), Ms(500));
    t.touched(Ms(0));
    ASSERT_EQ(t.due(Ms(500), false, true, true), Due::Open);
    t.opened(Ms(500), true);
    EXPECT_TRUE(t.heldByIdleness());
    // Its close minutes do not close what idleness opened.
    EXPECT_EQ(t.due(Ms(10'000), true, true, true), Due::Nothing);
    // A touch makes it an ordinary open view again.
    t.touched(Ms(10'000));
    EXPECT_EQ(t.due(Ms(10'199), true, true, true), Due::Nothing);
    EXPECT_EQ(t.due(Ms(10'200), true, true, true), Due::Close);
    t.closed(Ms(10'200));
    // Closed by its timer, it is not opened again before a whole idle wait.
    EXPECT_EQ(t.due(Ms(10'699), false, true, true), Due::Nothing);
    EXPECT_EQ(t.due(Ms(10'700), false, true, true), Due::Open);
}

TEST(NowPlayingSeek, FingerOnTheBarToWholeSecondsOfTheSong)
{
    const struct
    {
        double fraction;
        int length, second;
    } cases[] = { { 0.0, 200, 0 }, { 0.5, 200, 100 }, { 1.0, 200, 200 }, { 0.2525, 200, 51 },
        { 0.2475, 200, 50 }, { -0.3, 200, 0 }, { 1.7, 200, 200 }, { 0.5, 0, 0 }, { 0.5, -5, 0 },
        { 0.999, 3, 3 }, { std::numeric_limits<double>::quiet_NaN(), 200, 0 } };
    for (const auto &c : cases)
        EXPECT_EQ(seekSecondAt(c.fraction, c.length), c.second) << c.fraction << " of " << c.length;

    const struct
    {
        int position, length;
        double fraction;
    } bars[] = { { 0, 200, 0 }, { 50, 200, 0.25 }, { 200, 200, 1 }, { 250, 200, 1 }, { -4, 200, 0 },
        { 10, 0, 0 } };
    for (const auto &b : bars)
        EXPECT_DOUBLE_EQ(barFraction(b.position, b.length), b.fraction) << b.position << " of " << b.length;
}

TEST(NowPlayingLines, TitleAndArtistFromTheListTitle)
{
    const struct
    {
        const char *title;
        NowPlayingLines lines;
    } cases[] = { { "Band X - Song Y", { "Song Y", "Band X" } }, { "Unknown-Intro", { "Intro", "" } },
        { "A - B - C", { "B - C", "A" } }, { "Solo -", { "Solo", "" } }, { "Plain", { "Plain", "" } },
        { "", { "", "" } } };
    for (const auto &c : cases)
        EXPECT_EQ(nowPlayingLines(c.title), c.lines) << c.title;
}

TEST(NowPlayingCover, ASongChangeFetchesAndALateReplyIsDropped)
{
    CoverSlot slot;
    EXPECT_TRUE(slot.show(1, 4, true));
    EXPECT_FALSE(slot.show(1, 4, true)); // the same song: its cover is on screen or on its way
    EXPECT_TRUE(slot.accepts(1, 4));
    EXPECT_TRUE(slot.show(1, 5, true));
    EXPECT_FALSE(slot.accepts(1, 4)); // the old song's reply comes late
    EXPECT_TRUE(slot.accepts(1, 5));
    EXPECT_TRUE(slot.show(2, 5, true)); // another server: the same number is another song
    EXPECT_FALSE(slot.accepts(1, 5));
    EXPECT_FALSE(slot.show(2, 6, false)); // a server without covers fetches nothing
    EXPECT_FALSE(slot.show(2, -1, true)); // nothing plays
    EXPECT_FALSE(slot.accepts(2, -1));
    slot.reset();
    EXPECT_TRUE(slot.show(2, 6, true));
}
