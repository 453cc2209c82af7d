// The house server's commands and the readers of their answers.
#include "protocol/house_commands.h"

#include "common/text_rules.h"
#include "protocol/command_text.h"

#include <algorithm>

namespace keystrel::protocol::house {

// Builds the house server's command texts by putting a prefix before a code, name or number, and
// turns such texts back into a HouseCommand. parseHouseCommand picks the query from the prefix and
// reads the number of a list command, which entry then turns into an index for a list of a given
// size. The argument is a view into the command text, which must outlive the HouseCommand.
std::string stateCommand(std::string_view code)
{
    return std::string(kStatePrefix) + std::string(code);
}

std::string eventCommand(std::string_view name)
{
    return std::string(kEventPrefix) + std::string(name);
}

std::string deviceSwitchCommand(std::string_view code, bool on)
{
    return std::string(kDeviceSwitchPrefix) + std::string(code) + std::string(on ? kOn : kOff);
}

std::string deviceFieldCommand(DeviceField field, int number)
{
    const std::string_view prefix = field == DeviceField::Name   ? kDeviceNamePrefix
                                    : field == DeviceField::Code ? kDeviceCodePrefix
                                                                 : kDeviceLocationPrefix;
    return std::string(prefix) + std::to_string(number);
}

std::string eventNameCommand(int number)
{
    return std::string(kEventNamePrefix) + std::to_string(number);
}

std::string_view stateOf(std::string_view answer)
{
    // Compared whole, without trimming, so "ON" or "on " counts as unknown. The result is one of
    // the constants and does not depend on answer staying alive.
    if (answer == kOn)
        return kOn;
    if (answer == kOff)
        return kOff;
    return kUnknown;
}

std::string_view shownAnswer(std::string_view answer)
{
    return answer == kNone ? kNoneShown : answer;
}

int countOf(std::string_view answer)
{
    // Negative counts become 0 and larger ones stop at the limit: 25000 gives 10000.
    return std::clamp(leadingInt(answer), 0, kMaxListCount);
}

std::optional<std::size_t> HouseCommand::entry(std::size_t count) const
{
    // With a count of 5, number 5 gives index 4, while 0 and 6 give nothing. Values below 1 are
    // ruled out first, so the cast to unsigned never meets a negative.
    if (!number || *number < 1 || static_cast<unsigned long long>(*number) > count)
        return std::nullopt;
    return static_cast<std::size_t>(*number - 1);
}

std::optional<HouseCommand> parseHouseCommand(std::string_view command)
{
    const auto numbered = [&](HouseQuery query, std::string_view prefix) {
        // Relies on the caller having matched prefix. An unreadable number does not reject the
        // command: "device:name:x" keeps its query and the argument "x", with number empty.
        const std::string_view rest = command.substr(prefix.size());
        return HouseCommand{query, rest, parseWhole(rest)};
    };
    if (command == kDeviceCount)
        return HouseCommand{HouseQuery::DeviceCount, {}, std::nullopt};
    if (command.starts_with(kDeviceNamePrefix))
        return numbered(HouseQuery::DeviceName, kDeviceNamePrefix);
    if (command.starts_with(kDeviceCodePrefix))
        return numbered(HouseQuery::DeviceCode, kDeviceCodePrefix);
    if (command.starts_with(kDeviceLocationPrefix))
        return numbered(HouseQuery::DeviceLocation, kDeviceLocationPrefix);
    if (command == kEventCount)
        return HouseCommand{HouseQuery::EventCount, {}, std::nullopt};
    if (command.starts_with(kEventNamePrefix))
        return numbered(HouseQuery::EventName, kEventNamePrefix);
    // Two letters are enough for a match, so any text starting with "st" is a state question, and
    // "st" alone is one with an empty argument.
    if (command.starts_with(kStatePrefix))
        return HouseCommand{HouseQuery::State, command.substr(kStatePrefix.size()), std::nullopt};
    if (command.starts_with(kEventPrefix))
        return HouseCommand{HouseQuery::Event, command.substr(kEventPrefix.size()), std::nullopt};
    return std::nullopt;
}

} // namespace keystrel::protocol::house
