// When the panel's screen dims, goes dark and at what level it shines: the
// [Options] screen keys read into rules, and the rules' decision for a moment
// (time since the last touch, the hour, whether music plays) returned as
// data for screen care to carry out. Plain C++: no toolkit, no clock of its own.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace keystrel::kiosk {

using Ms = std::chrono::milliseconds;

// A window of the day, [start, end) in time since midnight; one whose end
// is before its start runs across midnight. start == end is no window.
struct NightWindow
{
    Ms start { 0 };
    Ms end { 0 };
    int percent = 100;
    bool contains(Ms timeOfDay) const;
};

struct ScreenRules
{
    int brightness = 100;     // percent when awake (1 to 100)
    Ms dimAfter { 0 };        // 0: never dims
    int dimBrightness = 30;   // percent when dimmed, never above the awake level
    Ms offAfter { 0 };        // 0: never goes dark
    std::optional<NightWindow> night;
    bool awakeWhilePlaying = false;

    bool anyTiming() const { return dimAfter.count() > 0 || offAfter.count() > 0; }
};

enum class ScreenState { On, Dim, Off };

struct ScreenDecision
{
    ScreenState state = ScreenState::On;
    int percent = 100; // 0 when off
    // How long from now until the decision may change without a touch or a
    // change of playing; none when nothing but those can change it.
    std::optional<Ms> recheckIn;
    bool operator==(const ScreenDecision &) const = default;
};

// The awake level at this time of day: the night level inside the window.
int awakePercent(const ScreenRules &rules, Ms timeOfDay);

ScreenDecision decideScreen(const ScreenRules &rules, Ms sinceTouch, Ms timeOfDay, bool musicPlaying);

// The settings, each read by `read(key, default)`:
// Brightness, DimBrightness, NightBrightness: whole percent 1 to 100 (else the default);
// DimMinutes, IdleMinutes: whole minutes 1 to a week (else never);
// NightStart, NightEnd: "HH:MM" (both valid and different, else no night);
// AwakeWhilePlaying: "1" or "True".
ScreenRules readScreenRules(const std::function<std::string(const char *key, const char *def)> &read);

// Parts of the reading, for the dialog and the tests.
std::optional<int> percentFromSetting(const std::string &text);
Ms minutesFromSetting(const std::string &text);
std::optional<Ms> timeOfDayFromSetting(const std::string &text);

// The device value for a percent of max: 0 stays 0 (dark); any other
// percent gives at least 1, so a dim panel is never dark.
int rawFromPercent(int percent, int max);

// The ramp from one device value to another in `steps` steps: the value
// after step i (1 to steps), the last being `to`.
int rampValue(int from, int to, int step, int steps);

// The local time since midnight now.
Ms localTimeOfDay();

} // namespace keystrel::kiosk
