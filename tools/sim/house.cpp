// The simulated automation server.
#include "house.h"

#include <algorithm>
#include <cctype>

namespace keystrel::sim {

namespace {

constexpr const char *kNone = "none";

} // namespace

House::House(HouseScenario scenario)
    : m_scenario(std::move(scenario))
{
    // Default texts only where the scenario gives the text no meaning of its own.
    auto addDefault = [this](std::map<std::string, std::vector<std::string>> &map, const std::string &text,
                             const std::string &code) {
        if (!m_scenario.onCommands.count(text) && !m_scenario.offCommands.count(text))
            map[text] = {code};
    };
    for (const auto &d : m_scenario.devices) {
        addDefault(m_scenario.onCommands, "ex" + d.code + "on", d.code);
        addDefault(m_scenario.offCommands, "ex" + d.code + "off", d.code);
    }
}

Device *House::findDevice(const std::string &code)
{
    for (auto &d : m_scenario.devices)
        if (d.code == code)
            return &d;
    // The panel asks for the three characters after "ex" of an off command, so
    // a two-character code with a longer command ("exA1off") is asked for as
    // "A1o": take the device whose code starts it, unless a digit follows
    // (then it names another unit, "A12" is not "A1").
    Device *best = nullptr;
    for (auto &d : m_scenario.devices) {
        if (!d.code.empty() && d.code.size() < code.size() && code.starts_with(d.code)
            && !std::isdigit(static_cast<unsigned char>(code[d.code.size()]))
            && (!best || d.code.size() > best->code.size()))
            best = &d;
    }
    return best;
}

void House::setStates(const std::vector<std::string> &codes, const std::string &state)
{
    for (const auto &c : codes)
        for (auto &d : m_scenario.devices)
            if (d.code == c)
                d.state = state;
}

std::string House::listEntry(const std::string &indexText, int which)
{
    auto i = parseWhole(indexText);
    if (!i || *i < 1 || *i > static_cast<long long>(m_scenario.devices.size()))
        return kNone;
    const Device &d = m_scenario.devices[static_cast<std::size_t>(*i - 1)];
    const std::string &value = which == 0 ? d.name : which == 1 ? d.code : d.location;
    return value.empty() ? std::string(kNone) : value;
}

std::string House::answer(const std::string &command, Clock::time_point)
{
    // Configured texts come first: any text may be a device or info command.
    if (auto it = m_scenario.info.find(command); it != m_scenario.info.end())
        return it->second.empty() ? std::string(kNone) : it->second;
    if (auto it = m_scenario.onCommands.find(command); it != m_scenario.onCommands.end()) {
        setStates(it->second, "on");
        return kOk;
    }
    if (auto it = m_scenario.offCommands.find(command); it != m_scenario.offCommands.end()) {
        setStates(it->second, "off");
        return kOk;
    }
    if (m_scenario.extensions) {
        if (command == protocol::kFeaturesCommand)
            return protocol::featuresAnswer({ .level = true, .colortemp = true });
        if (const auto light = protocol::parseLightCommand(command))
            return lightAnswer(*light);
    }
    if (command == "device:count")
        return std::to_string(m_scenario.devices.size());
    if (command.starts_with("device:name:"))
        return listEntry(command.substr(12), 0);
    if (command.starts_with("device:code:"))
        return listEntry(command.substr(12), 1);
    if (command.starts_with("device:location:"))
        return listEntry(command.substr(16), 2);
    if (command == "et:count")
        return std::to_string(m_scenario.events.size());
    if (command.starts_with("et:name:")) {
        auto i = parseWhole(command.substr(8));
        if (!i || *i < 1 || *i > static_cast<long long>(m_scenario.events.size()))
            return kNone;
        return m_scenario.events[static_cast<std::size_t>(*i - 1)].name;
    }
    if (command.starts_with("st"))
        return stateOf(command.substr(2), Clock::time_point());
    if (command.starts_with("ev")) {
        for (const auto &e : m_scenario.events) {
            if (e.name == command.substr(2)) {
                setStates(e.turnsOn, "on");
                setStates(e.turnsOff, "off");
                return kOk;
            }
        }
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
    case LightQuery::Level:
        if (!d || !d->level || (d->state != "on" && d->state != "off"))
            return std::string(protocol::kUnknownAnswer);
        return protocol::lightValueAnswer(d->state == "off" ? 0 : *d->level);
    case LightQuery::ColorTemp:
        return protocol::lightValueAnswer(d ? d->kelvin : std::nullopt);
    case LightQuery::SetLevel:
        if (!d || !d->level || !command.value)
            return "error";
        // 0 is off; the level it comes back on at stays.
        d->state = *command.value == 0 ? "off" : "on";
        if (*command.value > 0)
            d->level = command.value;
        return kOk;
    case LightQuery::SetColorTemp:
        if (!d || !d->kelvin || !command.value)
            return "error";
        d->kelvin = std::clamp(*command.value, d->minKelvin, d->maxKelvin);
        return kOk;
    }
    return "error";
}

std::string House::stateOf(const std::string &code, Clock::time_point)
{
    Device *d = findDevice(code);
    return d && !d->state.empty() ? d->state : std::string("unknown");
}

} // namespace keystrel::sim
