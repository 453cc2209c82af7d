// The MQTT conventions of the device kinds: which topics tell a device's
// state, what a press publishes, and what a message means. No broker here,
// so every kind's mapping is tested as a table.
#pragma once

#include "bridge_list.h"
#include "house_config.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keystrel::houseserver {

enum class Power { Unknown, On, Off };

struct Publish
{
    std::string topic;
    std::string payload;
};

// What one message says about a device; what it does not say stays as it was.
struct DeviceUpdate
{
    std::optional<Power> power;
    std::optional<bool> online;
    // In the device's own units: its brightness steps, its colour
    // temperature in mired.
    std::optional<int> levelSteps;
    std::optional<int> mired;
};

// A device's level controls in its own units.
struct LevelRanges
{
    std::optional<Range> level;
    std::optional<Range> mired;
};

// A whole number from 0 to a million as a device writes it (127, 127.0,
// " 80 "); nothing for anything else.
std::optional<int> wholeNumber(std::string_view text);

// What a kind's light offers where no bridge list says: a bridge light's
// brightness 0 to 254 and colour temperature 150 to 500 mired, the plug
// firmware's dimmer 0 to 100 and CT 153 to 500, a plain dimmer's 0 to
// LevelMax. Which of them a device has is learned from its state.
LevelRanges kindRanges(const DeviceConfig &device);

// The level in percent of steps within range, and back (a level above 0 is
// at least one step, so it never switches the light off).
int percentOfSteps(int steps, const Range &range);
int stepsOfPercent(int percent, const Range &range);
// Kelvin and mired, each the other's million, rounded.
int kelvinOfMired(int mired);
int miredOfKelvin(int kelvin);

// What setting the level (in steps, above 0) or the colour temperature
// publishes; nothing where the kind has no colour temperature.
Publish levelCommand(const DeviceConfig &device, int steps);
std::optional<Publish> colorTempCommand(const DeviceConfig &device, int mired);

// What one message says about an information line.
struct InfoUpdate
{
    enum class Kind { Keep, Value, Unknown };
    Kind kind = Kind::Keep;
    std::string value; // one line, cut to kMaxInfoValue bytes
};

// A payload larger than this says nothing a device or a sensor would say:
// it is not kept, and counts as unknown.
inline constexpr std::size_t kMaxPayload = 64 * 1024;
// The longest value an information line shows.
inline constexpr std::size_t kMaxInfoValue = 200;

// The topics whose messages tell the device's state and presence.
std::vector<std::string> deviceTopics(const DeviceConfig &device);

// What switching the device on or off publishes.
Publish switchCommand(const DeviceConfig &device, bool on);

// A message on one of deviceTopics(device).
DeviceUpdate readDeviceMessage(const DeviceConfig &device, std::string_view topic, std::string_view payload);

// A message on the information line's topic.
InfoUpdate readInfoMessage(const InfoConfig &info, std::string_view payload);

// The line's text for a value: the Text with every "%1" replaced.
std::string infoText(const InfoConfig &info, const std::string &value);

} // namespace keystrel::houseserver
