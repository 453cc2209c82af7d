// Topics and payloads of the device kinds.
#include "device_kinds.h"

#include "json_field.h"

#include "common/blanks.h"
#include "common/text_rules.h"
#include "common/utf8.h"
#include "protocol/command_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace keystrel::houseserver {

namespace {

// Text a device or sensor would send: within the bound, valid UTF-8, and no
// control characters but blanks and line ends.
bool isText(std::string_view payload)
{
    // The length is tested first, so an oversized payload is refused without being walked through.
    return payload.size() <= kMaxPayload && eachCodePoint(payload, [](char32_t cp) {
        return (cp >= 0x20 || cp == '\t' || cp == '\n' || cp == '\r') && cp != 0x7F;
    });
}

// Devices end their words in line breaks as often as not.
std::string_view trimmed(std::string_view text)
{
    return trimBlanks(text, kLineBlanks);
}

// "ON" / "OFF" in any letter case, as bridges and plug firmware write them.
Power onOffWord(std::string_view word)
{
    // Other words, "TOGGLE" for example, give Unknown.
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
    // Unreadable text gives Unknown, while a readable message without the field gives nothing.
    // Callers need the two apart: the first says the power can't be told, the second says nothing
    // about it.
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
    // The whole payload is the word unless it has a "state" field, which then replaces it. The
    // result is lowered before comparing, so onlineWord and offlineWord must be passed in lower
    // case.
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

// A whole number in a JSON field (bridges write 127 or 127.0); nothing when
// the message does not carry it or it is no number.
std::optional<int> numberField(std::string_view payload, std::string_view field)
{
    if (!isText(payload))
        return std::nullopt;
    const JsonField f = jsonField(payload, field);
    // Unlike powerField, this has no unknown result: a broken document and a missing field both
    // give nothing.
    if (f.result != JsonField::Result::Found)
        return std::nullopt;
    return wholeNumber(f.value);
}

} // namespace

// Accepts 0 to 1000000 and rounds, so "127.0" gives 127 and "12.5" gives 13. The end check refuses
// trailing text such as "50%", and isfinite is needed because "nan" would pass both comparisons.
std::optional<int> wholeNumber(std::string_view text)
{
    text = trimmed(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)
        || value < 0 || value > 1e6)
        return std::nullopt;
    return static_cast<int>(std::lround(value));
}

// Ranges by kind alone, brightness steps first and colour temperature in mired second. A device
// with its own topics has a brightness range only when a level topic is set, and no colour
// temperature.
LevelRanges kindRanges(const DeviceConfig &d)
{
    switch (d.kind) {
    case DeviceKind::Zigbee2Mqtt:
        return { Range { 0, 254 }, Range { 150, 500 } };
    case DeviceKind::Tasmota:
        return { Range { 0, 100 }, Range { 153, 500 } };
    case DeviceKind::Topics:
        if (d.levelTopic.empty())
            return {};
        return { Range { 0, d.levelMax }, std::nullopt };
    }
    return {};
}

int percentOfSteps(int steps, const Range &range)
{
    // The share is measured from 0, not from range.first, so 127 steps in 0 to 254 give 50.
    // Raising top to at least 1 avoids a division by zero.
    const int top = std::max(range.second, 1);
    return static_cast<int>(std::lround(100.0 * std::clamp(steps, 0, top) / top));
}

int stepsOfPercent(int percent, const Range &range)
{
    const int steps = static_cast<int>(std::lround(percent * static_cast<double>(range.second) / 100.0));
    // The result is at least 1, so a level of 0 percent does not become step 0: with 0 to 254, 50
    // gives 127, 1 gives 3 and 0 gives 1. range.first must not exceed range.second, as std::clamp
    // requires.
    return std::clamp(steps, std::max(range.first, 1), std::max(range.second, 1));
}

// Mired is a million divided by kelvin, so the same formula serves both ways: 370 mired give 2703
// K, and 2703 K give 370 mired again. 0 or less gives 0 instead of a division by zero.
int kelvinOfMired(int mired)
{
    return mired > 0 ? static_cast<int>(std::lround(1e6 / mired)) : 0;
}

int miredOfKelvin(int kelvin)
{
    return kelvin > 0 ? static_cast<int>(std::lround(1e6 / kelvin)) : 0;
}

// Takes steps in the device's own scale, as stepsOfPercent returns them, and does not clamp them
// again. The Zigbee2Mqtt message carries the state with the brightness, so one publish sets both.
Publish levelCommand(const DeviceConfig &d, int steps)
{
    const std::string value = std::to_string(steps);
    switch (d.kind) {
    case DeviceKind::Zigbee2Mqtt:
        return { d.topic + "/set", R"({"state":"ON","brightness":)" + value + "}" };
    case DeviceKind::Tasmota:
        return { "cmnd/" + d.topic + "/Dimmer", value };
    case DeviceKind::Topics:
        return { d.levelTopic, value };
    }
    return {};
}

// Nothing for devices with their own topics, matching kindRanges, which gives them no colour
// temperature range.
std::optional<Publish> colorTempCommand(const DeviceConfig &d, int mired)
{
    const std::string value = std::to_string(mired);
    switch (d.kind) {
    case DeviceKind::Zigbee2Mqtt:
        return Publish { d.topic + "/set", R"({"color_temp":)" + value + "}" };
    case DeviceKind::Tasmota:
        return Publish { "cmnd/" + d.topic + "/CT", value };
    case DeviceKind::Topics:
        return std::nullopt;
    }
    return std::nullopt;
}

// Lists the topics readDeviceMessage knows how to read for each kind. The two must change
// together, or a message is subscribed to and ignored, or expected and not subscribed to.
std::vector<std::string> deviceTopics(const DeviceConfig &d)
{
    switch (d.kind) {
    case DeviceKind::Zigbee2Mqtt:
        return { d.topic, d.topic + "/availability" };
    case DeviceKind::Tasmota:
        return { "stat/" + d.topic + "/POWER", "stat/" + d.topic + "/RESULT", "tele/" + d.topic + "/LWT",
            "tele/" + d.topic + "/STATE" };
    case DeviceKind::Topics:
        // When the level and the state share a topic it is listed once; readDeviceMessage takes
        // both from the one message.
        if (!d.levelTopic.empty() && d.levelStateTopic != d.stateTopic)
            return { d.stateTopic, d.levelStateTopic };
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

// Fills in just what this message tells. A field left unset means the message gave nothing for it,
// whereas Power::Unknown means the power was looked for and could not be understood.
DeviceUpdate readDeviceMessage(const DeviceConfig &d, std::string_view topic, std::string_view payload)
{
    DeviceUpdate u;
    switch (d.kind) {
    case DeviceKind::Zigbee2Mqtt:
        if (topic == d.topic) {
            // One message may carry any mix of the three: {"state":"ON","brightness":127} sets
            // power and steps and leaves mired unset.
            u.power = powerField(payload, "state");
            u.levelSteps = numberField(payload, "brightness");
            u.mired = numberField(payload, "color_temp");
        } else if (topic == d.topic + "/availability")
            u.online = presence(payload, "online", "offline");
        break;
    case DeviceKind::Tasmota:
        if (topic == "stat/" + d.topic + "/POWER")
            u.power = isText(payload) ? onOffWord(payload) : Power::Unknown;
        else if (topic == "stat/" + d.topic + "/RESULT")
            u.power = powerField(payload, "POWER");
        // A separate if, not an else, because a RESULT message can hold the power and the levels
        // together.
        if (topic == "stat/" + d.topic + "/RESULT" || topic == "tele/" + d.topic + "/STATE") {
            // The periodic state carries the power too, but the power is read
            // where it always was.
            u.levelSteps = numberField(payload, "Dimmer");
            u.mired = numberField(payload, "CT");
        } else if (topic == "tele/" + d.topic + "/LWT")
            u.online = presence(payload, "online", "offline");
        break;
    case DeviceKind::Topics:
        // Comes before the state check, whose break would otherwise skip the level when the two
        // topics differ.
        if (!d.levelTopic.empty() && topic == d.levelStateTopic) {
            if (d.levelField.empty())
                u.levelSteps = isText(payload) ? wholeNumber(payload) : std::nullopt;
            else
                u.levelSteps = numberField(payload, d.levelField);
        }
        if (topic != d.stateTopic)
            break;
        if (d.stateField.empty()) {
            const std::string_view value = isText(payload) ? trimmed(payload) : std::string_view();
            // Compared exactly, letter case included, unlike the on and off words of the other
            // kinds. If both values are the same, on wins.
            u.power = value == d.onValue ? Power::On : value == d.offValue ? Power::Off : Power::Unknown;
            break;
        }
        if (!isText(payload)) {
            u.power = Power::Unknown;
            break;
        }
        // A readable message without the field leaves the power unset, so a message about
        // something else on the same topic doesn't turn it to Unknown.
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
        // The message does not mention the field, so the update goes back as it was created,
        // neither a value nor unknown.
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
        // The cast matters: where char is signed, the bytes of a multi-byte UTF-8 character are
        // negative and would be blanked too. Control characters can still turn up here, as line
        // ends pass isText.
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    protocol::neutraliseListText(value);
    // Cut after the replacements, so the limit holds for the final text, and at a length
    // utf8CutLength picks so that no character is split.
    value.resize(utf8CutLength(value, kMaxInfoValue));
    if (value.empty()) {
        u.kind = InfoUpdate::Kind::Unknown;
        return u;
    }
    u.kind = InfoUpdate::Kind::Value;
    u.value = std::move(value);
    return u;
}

// Puts value in place of each "%1": "%1 of %1" with "5" gives "5 of 5". A text without "%1" comes
// back unchanged.
std::string infoText(const InfoConfig &info, const std::string &value)
{
    std::string out;
    std::string_view text = info.text;
    for (std::size_t at; (at = text.find("%1")) != std::string_view::npos;) {
        out.append(text.substr(0, at));
        out += value;
        // Searching goes on behind the marker in the template, not in the output, so a "%1" inside
        // value stays as it is and can't cause an endless loop.
        text.remove_prefix(at + 2);
    }
    out.append(text);
    return out;
}

} // namespace keystrel::houseserver
