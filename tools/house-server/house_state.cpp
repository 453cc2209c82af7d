// States, presses and lists of the house server.
#include "house_state.h"

#include "protocol/command_text.h"
#include "protocol/house_commands.h"

#include <algorithm>
#include <cctype>

namespace keystrel::houseserver {

namespace {

namespace house = protocol::house;
using house::HouseQuery;

// This is a std::string rather than a view so that it can share a conditional expression with
// configured texts, as in listEntry().
const std::string kNone(house::kNone);
// Says that the publisher took every message, not that a device has switched: that shows only when
// the device's own state message reaches received().
constexpr const char *kOk = "ok";
// A press the broker cannot take now: the panel sends it again.
constexpr const char *kError = "error";

} // namespace

// Builds the lookup tables that the other methods rely on: topic to routes, code to device,
// command to device or information line. They hold indexes into the lists of m_config, so those
// lists must not be reordered or resized afterwards. m_config is declared first in the class,
// which is why the sizes can be read from it after the argument has been moved.
House::House(HouseConfig config, std::function<void(const std::string &)> log)
    : m_config(std::move(config))
    , m_devices(m_config.devices.size())
    , m_infos(m_config.infos.size())
    , m_bridgeOf(m_config.devices.size())
    , m_log(std::move(log))
{
    // One topic may serve several devices or lines. Each gets its own route, but the topic enters
    // m_topics only the first time, so it is subscribed to once.
    auto listen = [this](const std::string &topic, Route route) {
        auto [it, isNew] = m_routes.try_emplace(topic);
        if (isNew)
            m_topics.push_back(topic);
        it->second.push_back(route);
    };
    for (std::size_t i = 0; i < m_config.devices.size(); ++i) {
        const DeviceConfig &d = m_config.devices[i];
        for (const auto &topic : deviceTopics(d))
            listen(topic, { RouteKind::Device, i });
        // A bridge's friendly names are under its base topic; its own lists
        // say what each light has.
        if (const auto slash = d.topic.find('/'); d.kind == DeviceKind::Zigbee2Mqtt && slash != std::string::npos) {
            // The base ends at the first slash: "home/hall/lamp" gives the base "home", and the
            // friendly name is the rest, "hall/lamp".
            const std::string base = d.topic.substr(0, slash);
            auto it = std::find_if(m_bridges.begin(), m_bridges.end(), [&](const Bridge &b) { return b.base == base; });
            if (it == m_bridges.end()) {
                m_bridges.push_back({ base, std::nullopt, std::nullopt });
                // push_back may move the vector and invalidate iterators, so it is fetched again.
                // For the same reason routes and m_bridgeOf keep an index and not a pointer.
                it = m_bridges.end() - 1;
                const auto b = static_cast<std::size_t>(it - m_bridges.begin());
                listen(base + "/bridge/devices", { RouteKind::BridgeDevices, b });
                listen(base + "/bridge/groups", { RouteKind::BridgeGroups, b });
            }
            m_bridgeOf[i] = static_cast<std::size_t>(it - m_bridges.begin());
        }
        // emplace leaves an existing entry alone: if two devices share a code or a command, the
        // earlier one in the configuration keeps it.
        m_codes.emplace(d.code, i);
        m_presses.emplace(d.onCommand, std::pair { i, true });
        m_presses.emplace(d.offCommand, std::pair { i, false });
    }
    for (std::size_t i = 0; i < m_config.infos.size(); ++i) {
        listen(m_config.infos[i].topic, { RouteKind::Info, i });
        m_infoCommands.emplace(m_config.infos[i].command, i);
    }
}

// Hands the message to each route of its topic and changes only what the message tells; whatever
// it leaves out keeps its last value. A topic without a route is ignored.
void House::received(std::string_view topic, std::string_view payload)
{
    auto it = m_routes.find(std::string(topic));
    if (it == m_routes.end())
        return;
    for (const Route &r : it->second) {
        if (r.kind == RouteKind::BridgeDevices || r.kind == RouteKind::BridgeGroups) {
            // A list too large or broken leaves the last one read.
            if (payload.size() > kMaxPayload)
                continue;
            Bridge &b = m_bridges[r.index];
            if (r.kind == RouteKind::BridgeDevices) {
                if (auto list = readBridgeDevices(payload))
                    b.devices = std::move(list);
            } else if (auto list = readBridgeGroups(payload)) {
                b.groups = std::move(list);
            }
            // Runs after either list, since the two may come in any order; bridgeListed() itself
            // waits until both are there.
            bridgeListed(r.index);
            continue;
        }
        if (r.kind == RouteKind::Info) {
            // A result that is neither Value nor Unknown leaves the last value standing.
            const InfoUpdate u = readInfoMessage(m_config.infos[r.index], payload);
            if (u.kind == InfoUpdate::Kind::Value)
                m_infos[r.index] = { true, u.value };
            else if (u.kind == InfoUpdate::Kind::Unknown)
                m_infos[r.index] = {};
            continue;
        }
        const DeviceUpdate u = readDeviceMessage(m_config.devices[r.index], topic, payload);
        // Each part is optional, so a message that tells only of presence does not wipe the power
        // state, nor the other way round.
        if (u.power)
            m_devices[r.index].power = *u.power;
        if (u.online)
            m_devices[r.index].online = *u.online;
        DeviceState &state = m_devices[r.index];
        // toldLevel is set once and never cleared, because rangesOf() takes it as proof that the
        // device has the control, even after the level itself is forgotten in brokerLost().
        if (u.levelSteps) {
            state.levelSteps = u.levelSteps;
            state.toldLevel = true;
        }
        // A mired value is a million divided by the kelvin, so zero or less is no colour
        // temperature and proves nothing about the light.
        if (u.mired && *u.mired > 0) {
            state.mired = u.mired;
            state.toldMired = true;
        }
    }
}

// Logs the configured devices that neither list of this bridge names. Lists can arrive again and
// again; m_named keeps it to one line for each device over the life of the House.
void House::bridgeListed(std::size_t bridge)
{
    const Bridge &b = m_bridges[bridge];
    // A light of the house is either a device or a group of the bridge;
    // both lists are in before one is missed.
    if (!b.devices || !b.groups || !m_log)
        return;
    for (std::size_t i = 0; i < m_config.devices.size(); ++i) {
        // An empty optional is unequal to any index, so this also skips devices that belong to no
        // bridge.
        if (m_bridgeOf[i] != bridge || m_named.count(i))
            continue;
        // The one extra character is the slash: with the base "home", "home/hall" is cut at 5 and
        // leaves "hall". The constructor assigns a bridge only to topics with a slash, so the cut
        // is within the text.
        const std::string name = m_config.devices[i].topic.substr(b.base.size() + 1);
        const auto named = [&name](const auto &entry) { return entry.friendlyName == name; };
        if (std::any_of(b.devices->begin(), b.devices->end(), named)
            || std::any_of(b.groups->begin(), b.groups->end(), named))
            continue;
        m_named.insert(i);
        m_log("device " + m_config.devices[i].code + " (\"" + name + "\") is not in the list of the bridge at "
            + b.base + ": it has no level controls here until the bridge knows it");
    }
}

// Finds which level and colour temperature ranges a device has; an empty range means the control
// is absent. Once the bridge's device list is in, it alone decides, first as a single device and
// then as a group. Until then, and for devices without a bridge, the ranges of the kind count, cut
// down to what the device has shown it has.
LevelRanges House::rangesOf(std::size_t i) const
{
    const DeviceConfig &d = m_config.devices[i];
    const DeviceState &s = m_devices[i];
    if (const auto bridge = m_bridgeOf[i]; bridge && m_bridges[*bridge].devices) {
        const Bridge &b = m_bridges[*bridge];
        const std::string name = d.topic.substr(b.base.size() + 1);
        for (const BridgeDevice &device : *b.devices) {
            if (device.friendlyName == name)
                return { device.brightness, device.colorTemp };
        }
        // A group has what its members have: the widest of their ranges.
        LevelRanges group;
        // Joins two ranges into the span that covers both: 153 to 370 and 250 to 454 become 153 to
        // 454. A member without the range changes nothing.
        auto widen = [](std::optional<Range> &into, const std::optional<Range> &range) {
            if (range)
                into = into ? Range { std::min(into->first, range->first), std::max(into->second, range->second) }
                            : *range;
        };
        // Without a group list the loop runs over an empty one. A name found in neither list thus
        // ends with both ranges empty, and the light has no level controls.
        for (const BridgeGroup &g : b.groups ? *b.groups : std::vector<BridgeGroup> {}) {
            if (g.friendlyName != name)
                continue;
            for (const BridgeDevice &device : *b.devices) {
                if (std::find(g.members.begin(), g.members.end(), device.address) != g.members.end()) {
                    widen(group.level, device.brightness);
                    widen(group.mired, device.colorTemp);
                }
            }
        }
        return group;
    }
    // The kind's ranges are only what such a device could have. Colour temperature stays only if a
    // value was ever told; the level too, except for the Topics kind, whose level range is taken
    // as kindRanges() gives it.
    LevelRanges ranges = kindRanges(d);
    if (d.kind != DeviceKind::Topics && !s.toldLevel)
        ranges.level.reset();
    if (!s.toldMired)
        ranges.mired.reset();
    return ranges;
}

// Turns the ranges into what the panel may offer. An unknown code gives the default caps, not an
// error.
protocol::LightCaps House::capsOf(std::string_view asked) const
{
    const DeviceConfig *d = findDevice(asked);
    if (!d)
        return {};
    const LevelRanges ranges = rangesOf(indexOf(*d));
    protocol::LightCaps caps;
    caps.level = ranges.level.has_value();
    if (ranges.mired) {
        caps.colortemp = true;
        // Kelvin and mired run in opposite directions, so the ends swap: 250 to 500 mired is 2000
        // to 4000 K, with the minimum from the second end. Both are then held within the
        // protocol's limits.
        caps.minKelvin = std::clamp(kelvinOfMired(ranges.mired->second), protocol::kMinKelvin, protocol::kMaxKelvin);
        caps.maxKelvin = std::clamp(kelvinOfMired(ranges.mired->first), protocol::kMinKelvin, protocol::kMaxKelvin);
    }
    return caps;
}

// Caps are answered before the device is checked, because capsOf() copes with an unknown code
// itself. For the rest, a missing device or control gives the unknown answer to a question and
// "error" to a setting.
std::string House::lightAnswer(const protocol::LightCommand &command, Publisher &publisher)
{
    using protocol::LightQuery;
    const DeviceConfig *d = findDevice(command.code);
    if (command.query == LightQuery::Caps)
        return protocol::capsAnswer(capsOf(command.code));
    const bool isSet = command.query == LightQuery::SetLevel || command.query == LightQuery::SetColorTemp;
    if (!d)
        return isSet ? kError : std::string(protocol::kUnknownAnswer);
    const std::size_t i = indexOf(*d);
    const DeviceState &s = m_devices[i];
    const LevelRanges ranges = rangesOf(i);
    switch (command.query) {
    case LightQuery::Level:
        if (!ranges.level || !s.online || s.power == Power::Unknown)
            return std::string(protocol::kUnknownAnswer);
        // An off light is at 0 whatever brightness it would come back at.
        if (s.power == Power::Off)
            return "0";
        return protocol::lightValueAnswer(
            s.levelSteps ? std::optional<int>(percentOfSteps(*s.levelSteps, *ranges.level)) : std::nullopt);
    case LightQuery::ColorTemp:
        // Power is not looked at here, unlike for the level: a light that is off still answers
        // with its last colour temperature.
        if (!ranges.mired || !s.online || !s.mired)
            return std::string(protocol::kUnknownAnswer);
        return protocol::lightValueAnswer(std::clamp(kelvinOfMired(*s.mired), protocol::kMinKelvin, protocol::kMaxKelvin));
    case LightQuery::SetLevel:
        if (!command.value || !ranges.level)
            return kError;
        // Zero is sent as the device's off command and not as a brightness of zero, which matches
        // the Level query answering "0" for a light that is off.
        if (*command.value == 0)
            return press({ switchCommand(*d, false) }, publisher);
        return press({ levelCommand(*d, stepsOfPercent(*command.value, *ranges.level)) }, publisher);
    case LightQuery::SetColorTemp: {
        if (!command.value || !ranges.mired)
            return kError;
        // A wish outside the light's range goes to the nearest end: 5000 K is 200 mired, and a
        // light with 250 to 454 gets 250.
        const int mired = std::clamp(miredOfKelvin(*command.value), ranges.mired->first, ranges.mired->second);
        const auto message = colorTempCommand(*d, mired);
        return message ? press({ *message }, publisher) : std::string(kError);
    }
    case LightQuery::Caps:
        break;
    }
    return kError;
}

// The new device state is written by position, so a field added to DeviceState needs its place
// here too. Online returns to true as at the start: a device that never tells of its presence
// would otherwise stay unknown for good. The bridges' lists are kept as well.
void House::brokerLost()
{
    // The retained messages bring states, presence and values back on
    // reconnect; until then an old value would pass for a current one.
    // What a device has is kept: it does not change with the broker.
    for (auto &d : m_devices)
        d = { Power::Unknown, true, std::nullopt, std::nullopt, d.toldLevel, d.toldMired };
    for (auto &i : m_infos)
        i = {};
}

// Tries the exact code first, then the longest code that starts the text. With the codes "B" and
// "BA", "BAx" finds "BA". The pointer leads into m_config.devices, as indexOf() requires; null
// means no match.
const DeviceConfig *House::findDevice(std::string_view asked) const
{
    if (auto it = m_codes.find(std::string(asked)); it != m_codes.end())
        return &m_config.devices[it->second];
    // The panel asks for the three characters after "ex" of an off command,
    // so a two-character code with a longer command ("exA1off") is asked for
    // as "A1o": the device whose code starts it, unless a digit follows (then
    // it names another unit: "A12" is not "A1"). The longest such code wins.
    const DeviceConfig *best = nullptr;
    for (const auto &d : m_config.devices) {
        // The code must be strictly shorter than the text, or there would be no next character to
        // test. The cast is needed because isdigit is undefined for negative char values.
        if (d.code.size() < asked.size() && asked.starts_with(d.code)
            && !std::isdigit(static_cast<unsigned char>(asked[d.code.size()]))
            && (!best || d.code.size() > best->code.size()))
            best = &d;
    }
    return best;
}

std::string House::stateOf(std::string_view asked) const
{
    const DeviceConfig *d = findDevice(asked);
    if (!d)
        return std::string(house::kUnknown);
    const DeviceState &s = m_devices[static_cast<std::size_t>(d - m_config.devices.data())];
    // Presence outranks power: the last power state stays stored and shows again once the device
    // is back online.
    if (!s.online)
        return std::string(house::kUnknown);
    return std::string(s.power == Power::On ? house::kOn : s.power == Power::Off ? house::kOff : house::kUnknown);
}

// The member pointer picks the text to return, so one method serves names, codes and locations. A
// missing entry and an empty text get the same answer.
std::string House::listEntry(const house::HouseCommand &asked, const std::string DeviceConfig::*field) const
{
    const auto i = asked.entry(m_config.devices.size());
    if (!i)
        return kNone;
    const std::string &value = m_config.devices[*i].*field;
    return value.empty() ? kNone : value;
}

// Publishes in order and stops at the first refusal. Messages before it are already out, and a
// repeated command sends them again. An empty list gives "ok". The stored states are not touched.
std::string House::press(const std::vector<Publish> &messages, Publisher &publisher)
{
    for (const auto &m : messages) {
        if (!publisher.publish(m))
            return kError;
    }
    return kOk;
}

// Tries the tables of configured texts, then the features command, the light commands and last the
// house commands; the first match answers.
std::string House::answer(std::string_view commandView, Publisher &publisher)
{
    const std::string command(commandView);
    // Configured texts come first: any text may be a device or info command.
    if (auto it = m_infoCommands.find(command); it != m_infoCommands.end()) {
        const InfoState &s = m_infos[it->second];
        return s.known ? infoText(m_config.infos[it->second], s.value) : std::string(kNone);
    }
    if (auto it = m_presses.find(command); it != m_presses.end()) {
        const auto [index, on] = it->second;
        return press({ switchCommand(m_config.devices[index], on) }, publisher);
    }
    if (command == protocol::kFeaturesCommand)
        return protocol::featuresAnswer({ .level = true, .colortemp = true });
    if (const auto light = protocol::parseLightCommand(commandView))
        return lightAnswer(*light, publisher);
    const std::optional<house::HouseCommand> asked = house::parseHouseCommand(commandView);
    if (!asked)
        return kNone;
    switch (asked->query) {
    case HouseQuery::DeviceCount:
        return std::to_string(m_config.devices.size());
    case HouseQuery::DeviceName:
        return listEntry(*asked, &DeviceConfig::name);
    case HouseQuery::DeviceCode:
        return listEntry(*asked, &DeviceConfig::code);
    case HouseQuery::DeviceLocation:
        return listEntry(*asked, &DeviceConfig::location);
    case HouseQuery::EventCount:
        return std::to_string(m_config.events.size());
    case HouseQuery::EventName: {
        const auto i = asked->entry(m_config.events.size());
        return i ? m_config.events[*i].name : kNone;
    }
    case HouseQuery::State:
        return stateOf(asked->argument);
    case HouseQuery::Event:
        for (const auto &e : m_config.events) {
            if (e.name != asked->argument)
                continue;
            std::vector<Publish> messages;
            // Off goes before on, so a device in both lists of an event ends up on. All messages
            // are built before the first is published. at() throws for a code without a device, so
            // the events may name only configured codes.
            for (const auto &[codes, on] : { std::pair { &e.off, false }, { &e.on, true } }) {
                for (const auto &code : *codes)
                    messages.push_back(switchCommand(m_config.devices[m_codes.at(code)], on));
            }
            return press(messages, publisher);
        }
        break;
    }
    return kNone;
}

std::vector<std::string> House::answerAll(std::string_view commands, Publisher &publisher)
{
    std::vector<std::string> answers;
    // Each command gives exactly one answer, so the positions match those of the request. A state
    // asked for after a press in the same request is still the old one, as only received() changes
    // it.
    for (const auto command : protocol::splitCommands(commands))
        answers.push_back(answers.size() < kMaxJoined ? answer(command, publisher) : std::string(kError));
    return answers;
}

} // namespace keystrel::houseserver
