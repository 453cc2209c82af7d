// Topics and payloads of the device kinds.
#include "device_kinds.h"

#include "json_field.h"

#include "common/text_rules.h"
#include "common/utf8.h"
#include "protocol/command_text.h"

namespace keystrel::houseserver {

namespace {

// Text a device or sensor would send: within the bound, valid UTF-8, and no
// control characters but blanks and line ends.
bool isText(std::string_view payload)
{
    return payload.size() <= kMaxPayload && eachCodePoint(payload, [](char32_t cp) {
        return (cp >= 0x20 || cp == '\t' || cp == '\n' || cp == '\r') && cp != 0x7F;
    });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty()
        && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty()
        && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// "ON" / "OFF" in any letter case, as bridges and plug firmware write them.
Power onOffWord(std::string_view word)
{
    const std::string lower = asciiLower(trimmed(word));
    return lower == "on" ? Power::On : lower == "off" ? Power::Off : Power::Unknown;
}

// A field that holds a value, or is not there: not a broken document, nor an
// object or array where one value is looked for (which makes it unknown).
bool isValueOrAbsent(const JsonField &f)
{
    return f.result == JsonField::Result::Found || f.result == JsonField::Result::Absent;
}

// The power a JSON field tells, nothing when the message does not carry it.
std::optional<Power> powerField(std::string_view payload, std::string_view field)
{
    if (!isText(payload))
        return Power::Unknown;
    const JsonField f = jsonField(payload, field);
    if (!isValueOrAbsent(f))
        return Power::Unknown;
    if (f.result == JsonField::Result::Absent)
        return std::nullopt;
    return onOffWord(f.value);
}

// A presence message: the word itself or a JSON "state" field.
std::optional<bool> presence(
    std::string_view payload, std::string_view onlineWord, std::string_view offlineWord)
{
    if (!isText(payload))
        return std::nullopt;
    std::string word(trimmed(payload));
    const JsonField f = jsonField(payload, "state");
    if (f.result == JsonField::Result::Found)
        word = f.value;
    word = asciiLower(word);
    if (word == offlineWord)
        return false;
    if (word == onlineWord)
        return true;
    return std::nullopt;
}

} // namespace

std::vector<std::string> deviceTopics(const DeviceConfig &d)
{
    switch (d.kind) {
    case DeviceKind::Zigbee2Mqtt:
        return { d.topic, d.topic + "/availability" };
    case DeviceKind::Tasmota:
        return { "stat/" + d.topic + "/POWER", "stat/" + d.topic + "/RESULT", "tele/" + d.topic + "/LWT" };
    case DeviceKind::Topics:
        return { d.stateTopic };
    }
    return {};
}

Publish switchCommand(const DeviceConfig &d, bool on)
{
    switch (d.kind) {
    case DeviceKind::Zigbee2Mqtt:
        return { d.topic + "/set", on ? R"({"state":"ON"})" : R"({"state":"OFF"})" };
    case DeviceKind::Tasmota:
        return { "cmnd/" + d.topic + "/POWER", on ? "ON" : "OFF" };
    case DeviceKind::Topics:
        return { d.commandTopic, on ? d.onPayload : d.offPayload };
    }
    return {};
}

DeviceUpdate readDeviceMessage(const DeviceConfig &d, std::string_view topic, std::string_view payload)
{
    DeviceUpdate u;
    switch (d.kind) {
    case DeviceKind::Zigbee2Mqtt:
        if (topic == d.topic)
            u.power = powerField(payload, "state");
        else if (topic == d.topic + "/availability")
            u.online = presence(payload, "online", "offline");
        break;
    case DeviceKind::Tasmota:
        if (topic == "stat/" + d.topic + "/POWER")
            u.power = isText(payload) ? onOffWord(payload) : Power::Unknown;
        else if (topic == "stat/" + d.topic + "/RESULT")
            u.power = powerField(payload, "POWER");
        else if (topic == "tele/" + d.topic + "/LWT")
            u.online = presence(payload, "online", "offline");
        break;
    case DeviceKind::Topics:
        if (topic != d.stateTopic)
            break;
        if (d.stateField.empty()) {
            const std::string_view value = isText(payload) ? trimmed(payload) : std::string_view();
            u.power = value == d.onValue ? Power::On : value == d.offValue ? Power::Off : Power::Unknown;
            break;
        }
        if (!isText(payload)) {
            u.power = Power::Unknown;
            break;
        }
        if (const JsonField f = jsonField(payload, d.stateField); !isValueOrAbsent(f))
            u.power = Power::Unknown;
        else if (f.result == JsonField::Result::Found)
            u.power = f.value == d.onValue ? Power::On : f.value == d.offValue ? Power::Off : Power::Unknown;
        break;
    }
    return u;
}

InfoUpdate readInfoMessage(const InfoConfig &info, std::string_view payload)
{
    InfoUpdate u;
    if (!isText(payload)) {
        u.kind = InfoUpdate::Kind::Unknown;
        return u;
    }
    std::string value;
    if (info.field.empty()) {
        value = std::string(trimmed(payload));
    } else {
        const JsonField f = jsonField(payload, info.field);
        if (f.result == JsonField::Result::Absent)
            return u;
        if (!isValueOrAbsent(f)) {
            u.kind = InfoUpdate::Kind::Unknown;
            return u;
        }
        value = f.value;
    }
    // One line on the panel, and a short one, and one item of a list answer
    // however it is joined with others.
    for (char &c : value) {
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    protocol::neutraliseListText(value);
    if (value.size() > kMaxInfoValue) {
        std::size_t cut = kMaxInfoValue;
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
            --cut; // not inside a character
        value.resize(cut);
    }
    if (value.empty()) {
        u.kind = InfoUpdate::Kind::Unknown;
        return u;
    }
    u.kind = InfoUpdate::Kind::Value;
    u.value = std::move(value);
    return u;
}

std::string infoText(const InfoConfig &info, const std::string &value)
{
    std::string out;
    std::string_view text = info.text;
    for (std::size_t at; (at = text.find("%1")) != std::string_view::npos;) {
        out.append(text.substr(0, at));
        out += value;
        text.remove_prefix(at + 2);
    }
    out.append(text);
    return out;
}

} // namespace keystrel::houseserver
