// States, presses and lists of the house server.
#include "house_state.h"

#include "protocol/command_text.h"

#include <cctype>

namespace keystrel::houseserver {

namespace {

constexpr const char *kNone = "none";
constexpr const char *kOk = "ok";
// A press the broker cannot take now: the panel sends it again.
constexpr const char *kError = "error";

} // namespace

House::House(HouseConfig config)
    : m_config(std::move(config))
    , m_devices(m_config.devices.size())
    , m_infos(m_config.infos.size())
{
    auto listen = [this](const std::string &topic, Route route) {
        auto [it, isNew] = m_routes.try_emplace(topic);
        if (isNew)
            m_topics.push_back(topic);
        it->second.push_back(route);
    };
    for (std::size_t i = 0; i < m_config.devices.size(); ++i) {
        const DeviceConfig &d = m_config.devices[i];
        for (const auto &topic : deviceTopics(d))
            listen(topic, { false, i });
        m_codes.emplace(d.code, i);
        m_presses.emplace(d.onCommand, std::pair { i, true });
        m_presses.emplace(d.offCommand, std::pair { i, false });
    }
    for (std::size_t i = 0; i < m_config.infos.size(); ++i) {
        listen(m_config.infos[i].topic, { true, i });
        m_infoCommands.emplace(m_config.infos[i].command, i);
    }
}

void House::received(std::string_view topic, std::string_view payload)
{
    auto it = m_routes.find(std::string(topic));
    if (it == m_routes.end())
        return;
    for (const Route &r : it->second) {
        if (r.isInfo) {
            const InfoUpdate u = readInfoMessage(m_config.infos[r.index], payload);
            if (u.kind == InfoUpdate::Kind::Value)
                m_infos[r.index] = { true, u.value };
            else if (u.kind == InfoUpdate::Kind::Unknown)
                m_infos[r.index] = {};
            continue;
        }
        const DeviceUpdate u = readDeviceMessage(m_config.devices[r.index], topic, payload);
        if (u.power)
            m_devices[r.index].power = *u.power;
        if (u.online)
            m_devices[r.index].online = *u.online;
    }
}

void House::brokerLost()
{
    // The retained messages bring states, presence and values back on
    // reconnect; until then an old value would pass for a current one.
    for (auto &d : m_devices)
        d = {};
    for (auto &i : m_infos)
        i = {};
}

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
        return "unknown";
    const DeviceState &s = m_devices[static_cast<std::size_t>(d - m_config.devices.data())];
    if (!s.online)
        return "unknown";
    return s.power == Power::On ? "on" : s.power == Power::Off ? "off" : "unknown";
}

std::string House::listEntry(std::string_view indexText, const std::string DeviceConfig::*field) const
{
    auto i = protocol::parseWhole(indexText);
    if (!i || *i < 1 || *i > static_cast<long long>(m_config.devices.size()))
        return kNone;
    const std::string &value = m_config.devices[static_cast<std::size_t>(*i - 1)].*field;
    return value.empty() ? std::string(kNone) : value;
}

std::string House::press(const std::vector<Publish> &messages, Publisher &publisher)
{
    for (const auto &m : messages) {
        if (!publisher.publish(m))
            return kError;
    }
    return kOk;
}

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
    if (command == "device:count")
        return std::to_string(m_config.devices.size());
    if (command.starts_with("device:name:"))
        return listEntry(commandView.substr(12), &DeviceConfig::name);
    if (command.starts_with("device:code:"))
        return listEntry(commandView.substr(12), &DeviceConfig::code);
    if (command.starts_with("device:location:"))
        return listEntry(commandView.substr(16), &DeviceConfig::location);
    if (command == "et:count")
        return std::to_string(m_config.events.size());
    if (command.starts_with("et:name:")) {
        auto i = protocol::parseWhole(commandView.substr(8));
        if (!i || *i < 1 || *i > static_cast<long long>(m_config.events.size()))
            return kNone;
        return m_config.events[static_cast<std::size_t>(*i - 1)].name;
    }
    if (command.starts_with("st"))
        return stateOf(commandView.substr(2));
    if (command.starts_with("ev")) {
        for (const auto &e : m_config.events) {
            if (e.name != commandView.substr(2))
                continue;
            std::vector<Publish> messages;
            for (const auto &[codes, on] : { std::pair { &e.off, false }, { &e.on, true } }) {
                for (const auto &code : *codes)
                    messages.push_back(switchCommand(m_config.devices[m_codes.at(code)], on));
            }
            return press(messages, publisher);
        }
    }
    return kNone;
}

std::vector<std::string> House::answerAll(std::string_view commands, Publisher &publisher)
{
    std::vector<std::string> answers;
    for (const auto command : protocol::splitCommands(commands))
        answers.push_back(answers.size() < kMaxJoined ? answer(command, publisher) : std::string(kError));
    return answers;
}

} // namespace keystrel::houseserver
