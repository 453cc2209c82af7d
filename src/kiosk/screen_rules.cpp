// The screen's rules: reading the keys, and the decision for a moment.
#include "kiosk/screen_rules.h"

#include "common/blanks.h"
#include "common/settings_keys.h"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace keystrel::kiosk {

namespace {

// Turns setting texts into ScreenRules and works out, for one moment, the screen's state, its
// level and when to ask again. readScreenRules sends the texts through small parsers that return
// nothing, or zero time, on bad input, and fills in the fallback. decideScreen keeps no state: it
// tests off first, then dim, then awake, and collects the soonest time at which its answer could
// change. rawFromPercent and rampValue then turn a percent into device values.
constexpr Ms kDay = std::chrono::hours(24);

std::string_view trimmed(const std::string &text)
{
    return trimBlanks(text, kSettingBlanks);
}

// from_chars ignores the locale and takes a minus but no plus or leading blank. "5x" fails because
// p stops short of the end, and an overflow sets ec. Negative numbers do pass, so callers check
// the range.
std::optional<long long> wholeNumber(std::string_view text)
{
    long long value = 0;
    const char *end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || p != end)
        return std::nullopt;
    return value;
}

// Time from `now` until the day next reaches `at`, above 0.
Ms untilNext(Ms at, Ms now)
{
    // The remainder keeps the sign of the dividend, hence the second round. From 22:00 to 06:00:
    // -16 h, plus 24 h gives 8 h. An edge that is right now counts as a full day away, so a
    // recheck is not due at once.
    const Ms d = ((at - now) % kDay + kDay) % kDay;
    return d.count() == 0 ? kDay : d;
}

void keepSooner(std::optional<Ms> &soonest, Ms candidate)
{
    if (!soonest || candidate < *soonest)
        soonest = candidate;
}

} // namespace

bool NightWindow::contains(Ms timeOfDay) const
{
    if (start == end)
        return false;
    if (start < end)
        return timeOfDay >= start && timeOfDay < end;
    // Across midnight either half will do: for 22:00 to 06:00, 23:00 passes the first test and
    // 05:59 the second, while 06:00 fails both.
    return timeOfDay >= start || timeOfDay < end;
}

int awakePercent(const ScreenRules &rules, Ms timeOfDay)
{
    return rules.night && rules.night->contains(timeOfDay) ? rules.night->percent : rules.brightness;
}

ScreenDecision decideScreen(const ScreenRules &rules, Ms sinceTouch, Ms timeOfDay, bool musicPlaying)
{
    const bool maySleep = rules.offAfter.count() > 0 && !(rules.awakeWhilePlaying && musicPlaying);
    // Tested before dim, so an offAfter no longer than dimAfter skips dimming. There is no
    // recheck, as the hour cannot light a dark screen.
    if (maySleep && sinceTouch >= rules.offAfter)
        return {ScreenState::Off, 0, std::nullopt};
    ScreenDecision d;
    const int awake = awakePercent(rules, timeOfDay);
    if (rules.dimAfter.count() > 0 && sinceTouch >= rules.dimAfter) {
        d.state = ScreenState::Dim;
        // With a dim level of 30 and a night level of 10, dimming keeps 10 and does not brighten
        // the room.
        d.percent = std::min(rules.dimBrightness, awake);
    } else {
        d.percent = awake;
        if (rules.dimAfter.count() > 0)
            keepSooner(d.recheckIn, rules.dimAfter - sinceTouch);
    }
    // Dim after 5 minutes and off after 15, touched 2 minutes ago: 3 and 13 minutes are offered
    // and 3 is kept.
    if (maySleep)
        keepSooner(d.recheckIn, rules.offAfter - sinceTouch);
    if (rules.night && rules.night->start != rules.night->end) {
        keepSooner(d.recheckIn, untilNext(rules.night->start, timeOfDay));
        keepSooner(d.recheckIn, untilNext(rules.night->end, timeOfDay));
    }
    return d;
}

std::optional<int> percentFromSetting(const std::string &text)
{
    const auto value = wholeNumber(trimmed(text));
    if (!value || *value < 1 || *value > 100)
        return std::nullopt;
    return static_cast<int>(*value);
}

Ms minutesFromSetting(const std::string &text)
{
    const auto value = wholeNumber(trimmed(text));
    // Zero time, returned for bad values, is what the rules read as never.
    if (!value || *value <= 0 || *value > 7 * 24 * 60)
        return {};
    return std::chrono::minutes(*value);
}

std::optional<Ms> timeOfDayFromSetting(const std::string &text)
{
    const std::string_view t = trimmed(text);
    const auto colon = t.find(':');
    // One or two characters before the colon and exactly two after it: "7:05" passes, "7:5" does
    // not.
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || t.size() - colon != 3)
        return std::nullopt;
    const auto hours = wholeNumber(t.substr(0, colon));
    const auto minutes = wholeNumber(t.substr(colon + 1));
    // The signs are tested apart because wholeNumber reads "-0" as 0, which would let "-0:30"
    // through the range checks.
    if (!hours || !minutes || *hours < 0 || *hours > 23 || *minutes < 0 || *minutes > 59
        || t[colon + 1] == '-' || t[colon + 1] == '+' || t[0] == '-' || t[0] == '+')
        return std::nullopt;
    return std::chrono::hours(*hours) + std::chrono::minutes(*minutes);
}

ScreenRules readScreenRules(const std::function<std::string(const char *key, const char *def)> &read)
{
    namespace O = keys::options;
    ScreenRules r;
    // A value that is no level counts as the default level.
    r.brightness = percentFromSetting(read(O::kBrightness, O::kBrightnessDefault)).value_or(100);
    r.dimAfter = minutesFromSetting(read(O::kDimMinutes, O::kDimMinutesDefault));
    r.dimBrightness = percentFromSetting(read(O::kDimBrightness, O::kDimBrightnessDefault)).value_or(30);
    r.offAfter = minutesFromSetting(read(O::kIdleMinutes, O::kIdleMinutesDefault));
    const auto start = timeOfDayFromSetting(read(O::kNightStart, O::kNightStartDefault));
    const auto end = timeOfDayFromSetting(read(O::kNightEnd, O::kNightEndDefault));
    if (start && end && *start != *end)
        r.night = NightWindow{*start, *end,
                              percentFromSetting(read(O::kNightBrightness, O::kNightBrightnessDefault)).value_or(50)};
    // The text from `read` lives only to the end of this statement, so the trimmed view is copied
    // into a string.
    const std::string playing(trimmed(read(O::kAwakeWhilePlaying, O::kAwakeWhilePlayingDefault)));
    r.awakeWhilePlaying = playing == "1" || playing == "True";
    return r;
}

int rawFromPercent(int percent, int max)
{
    if (percent <= 0 || max <= 0)
        return 0;
    // Adding 50 rounds to the nearest value: with max 15, 50 percent gives 8, and 1 percent gives
    // 0, which the next line lifts to 1. The product is taken in long long because 100 times a
    // large max can exceed int.
    const long long raw = (static_cast<long long>(std::min(percent, 100)) * max + 50) / 100;
    return static_cast<int>(std::max<long long>(raw, 1));
}

int rampValue(int from, int to, int step, int steps)
{
    if (steps <= 0 || step >= steps)
        return to;
    // The division truncates toward `from`: 255 to 77 in 12 steps gives 241 after step 1 and 166
    // after step 6. The last step returns `to` itself, so no rounding is left over.
    return from + static_cast<int>(static_cast<long long>(to - from) * step / steps);
}

Ms localTimeOfDay()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    return std::chrono::hours(local.tm_hour) + std::chrono::minutes(local.tm_min) + std::chrono::seconds(local.tm_sec);
}

} // namespace keystrel::kiosk
