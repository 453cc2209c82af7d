// The house server's classic commands, written once for every program that
// speaks them: the panel asks with them, the simulator and the house server
// answer them. Also the readers of the answers the panel takes apart. The
// light extensions (levels, colour temperature) are in extensions.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace keystrel::protocol::house {

// "st<code>": a device's state, "on", "off" or anything else for unknown.
inline constexpr std::string_view kStatePrefix = "st";
// "ev<name>": runs an event by its name as the server listed it.
inline constexpr std::string_view kEventPrefix = "ev";
// "ex<code>on" and "ex<code>off": a device's commands where a server's
// configuration gives it none of its own (any text may be one).
inline constexpr std::string_view kDeviceSwitchPrefix = "ex";
// The device list: its count, then each device's name, code and location by
// its number from 1.
inline constexpr std::string_view kDeviceCount = "device:count";
inline constexpr std::string_view kDeviceNamePrefix = "device:name:";
inline constexpr std::string_view kDeviceCodePrefix = "device:code:";
inline constexpr std::string_view kDeviceLocationPrefix = "device:location:";
// The event list: its count, then each event's name by its number from 1.
inline constexpr std::string_view kEventCount = "et:count";
inline constexpr std::string_view kEventNamePrefix = "et:name:";

inline constexpr std::string_view kOn = "on";
inline constexpr std::string_view kOff = "off";
inline constexpr std::string_view kUnknown = "unknown";
// A server's answer for a value it does not have.
inline constexpr std::string_view kNone = "none";
// What the panel makes of kNone: a line that shows it was asked.
inline constexpr std::string_view kNoneShown = "?";

enum class DeviceField { Name, Code, Location };

std::string stateCommand(std::string_view code);
std::string eventCommand(std::string_view name);
std::string deviceSwitchCommand(std::string_view code, bool on);
std::string deviceFieldCommand(DeviceField field, int number);
std::string eventNameCommand(int number);

// A state answer as the panel shows it: "on" and "off" as they are, anything
// else "unknown".
std::string_view stateOf(std::string_view answer);

// Any other answer as the panel shows it: kNone becomes kNoneShown.
std::string_view shownAnswer(std::string_view answer);

// The most devices or events the panel lists.
inline constexpr int kMaxListCount = 10000;
// A count answer read as a number (text that is not one gives 0), at most
// kMaxListCount.
int countOf(std::string_view answer);

// A classic command as a server reads it.
enum class HouseQuery {
    State, // argument: the code
    Event, // argument: the name
    DeviceCount,
    DeviceName, // number: from 1
    DeviceCode,
    DeviceLocation,
    EventCount,
    EventName, // number: from 1
};
struct HouseCommand
{
    HouseQuery query = HouseQuery::State;
    std::string_view argument; // into the command
    // The number of the list commands: nothing when it is not a whole number
    // (a server answers that as it answers a number out of range).
    std::optional<long long> number;
    // The list entry the number names, from 0, in a list of `count`; nothing
    // when it names none.
    std::optional<std::size_t> entry(std::size_t count) const;
};
// Nothing for a command that is none of these (a device's own on or off
// command, which a server looks up by itself). A light extension's command
// ("keystrel:...") is never read as a state.
std::optional<HouseCommand> parseHouseCommand(std::string_view command);

} // namespace keystrel::protocol::house
