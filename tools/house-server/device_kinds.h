// The MQTT conventions of the device kinds: which topics tell a device's
// state, what a press publishes, and what a message means. No broker here,
// so every kind's mapping is tested as a table.
#pragma once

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
};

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
