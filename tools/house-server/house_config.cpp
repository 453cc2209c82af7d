// The house server's configuration file.
#include "house_config.h"

#include "common/ini_text.h"
#include "common/settings_store.h"
#include "common/text_rules.h"
#include "common/utf8.h"
#include "protocol/house_commands.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace keystrel::houseserver {

namespace {

// Larger than any configuration a house writes by hand; a bigger file is
// another file named by mistake.
constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

// A fault as the readers below report it: a line and a text, without the file's name, which
// parseHouseConfig adds when it turns this into a ConfigError.
struct Fault
{
    int line;
    std::string what;
};

// The keys of one section as the store reads them, with where they stand.
class Section
{
public:
    // Takes views and references into the parsed file and copies just the display name, so a
    // Section must not outlive the ParsedFile it was made from.
    Section(const detail::ParsedFile &file, std::string display, std::string_view header,
        const std::unordered_map<std::string, std::string_view> &keys)
        : m_file(file)
        , m_display(std::move(display))
        , m_header(header)
        , m_keys(keys)
    {
    }

    int headerLine() const { return lineOf(m_header); }
    const std::string &display() const { return m_display; }

    // True also for a key that is written with nothing after it. That is how "LevelTopic=" gets
    // refused as an empty topic instead of passing for a device without a level.
    bool has(const std::string &key) const { return m_keys.count(asciiLower(key)) != 0; }
    // The default stands in for an absent key alone. A key that is present but empty yields its
    // own empty value, which is why the callers test for emptiness after asking with a default.
    std::string value(const std::string &key, const std::string &def = {}) const
    {
        auto it = m_keys.find(asciiLower(key));
        return it == m_keys.end() ? def : ini::cleanValue(it->second);
    }
    // The line of a key, or the header's when the key is absent.
    int line(const std::string &key) const
    {
        auto it = m_keys.find(asciiLower(key));
        return it == m_keys.end() ? headerLine() : lineOf(it->second);
    }

    // The first key (by line) that is not among the known ones, or whose
    // value is longer than the store keeps (it would be used cut, silently).
    std::optional<Fault> keyFault(const std::vector<std::string> &known) const
    {
        std::optional<Fault> first;
        for (const auto &[key, raw] : m_keys) {
            const int at = lineOf(raw);
            // The keys come out of an unordered map, so the fault with the lowest line is kept and
            // a key at or below that line needs no check. This makes the reported fault the same
            // from run to run.
            if (first && first->line <= at)
                continue;
            // The known names are in the spelling meant for messages while the map's keys are
            // lower case; the match gives back the readable spelling for the length fault.
            const auto spelt = std::find_if(
                known.begin(), known.end(), [&key](const std::string &k) { return asciiLower(k) == key; });
            if (spelt == known.end())
                first = Fault { at, "unknown key \"" + key + "\" in [" + m_display + "]" };
            else if (const auto length = ini::uncutValue(raw).size(); length > kMaxSettingLength)
                first = Fault { at,
                    *spelt + " is " + std::to_string(length) + " bytes long; a value may have at most "
                        + std::to_string(kMaxSettingLength) };
        }
        return first;
    }

    Fault fault(const std::string &key, const std::string &what) const { return { line(key), what }; }

private:
    // Lines end as the store's reader ends them: LF, CR LF or a lone CR.
    int lineOf(std::string_view inFile) const
    {
        // The line is found from the distance between two pointers, so the view must point into
        // m_file.data itself; a view of a copied string would give a meaningless offset.
        const std::string_view data = m_file.data;
        const auto end = static_cast<std::size_t>(inFile.data() - data.data());
        int line = 1;
        for (std::size_t i = 0; i < end && i < data.size(); ++i) {
            if (data[i] == '\n' || (data[i] == '\r' && (i + 1 >= data.size() || data[i + 1] != '\n')))
                ++line;
        }
        return line;
    }

    const detail::ParsedFile &m_file;
    std::string m_display;
    std::string_view m_header;
    const std::unordered_map<std::string, std::string_view> &m_keys;
};

// "device12" → 12 for the prefix "device".
std::optional<long> sectionNumber(std::string_view name, std::string_view prefix)
{
    // A bare prefix is refused here, which also guarantees that there is a character at first to
    // look at below.
    if (!name.starts_with(prefix) || name.size() == prefix.size())
        return std::nullopt;
    long n = 0;
    const char *first = name.data() + prefix.size();
    auto [ptr, ec] = std::from_chars(first, name.data() + name.size(), n);
    // The digits must run to the end of the name and give at least 1: "device1x", "device0" and a
    // number too large for a long are refused. Leading zeros are accepted, so "device07" is 7 as
    // well, and parseHouseConfig has to catch two names with one number.
    if (ec != std::errc() || ptr != name.data() + name.size() || n < 1 || *first == '+')
        return std::nullopt;
    return n;
}

// What the broker refuses in a topic although it is well-formed UTF-8:
// control characters (C0, DEL, C1) and Unicode's noncharacters.
constexpr bool isTopicCharacter(char32_t cp)
{
    // The last test catches the two final code points of each Unicode plane, whatever the plane:
    // 0x1FFFE & 0xFFFE is 0xFFFE, just as for 0xFFFE and 0xFFFF themselves.
    return cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F) && !(cp >= 0xFDD0 && cp <= 0xFDEF)
        && (cp & 0xFFFE) != 0xFFFE;
}

// Text the broker takes in a topic, a client identity or a user name:
// anything else makes it refuse the whole subscription or connection.
std::optional<std::string> mqttTextFault(const std::string &text)
{
    // The result is the end of a sentence, which the caller puts after the key's name, as in
    // "Topic holds a NUL". NUL is valid UTF-8, so it gets its own test. Empty text passes, which
    // lets User and ClientId stay unset; topicFault refuses it for topics.
    if (text.find('\0') != std::string::npos)
        return "holds a NUL";
    if (!isUtf8(text))
        return "is not valid UTF-8";
    if (!eachCodePoint(text, isTopicCharacter))
        return "holds a control character or a noncharacter";
    return std::nullopt;
}

// A topic the server may subscribe to and publish on: no wildcards, which
// would make one device's state out of anybody's messages.
std::optional<std::string> topicFault(const std::string &topic)
{
    if (topic.empty())
        return "is empty";
    if (topic.find_first_of("+#") != std::string::npos)
        return "holds a wildcard (+ or #)";
    return mqttTextFault(topic);
}

std::vector<std::string> codeList(const std::string &text)
{
    // Codes keep the order in which they are written, and empty items are dropped: "a, ,b," gives
    // a and b. Empty text gives an empty list.
    std::vector<std::string> codes;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto code = std::string(ini::trim(item));
        if (!code.empty())
            codes.push_back(code);
    }
    return codes;
}

// Called when the file has a [Broker] section; without one the defaults of BrokerConfig stand. On
// a fault b may be half filled, which does no harm because the caller then drops the whole
// configuration.
std::optional<Fault> readBroker(const Section &s, BrokerConfig &b)
{
    if (auto f = s.keyFault({ "Host", "Port", "User", "PasswordFile", "ClientId", "CaFile" }))
        return f;
    b.host = s.value("Host", b.host);
    if (b.host.empty())
        return s.fault("Host", "Host is empty");
    if (s.has("Port")) {
        const std::string text = s.value("Port");
        int port = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
        // The number must use up the whole text: "1883x" stops at the x and is refused, an empty
        // Port fails to convert, and 70000 converts but is out of range.
        if (ec != std::errc() || ptr != text.data() + text.size() || port < 1 || port > 65535)
            return s.fault("Port", "Port is not a port number: \"" + text + "\"");
        b.port = port;
    }
    b.user = s.value("User");
    b.passwordFile = s.value("PasswordFile");
    if (!b.passwordFile.empty() && b.user.empty())
        return s.fault("PasswordFile", "PasswordFile needs a User");
    b.clientId = s.value("ClientId");
    for (const auto &[key, text] : { std::pair { "User", &b.user }, { "ClientId", &b.clientId } }) {
        if (auto f = mqttTextFault(*text))
            return s.fault(key, std::string(key) + " " + *f);
    }
    b.caFile = s.value("CaFile");
    // The lines are noted now because the Section is gone by the time the two files are opened.
    // For a key that is absent this is the header's line.
    b.passwordFileLine = s.line("PasswordFile");
    b.caFileLine = s.line("CaFile");
    return std::nullopt;
}

// The optional level keys of a device on plain topics.
std::optional<Fault> readLevelTopics(const Section &s, DeviceConfig &d)
{
    // Level keys without a LevelTopic would have no effect, so they are refused instead of being
    // ignored.
    if (!s.has("LevelTopic")) {
        for (const char *key : { "LevelStateTopic", "LevelField", "LevelMax" }) {
            if (s.has(key))
                return s.fault(key, std::string(key) + " needs a LevelTopic");
        }
        return std::nullopt;
    }
    d.levelTopic = s.value("LevelTopic");
    // Without a LevelStateTopic the level is read from the device's StateTopic, so d.stateTopic
    // must be filled before this function runs. A LevelStateTopic that is written but empty does
    // not fall back and is refused below.
    d.levelStateTopic = s.value("LevelStateTopic", d.stateTopic);
    for (const auto &[key, topic] :
        { std::pair { "LevelTopic", &d.levelTopic }, { "LevelStateTopic", &d.levelStateTopic } }) {
        if (auto f = topicFault(*topic))
            return s.fault(key, std::string(key) + " " + *f);
    }
    d.levelField = s.value("LevelField");
    // An absent LevelMax leaves the default of 100.
    if (s.has("LevelMax")) {
        const std::string text = s.value("LevelMax");
        int max = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), max);
        if (ec != std::errc() || ptr != text.data() + text.size() || max < 1 || max > 65535)
            return s.fault("LevelMax", "LevelMax is not a number from 1 to 65535: \"" + text + "\"");
        d.levelMax = max;
    }
    return std::nullopt;
}

std::optional<Fault> readDevice(const Section &s, DeviceConfig &d)
{
    // Used twice: as part of the known keys, and to refuse these keys for the other two kinds. A
    // new key for Kind=topics belongs in this list to get both.
    static const std::vector<std::string> kTopicsKeys = { "CommandTopic", "OnPayload", "OffPayload", "StateTopic",
        "StateField", "OnValue", "OffValue", "LevelTopic", "LevelStateTopic", "LevelField", "LevelMax" };
    // The keys of all kinds are known here whatever the device's Kind, so a key of the wrong kind
    // gets the more telling message further down instead of "unknown key".
    std::vector<std::string> known = { "Code", "Name", "Location", "Kind", "Topic", "On", "Off" };
    known.insert(known.end(), kTopicsKeys.begin(), kTopicsKeys.end());
    if (auto f = s.keyFault(known))
        return f;
    d.code = s.value("Code");
    if (d.code.empty())
        return s.fault("Code", "[" + s.display() + "] has no Code");
    d.name = s.value("Name");
    d.location = s.value("Location");
    // The kind is compared in lower case, so "Tasmota" works too; the fault quotes the value as it
    // was written.
    const std::string kind = asciiLower(s.value("Kind"));
    if (kind == "zigbee2mqtt")
        d.kind = DeviceKind::Zigbee2Mqtt;
    else if (kind == "tasmota")
        d.kind = DeviceKind::Tasmota;
    else if (kind == "topics")
        d.kind = DeviceKind::Topics;
    else if (kind.empty())
        return s.fault("Kind", "[" + s.display() + "] has no Kind (zigbee2mqtt, tasmota or topics)");
    else
        return s.fault("Kind", "Kind is not zigbee2mqtt, tasmota or topics: \"" + s.value("Kind") + "\"");
    // An absent or empty On or Off takes the command derived from the code, so the code must have
    // been read and found non-empty before this.
    d.onCommand = s.value("On");
    if (d.onCommand.empty())
        d.onCommand = protocol::house::deviceSwitchCommand(d.code, true);
    d.offCommand = s.value("Off");
    if (d.offCommand.empty())
        d.offCommand = protocol::house::deviceSwitchCommand(d.code, false);
    // One text for both could not tell on from off. The claim in parseHouseConfig would also
    // stumble over it, but would name the section as in conflict with itself.
    if (d.onCommand == d.offCommand)
        return s.fault("Off", "On and Off are the same command \"" + d.onCommand + "\"");
    // The bridge and plug kinds are described by Topic alone, so the keys for single topics and
    // payloads are refused and the function ends here for them.
    if (d.kind != DeviceKind::Topics) {
        for (const auto &key : kTopicsKeys) {
            if (s.has(key))
                return s.fault(key, key + " is only for Kind=topics");
        }
        d.topic = s.value("Topic");
        if (auto f = topicFault(d.topic))
            return s.fault("Topic", "Topic " + *f);
        return std::nullopt;
    }
    if (s.has("Topic"))
        return s.fault("Topic", "Topic is not for Kind=topics (CommandTopic and StateTopic are)");
    d.commandTopic = s.value("CommandTopic");
    d.stateTopic = s.value("StateTopic");
    for (const auto &[key, topic] :
        { std::pair { "CommandTopic", &d.commandTopic }, { "StateTopic", &d.stateTopic } }) {
        if (auto f = topicFault(*topic))
            return s.fault(key, std::string(key) + " " + *f);
    }
    d.onPayload = s.value("OnPayload");
    d.offPayload = s.value("OffPayload");
    d.stateField = s.value("StateField");
    d.onValue = s.value("OnValue");
    d.offValue = s.value("OffValue");
    // These four must have a value. StateField is left out because an empty one has a meaning: the
    // whole payload is the state.
    for (const char *key : { "OnPayload", "OffPayload", "OnValue", "OffValue" }) {
        if (s.value(key).empty())
            return s.fault(key, "[" + s.display() + "] has no " + key);
    }
    // A state message is told apart by these two values, so equal ones would leave on and off
    // indistinguishable. The comparison is exact, including case.
    if (d.onValue == d.offValue)
        return s.fault("OffValue", "OnValue and OffValue are the same");
    // Comes last because the level's state topic may default to the StateTopic read and checked
    // above.
    return readLevelTopics(s, d);
}

// The codes must already hold those of all devices. parseHouseConfig reads the devices first, so
// an event may stand above its devices in the file.
std::optional<Fault> readEvent(const Section &s, const std::set<std::string> &codes, EventConfig &e)
{
    if (auto f = s.keyFault({ "Name", "Off", "On" }))
        return f;
    e.name = s.value("Name");
    if (e.name.empty())
        return s.fault("Name", "[" + s.display() + "] has no Name");
    e.off = codeList(s.value("Off"));
    e.on = codeList(s.value("On"));
    // A misspelt code is refused at the key that names it, so an accepted event refers to
    // configured devices only.
    for (const auto &[key, list] : { std::pair { "Off", &e.off }, { "On", &e.on } }) {
        for (const auto &code : *list) {
            if (!codes.count(code))
                return s.fault(key, "no device has the code \"" + code + "\"");
        }
    }
    return std::nullopt;
}

// Command and Topic are required. Field may be empty for the whole payload, and a missing Text
// becomes "%1", which shows the bare value.
std::optional<Fault> readInfo(const Section &s, InfoConfig &i)
{
    if (auto f = s.keyFault({ "Command", "Topic", "Field", "Text" }))
        return f;
    i.command = s.value("Command");
    if (i.command.empty())
        return s.fault("Command", "[" + s.display() + "] has no Command");
    i.topic = s.value("Topic");
    if (auto f = topicFault(i.topic))
        return s.fault("Topic", "Topic " + *f);
    i.field = s.value("Field");
    i.text = s.value("Text", "%1");
    return std::nullopt;
}

// The numbered sections of one kind, by number.
struct Numbered
{
    // Keyed by number so that Device2 comes before Device10; sorted as text, "device10" would come
    // first.
    std::map<long, std::string> names; // number → section name (lower case)
};

} // namespace

std::string ConfigError::text() const
{
    return line > 0 ? file + ":" + std::to_string(line) + ": " + what : file + ": " + what;
}

std::optional<HouseConfig> parseHouseConfig(std::string data, const std::string &file, ConfigError &error)
{
    // The parsed file takes over the bytes, and the Sections made below point into it, so it has
    // to live until the function returns. The values put into config are strings of their own.
    const auto parsed = ini::parse(std::move(data));
    // Fills the caller's error and hands back the empty result, so a fault can be reported and
    // returned in one statement.
    auto fail = [&](const Fault &f) {
        error = { file, f.line, f.what };
        return std::nullopt;
    };
    // The name must be one of the parsed section names in lower case, since at() throws for a name
    // it does not hold.
    auto sectionOf = [&](const std::string &name) {
        return Section(*parsed, std::string(parsed->headers.at(name)), parsed->headers.at(name),
            parsed->sections.at(name));
    };

    // Every section is known before any is read, so faults come in the order
    // of the file's lines within each kind and unknown sections first.
    std::map<std::string, Numbered> numbered; // "device", "event", "info"
    // Holds the unknown section with the lowest line, so the report does not depend on the order
    // in which the loop meets the sections.
    std::optional<Fault> firstUnknown;
    for (const auto &[name, keys] : parsed->sections) {
        if (name == "broker")
            continue;
        bool placed = false;
        for (const char *prefix : { "device", "event", "info" }) {
            if (auto n = sectionNumber(name, prefix)) {
                // The insertion fails when the number is taken, as with [Device7] and [Device07],
                // and then leaves the first name in place for the message.
                auto [it, isNew] = numbered[prefix].names.emplace(*n, name);
                if (!isNew) {
                    const Section s = sectionOf(name), other = sectionOf(it->second);
                    // The loop may meet the two sections in either order, so their lines decide
                    // which one is reported as the repetition: the one further down the file.
                    const Section &later = s.headerLine() > other.headerLine() ? s : other;
                    const Section &earlier = &later == &s ? other : s;
                    return fail({ later.headerLine(),
                        "[" + later.display() + "] is the same section number as [" + earlier.display()
                            + "]" });
                }
                placed = true;
                break;
            }
        }
        if (!placed) {
            const Section s = sectionOf(name);
            if (!firstUnknown || s.headerLine() < firstUnknown->line)
                firstUnknown = Fault { s.headerLine(),
                    "unknown section [" + s.display() + "] (Broker, DeviceN, EventN, InfoN)" };
        }
    }
    if (firstUnknown)
        return fail(*firstUnknown);

    HouseConfig config;
    if (parsed->sections.count("broker")) {
        if (auto f = readBroker(sectionOf("broker"), config.broker))
            return fail(*f);
    }

    // Filled by the device loop and then used by the event loop to check the codes an event names.
    std::set<std::string> codes;
    std::map<std::string, std::string> commands; // command text → the section that answers it
    // Reserves a command text for one section, across devices and information lines alike, so that
    // a command has one answer. With On=lamp in [Device1], a Command=lamp in [Info2] is refused as
    // already [Device1]'s.
    auto claim
        = [&](const Section &s, const std::string &key, const std::string &command) -> std::optional<Fault> {
        auto [it, isNew] = commands.emplace(command, s.display());
        if (!isNew)
            return s.fault(key, "the command \"" + command + "\" is already [" + it->second + "]'s");
        return std::nullopt;
    };
    // Sections are read by number, not by their place in the file, so with faults in two devices
    // the one with the lower number is reported.
    for (const auto &[n, name] : numbered["device"].names) {
        const Section s = sectionOf(name);
        DeviceConfig d;
        if (auto f = readDevice(s, d))
            return fail(*f);
        if (!codes.insert(d.code).second)
            return fail(s.fault("Code", "a second device with the code \"" + d.code + "\""));
        if (auto f = claim(s, "On", d.onCommand))
            return fail(*f);
        if (auto f = claim(s, "Off", d.offCommand))
            return fail(*f);
        // The device is moved away last, after its code and both commands have been checked and
        // recorded.
        config.devices.push_back(std::move(d));
    }
    for (const auto &[n, name] : numbered["event"].names) {
        const Section s = sectionOf(name);
        EventConfig e;
        if (auto f = readEvent(s, codes, e))
            return fail(*f);
        // Event names must be unique among events, but they are not claimed as commands, so an
        // event may share its text with one.
        for (const auto &other : config.events) {
            if (other.name == e.name)
                return fail(s.fault("Name", "a second event named \"" + e.name + "\""));
        }
        config.events.push_back(std::move(e));
    }
    for (const auto &[n, name] : numbered["info"].names) {
        const Section s = sectionOf(name);
        InfoConfig i;
        if (auto f = readInfo(s, i))
            return fail(*f);
        if (auto f = claim(s, "Command", i.command))
            return fail(*f);
        config.infos.push_back(std::move(i));
    }
    // Sections of any kind may be missing: an empty file gives the default broker and no devices,
    // events or information lines.
    return config;
}

std::optional<HouseConfig> readHouseConfig(const std::string &file, ConfigError &error)
{
    // Binary mode keeps the line ends as they are in the file, and lineOf counts them from these
    // bytes.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = { file, 0, "cannot be read" };
        return std::nullopt;
    }
    std::string data;
    char buf[65536];
    // The last, partly filled block makes read fail but still has a count, so both are tested. A
    // file of 70000 bytes comes as 65536, then 4464 with a failed read, then 0, which ends the
    // loop.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        data.append(buf, static_cast<std::size_t>(in.gcount()));
        // Checked while reading, so a huge file is given up at most one buffer past the limit
        // instead of being loaded whole.
        if (data.size() > kMaxFileBytes) {
            error = { file, 0, "is too large to be a configuration" };
            return std::nullopt;
        }
    }
    // The loop also ends on a read error; bad() tells that from the normal end of the file, so a
    // partly read configuration is not parsed as if it were complete.
    if (in.bad()) {
        error = { file, 0, "cannot be read" };
        return std::nullopt;
    }
    return parseHouseConfig(std::move(data), file, error);
}

} // namespace keystrel::houseserver
