// The simulated automation server.
#include "house.h"

#include <algorithm>
#include <cctype>

namespace keystrel::sim {

namespace {

namespace house = protocol::house;
using house::HouseQuery;

// Answers the text commands of a pretend automation server from device, event and command tables
// it owns. A command is tried against the scenario's own info, on and off texts first, then the
// light extensions, then the general house protocol, and a text nothing takes gets the "none"
// answer. The constructor fills the on and off tables with default switch texts, so ordinary
// switching runs through the same lookups as configured commands. Switch commands, events and
// light settings all write the one device list that the state and level queries read.
const std::string kNone(house::kNone);

} // namespace

House::House(HouseScenario scenario)
    : m_scenario(std::move(scenario))
{
    // Default texts only where the scenario gives the text no meaning of its own.
    auto addDefault = [this](std::map<std::string, std::vector<std::string>> &map, const std::string &text,
                             const std::string &code) {
        // Both maps are checked because a text configured as an off command must not also become
        // an on command. If the scenario maps "exA1on" to A1 and B2, that entry stays and only
        // A1's off text is added.
        if (!m_scenario.onCommands.count(text) && !m_scenario.offCommands.count(text))
            map[text] = {code};
    };
    for (const auto &d : m_scenario.devices) {
        addDefault(m_scenario.onCommands, house::deviceSwitchCommand(d.code, true), d.code);
        addDefault(m_scenario.offCommands, house::deviceSwitchCommand(d.code, false), d.code);
    }
}

Device *House::findDevice(const std::string &code)
{
    // An exact code wins over the prefix search below.
    for (auto &d : m_scenario.devices)
        if (d.code == code)
            return &d;
    // The panel asks for the three characters after "ex" of an off command, so
    // a two-character code with a longer command ("exA1off") is asked for as
    // "A1o": take the device whose code starts it, unless a digit follows
    // (then it names another unit, "A12" is not "A1").
    Device *best = nullptr;
    for (auto &d : m_scenario.devices) {
        // The code must be strictly shorter than the text asked for, which keeps the index of the
        // following character in range. The longest match wins: with devices "AB" and "ABC",
        // "ABCo" finds "ABC".
        if (!d.code.empty() && d.code.size() < code.size() && code.starts_with(d.code)
            && !std::isdigit(static_cast<unsigned char>(code[d.code.size()]))
            && (!best || d.code.size() > best->code.size()))
            best = &d;
    }
    return best;
}

// Matches codes exactly, without findDevice's prefix rule. Devices sharing a code all change, and
// a code no device has is skipped silently.
void House::setStates(const std::vector<std::string> &codes, std::string_view state)
{
    for (const auto &c : codes)
        for (auto &d : m_scenario.devices)
            if (d.code == c)
                d.state = state;
}

// One lookup serves name, code and location through the member pointer. A position outside the
// list and an empty field give the same answer.
std::string House::listEntry(const house::HouseCommand &asked, const std::string Device::*field) const
{
    const auto i = asked.entry(m_scenario.devices.size());
    if (!i)
        return kNone;
    const std::string &value = m_scenario.devices[*i].*field;
    return value.empty() ? kNone : value;
}

std::string House::answer(const std::string &command, Clock::time_point)
{
    // Configured texts come first: any text may be a device or info command.
    if (auto it = m_scenario.info.find(command); it != m_scenario.info.end())
        return it->second.empty() ? kNone : it->second;
    if (auto it = m_scenario.onCommands.find(command); it != m_scenario.onCommands.end()) {
        setStates(it->second, house::kOn);
        return kOk;
    }
    if (auto it = m_scenario.offCommands.find(command); it != m_scenario.offCommands.end()) {
        setStates(it->second, house::kOff);
        return kOk;
    }
    // With extensions off, these texts go on to the house parser like any other.
    if (m_scenario.extensions) {
        if (command == protocol::kFeaturesCommand)
            return protocol::featuresAnswer({ .level = true, .colortemp = true });
        if (const auto light = protocol::parseLightCommand(command))
            return lightAnswer(*light);
    }
    const std::optional<house::HouseCommand> asked = house::parseHouseCommand(command);
    if (!asked)
        return kNone;
    switch (asked->query) {
    case HouseQuery::DeviceCount:
        return std::to_string(m_scenario.devices.size());
    case HouseQuery::DeviceName:
        return listEntry(*asked, &Device::name);
    case HouseQuery::DeviceCode:
        return listEntry(*asked, &Device::code);
    case HouseQuery::DeviceLocation:
        return listEntry(*asked, &Device::location);
    case HouseQuery::EventCount:
        return std::to_string(m_scenario.events.size());
    case HouseQuery::EventName: {
        const auto i = asked->entry(m_scenario.events.size());
        return i ? m_scenario.events[*i].name : kNone;
    }
    case HouseQuery::State:
        return stateOf(std::string(asked->argument), Clock::time_point());
    // The first event of that name is used. The off list is applied last, so a code in both lists
    // ends up off.
    case HouseQuery::Event:
        for (const auto &e : m_scenario.events) {
            if (e.name == asked->argument) {
                setStates(e.turnsOn, house::kOn);
                setStates(e.turnsOff, house::kOff);
                return kOk;
            }
        }
        break;
    }
    return kNone;
}

std::string House::lightAnswer(const protocol::LightCommand &command)
{
    using protocol::LightQuery;
    Device *d = findDevice(command.code);
    switch (command.query) {
    case LightQuery::Caps:
        return protocol::capsAnswer(d ? protocol::LightCaps { d->level.has_value(), d->kelvin.has_value(),
                                            d->minKelvin, d->maxKelvin }
                                      : protocol::LightCaps {});
    // A dimmer that is off reads 0 while its stored level is kept; a state other than on or off
    // has no level to report.
    case LightQuery::Level:
        if (!d || !d->level || (d->state != house::kOn && d->state != house::kOff))
            return std::string(protocol::kUnknownAnswer);
        return protocol::lightValueAnswer(d->state == house::kOff ? 0 : *d->level);
    case LightQuery::ColorTemp:
        return protocol::lightValueAnswer(d ? d->kelvin : std::nullopt);
    case LightQuery::SetLevel:
        if (!d || !d->level || !command.value)
            return "error";
        // 0 is off; the level it comes back on at stays.
        d->state = *command.value == 0 ? house::kOff : house::kOn;
        // From level 60, setting 0 switches off but keeps 60, so a later on command reads 60
        // again.
        if (*command.value > 0)
            d->level = command.value;
        return kOk;
    case LightQuery::SetColorTemp:
        if (!d || !d->kelvin || !command.value)
            return "error";
        // An out-of-range request is moved to the nearest end and still succeeds: with 2200 to
        // 6500, 9000 becomes 6500.
        d->kelvin = std::clamp(*command.value, d->minKelvin, d->maxKelvin);
        return kOk;
    }
    return "error";
}

std::string House::stateOf(const std::string &code, Clock::time_point)
{
    Device *d = findDevice(code);
    return d && !d->state.empty() ? d->state : std::string(house::kUnknown);
}

} // namespace keystrel::sim
