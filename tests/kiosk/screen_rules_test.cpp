// The screen's rules as tables: when it dims and goes dark, which level holds
// at which hour (night windows across midnight included), music playing, and
// the reading of the keys.
#include "kiosk/screen_rules.h"

#include <gtest/gtest.h>
#include <map>

using namespace keystrel::kiosk;
using namespace std::chrono_literals;

namespace {

// Serves as an hour of the day and as a plain length of time: `at(10, 0)` in an expected
// `recheckIn` means ten hours from now, not ten o'clock.
Ms at(int hours, int minutes) { return std::chrono::hours(hours) + std::chrono::minutes(minutes); }

// The rule set the decision table starts from. The night level of 20 lies below the dim level of
// 30, so a case at night can tell whether dimming takes the lower of the two, and the night window
// crosses midnight. Changing a value here shifts the expected levels and rechecks in the table.
ScreenRules rules()
{
    ScreenRules r;
    r.brightness = 80;
    r.dimAfter = 2min;
    r.dimBrightness = 30;
    r.offAfter = 10min;
    r.night = NightWindow {at(22, 0), at(7, 0), 20};
    return r;
}

} // namespace

TEST(ScreenRules, StateLevelAndNextCheck)
{
    struct Case
    {
        const char *what;
        Ms since;
        Ms hour;
        bool playing;
        bool awakeWhilePlaying;
        // The last field, `recheckIn`, is the time until the answer can next change by itself, and
        // `std::nullopt` when only a touch or the music can change it.
        ScreenDecision expected;
    };
    // The recheck is the nearer of the next idle limit and the next edge of the night. Idle for 3
    // minutes at 23:00, dark is 10 - 3 = 7 minutes away; at 6:58 the night's end comes first, in 2
    // minutes. Where music holds off the dark, only the night edge is left: from 12:00 to 22:00 is
    // 10 hours. A screen already dark has no recheck, though a night edge still lies ahead.
    const Case cases[] = {
        {"just touched, day", 0ms, at(12, 0), false, false, {ScreenState::On, 80, 2min}},
        {"before dim", 119s, at(12, 0), false, false, {ScreenState::On, 80, 1s}},
        {"dim", 2min, at(12, 0), false, false, {ScreenState::Dim, 30, 8min}},
        {"off", 10min, at(12, 0), false, false, {ScreenState::Off, 0, std::nullopt}},
        {"long off", 1000min, at(12, 0), false, false, {ScreenState::Off, 0, std::nullopt}},
        {"night start is night", 0ms, at(22, 0), false, false, {ScreenState::On, 20, 2min}},
        {"just before night: checks at its start", 0ms, at(21, 59), false, false, {ScreenState::On, 80, 1min}},
        {"after midnight still night", 0ms, at(3, 0), false, false, {ScreenState::On, 20, 2min}},
        {"night end is day", 0ms, at(7, 0), false, false, {ScreenState::On, 80, 2min}},
        {"dim at night: never above the night level", 3min, at(23, 0), false, false,
         {ScreenState::Dim, 20, 7min}},
        {"dim just before night's end: checks at the end", 3min, at(6, 58), false, false,
         {ScreenState::Dim, 20, 2min}},
        {"playing, not kept awake", 10min, at(12, 0), true, false, {ScreenState::Off, 0, std::nullopt}},
        {"playing keeps it awake, dimmed", 10min, at(12, 0), true, true, {ScreenState::Dim, 30, at(10, 0)}},
        {"playing at night: dimmed to the night level", 60min, at(1, 0), true, true,
         {ScreenState::Dim, 20, at(6, 0)}},
        {"awake while playing, but silence", 10min, at(12, 0), false, true, {ScreenState::Off, 0, std::nullopt}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so one row's `awakeWhilePlaying` does not reach the next.
        ScreenRules r = rules();
        r.awakeWhilePlaying = c.awakeWhilePlaying;
        const ScreenDecision d = decideScreen(r, c.since, c.hour, c.playing);
        EXPECT_EQ(static_cast<int>(d.state), static_cast<int>(c.expected.state));
        EXPECT_EQ(d.percent, c.expected.percent);
        EXPECT_EQ(d.recheckIn, c.expected.recheckIn);
    }
}

TEST(ScreenRules, WithoutTimingsOnlyTheNightChangesIt)
{
    ScreenRules r;
    // Default rules neither dim nor go dark, even after 1000 idle minutes, and without a night
    // there is nothing to recheck.
    EXPECT_EQ(decideScreen(r, 1000min, at(12, 0), false), (ScreenDecision {ScreenState::On, 100, std::nullopt}));
    r.night = NightWindow {at(1, 30), at(5, 0), 10};
    // The next edge may lie past midnight: from 12:00 to 1:30 is 13.5 hours. Inside the window the
    // recheck is its end, from 2:00 to 5:00.
    EXPECT_EQ(decideScreen(r, 1000min, at(12, 0), false), (ScreenDecision {ScreenState::On, 100, at(13, 30)}));
    EXPECT_EQ(decideScreen(r, 1000min, at(2, 0), false), (ScreenDecision {ScreenState::On, 10, at(3, 0)}));
    // Off only: the dim level never shows.
    r.offAfter = 1min;
    // The limit is inclusive: a second short of it the screen is still on, at exactly one minute
    // it is off.
    EXPECT_EQ(decideScreen(r, 59s, at(12, 0), false).state, ScreenState::On);
    EXPECT_EQ(decideScreen(r, 1min, at(12, 0), false).state, ScreenState::Off);
}

TEST(ScreenRules, NightWindows)
{
    struct Case
    {
        Ms start, end, hour;
        bool night;
    };
    // The start belongs to the night and the end does not. A start later than the end wraps over
    // midnight, so 22:00 to 7:00 holds 0:00 and 6:59; equal ends make an empty window, not a whole
    // day.
    const Case cases[] = {
        {at(22, 0), at(7, 0), at(21, 59), false}, {at(22, 0), at(7, 0), at(22, 0), true},
        {at(22, 0), at(7, 0), at(0, 0), true},    {at(22, 0), at(7, 0), at(6, 59), true},
        {at(22, 0), at(7, 0), at(7, 0), false},   {at(1, 0), at(5, 0), at(0, 59), false},
        {at(1, 0), at(5, 0), at(1, 0), true},     {at(1, 0), at(5, 0), at(5, 0), false},
        {at(0, 0), at(6, 0), at(23, 59), false},  {at(0, 0), at(6, 0), at(0, 0), true},
        {at(3, 0), at(3, 0), at(3, 0), false},
    };
    // The extra parentheses around the braced window keep the macro from splitting its arguments
    // at the commas.
    for (const Case &c : cases)
        EXPECT_EQ((NightWindow {c.start, c.end, 10}.contains(c.hour)), c.night)
            << c.start.count() << ' ' << c.end.count() << ' ' << c.hour.count();
}

TEST(ScreenRules, ReadingTheKeys)
{
    struct Case
    {
        std::map<std::string, std::string> ini;
        int brightness, dimBrightness;
        Ms dimAfter, offAfter;
        std::optional<NightWindow> night;
        bool awakeWhilePlaying;
    };
    const auto night = [](Ms s, Ms e, int p) { return std::optional<NightWindow>(NightWindow {s, e, p}); };
    // A bad value costs only its own key: brightness 0, dim level 101, minutes "x" and "-1" each
    // fall back to their default. A night with equal ends is dropped, one without a level gets 50,
    // and "True" counts as on while "yes" does not.
    const Case cases[] = {
        {{}, 100, 30, 0ms, 0ms, std::nullopt, false},
        {{{"Brightness", "70"}, {"DimMinutes", "3"}, {"DimBrightness", "10"}, {"IdleMinutes", "15"},
          {"NightStart", "22:30"}, {"NightEnd", "6:00"}, {"NightBrightness", "5"}, {"AwakeWhilePlaying", "1"}},
         70, 10, 3min, 15min, night(at(22, 30), at(6, 0), 5), true},
        // Values out of range or not numbers give the defaults; no night
        // without both ends.
        {{{"Brightness", "0"}, {"DimBrightness", "101"}, {"DimMinutes", "x"}, {"IdleMinutes", "-1"},
          {"NightStart", "22:00"}, {"AwakeWhilePlaying", "yes"}},
         100, 30, 0ms, 0ms, std::nullopt, false},
        {{{"NightStart", "22:00"}, {"NightEnd", "22:00"}}, 100, 30, 0ms, 0ms, std::nullopt, false},
        {{{"NightStart", "21:00"}, {"NightEnd", "07:00"}, {"AwakeWhilePlaying", "True"}}, 100, 30, 0ms, 0ms,
         night(at(21, 0), at(7, 0), 50), true},
    };
    for (const Case &c : cases) {
        // An absent key hands back the default text the reader itself passed in, so the empty map
        // in the first row checks the reader's own defaults.
        const ScreenRules r = readScreenRules([&](const char *key, const char *def) {
            const auto found = c.ini.find(key);
            return found == c.ini.end() ? std::string(def) : found->second;
        });
        EXPECT_EQ(r.brightness, c.brightness);
        EXPECT_EQ(r.dimBrightness, c.dimBrightness);
        EXPECT_EQ(r.dimAfter, c.dimAfter);
        EXPECT_EQ(r.offAfter, c.offAfter);
        EXPECT_EQ(r.night.has_value(), c.night.has_value());
        // The check above does not stop the test on a mismatch, so both must hold a value before
        // either is dereferenced.
        if (r.night && c.night) {
            EXPECT_EQ(r.night->start, c.night->start);
            EXPECT_EQ(r.night->end, c.night->end);
            EXPECT_EQ(r.night->percent, c.night->percent);
        }
        EXPECT_EQ(r.awakeWhilePlaying, c.awakeWhilePlaying);
    }
    // Outer spaces and a one-digit hour are accepted, but minutes need two digits: "7:+5" has two
    // characters after the colon and is still refused for its sign.
    const std::pair<const char *, std::optional<Ms>> times[] = {
        {"0:00", 0ms},         {"23:59", at(23, 59)}, {" 7:05 ", at(7, 5)}, {"24:00", std::nullopt},
        {"7:60", std::nullopt}, {"7:5", std::nullopt}, {"-1:00", std::nullopt}, {"7:+5", std::nullopt},
        {"700", std::nullopt},  {"", std::nullopt},    {"123:00", std::nullopt},
    };
    for (const auto &[text, value] : times)
        EXPECT_EQ(timeOfDayFromSetting(text), value) << text;
}

TEST(ScreenRules, DeviceValuesAndRamp)
{
    EXPECT_EQ(rawFromPercent(100, 255), 255);
    // Half of 255 is 127.5, rounded up to 128.
    EXPECT_EQ(rawFromPercent(50, 255), 128);
    // One percent of 31 is 0.31, which plain rounding would turn into 0; only 0 percent, or a
    // device whose maximum is 0, gives 0.
    EXPECT_EQ(rawFromPercent(1, 31), 1); // a dim panel is never dark
    EXPECT_EQ(rawFromPercent(1, 7), 1);
    EXPECT_EQ(rawFromPercent(0, 255), 0);
    EXPECT_EQ(rawFromPercent(30, 0), 0);
    EXPECT_EQ(rampValue(200, 50, 0, 12), 200);
    // Halfway through 12 steps: 200 + (50 - 200) * 6 / 12 = 125. Step 13 of 12, below, stays at
    // the end level.
    EXPECT_EQ(rampValue(200, 50, 6, 12), 125);
    EXPECT_EQ(rampValue(200, 50, 12, 12), 50);
    EXPECT_EQ(rampValue(10, 20, 13, 12), 20);
    // A rising ramp may repeat a value but never step back, and must land exactly on 255 although
    // 255 does not divide evenly by 12.
    int last = 0;
    for (int step = 1; step <= 12; ++step) {
        const int v = rampValue(0, 255, step, 12);
        EXPECT_GE(v, last);
        last = v;
    }
    EXPECT_EQ(last, 255);
}
