// The house server's logic without a broker: its configuration file, the
// device kinds' topics and payloads, the JSON it reads, and the answers to
// the light section's commands.
#include "client_id.h"
#include "connection_streak.h"
#include "device_kinds.h"
#include "house_config.h"
#include "house_state.h"
#include "json_field.h"
#include "message_mailbox.h"
#include "options.h"
#include "reconnect_pause.h"

#include "protocol/command_text.h"

#include <gtest/gtest.h>

#include <set>

namespace keystrel::houseserver {
namespace {

// A refused file is recorded as a failure with the parser's own message, but the caller still gets
// a default HouseConfig and runs on. gtest's ASSERT macros return without a value, so they cannot
// be used in a function that returns one.
HouseConfig parsed(const std::string &text)
{
    ConfigError error;
    auto config = parseHouseConfig(text, "house.ini", error);
    EXPECT_TRUE(config) << error.text();
    return config ? *config : HouseConfig {};
}

TEST(HouseConfigFile, ReadsEverySectionWithItsDefaults)
{
    // The device sections stand in the order 2, 1, 10 on purpose. Sorted by number they give 1, 2,
    // 10; sorted as text they would give 1, 10, 2 and put the Topics device at index 1. The text
    // also mixes CR LF and plain LF line ends, which must read alike.
    const HouseConfig c
        = parsed("[Broker]\r\nHost=mqtt.lan\r\nPort=8883\r\nUser=panel\r\nPasswordFile=/etc/pw\r\n"
                 "ClientId=hall-panel\r\nCaFile=/etc/ca.pem\r\n"
                 "[Device2]\nCode=B2\nKind=Tasmota\nTopic=plug2\n"
                 "[Device1]\nCode=A1\nName=Hall\nLocation=Ground\nKind=zigbee2mqtt\n"
                 "Topic=zigbee2mqtt/hall\nOn=lightson\n"
                 "[Device10]\nCode=C3\nKind=topics\nCommandTopic=relay/3/set\nOnPayload=1\n"
                 "OffPayload=0\nStateTopic=relay/3\nStateField=power\nOnValue=1\nOffValue=0\n"
                 "[Event1]\nName=Good night\nOff= A1 , B2\nOn=\n"
                 "[Info1]\nCommand=weather\nTopic=zigbee2mqtt/outside\nField=temperature\n"
                 "Text=Outside %1 C\n[Info2]\nCommand=door\nTopic=door/state\n");
    EXPECT_EQ(c.broker.host, "mqtt.lan");
    EXPECT_EQ(c.broker.port, 8883);
    EXPECT_EQ(c.broker.user, "panel");
    EXPECT_EQ(c.broker.passwordFile, "/etc/pw");
    // Lines count from one with the section header included: [Broker] is 1, Host 2, Port 3, User
    // 4, PasswordFile 5. The line is kept in the configuration beside the path itself.
    EXPECT_EQ(c.broker.passwordFileLine, 5);
    EXPECT_EQ(c.broker.clientId, "hall-panel");
    EXPECT_EQ(c.broker.caFile, "/etc/ca.pem");
    ASSERT_EQ(c.devices.size(), 3u); // by section number, not by place in the file
    EXPECT_EQ(c.devices[0].code, "A1");
    EXPECT_EQ(c.devices[0].name, "Hall");
    EXPECT_EQ(c.devices[0].location, "Ground");
    EXPECT_EQ(c.devices[0].onCommand, "lightson");
    // On and Off have separate defaults built from the code, "ex" + code + "on" or "off". Device1
    // replaces On alone, so its off command stays exA1off.
    EXPECT_EQ(c.devices[0].offCommand, "exA1off");
    EXPECT_EQ(c.devices[1].kind, DeviceKind::Tasmota);
    EXPECT_EQ(c.devices[1].onCommand, "exB2on");
    EXPECT_EQ(c.devices[2].kind, DeviceKind::Topics);
    EXPECT_EQ(c.devices[2].stateField, "power");
    ASSERT_EQ(c.events.size(), 1u);
    // Blanks around the commas and at the start of the list are dropped, so " A1 , B2" gives two
    // clean codes. An empty "On=" gives an empty list rather than a list with one empty code.
    EXPECT_EQ(c.events[0].off, (std::vector<std::string> { "A1", "B2" }));
    EXPECT_TRUE(c.events[0].on.empty());
    ASSERT_EQ(c.infos.size(), 2u);
    EXPECT_EQ(c.infos[0].text, "Outside %1 C");
    // Without a Text the value is shown as it is, through the bare placeholder. Without a Field
    // the whole payload is the value rather than one member of a JSON object.
    EXPECT_EQ(c.infos[1].text, "%1");
    EXPECT_TRUE(c.infos[1].field.empty());

    // An empty file is accepted: every key has a default or belongs to a section that may be left
    // out.
    const HouseConfig empty = parsed("");
    EXPECT_EQ(empty.broker.host, "127.0.0.1");
    EXPECT_EQ(empty.broker.port, 1883);
}

TEST(HouseConfigFile, RefusesABrokenFileWithTheLineAndWhatIsWrong)
{
    const std::string zigbee = "Kind=zigbee2mqtt\nTopic=z/a\n";
    struct Case
    {
        std::string text;
        int line;
        // A part of the expected message, enough to tell the faults apart; the quoted value at the
        // end is given in some cases only.
        std::string what;
    } cases[] = {
        { "[Broker]\nPort=18x83\n", 2, "Port is not a port number: \"18x83\"" },
        { "[Broker]\nPort=0\n", 2, "Port is not a port number" },
        { "[Broker]\nHost=\n", 2, "Host is empty" },
        { "[Broker]\n\nPasswordFile=/etc/pw\n", 3, "PasswordFile needs a User" },
        { "[Broker]\nHots=x\n", 2, "unknown key \"hots\" in [Broker]" },
        { "; lights\n[Lights]\nCode=A1\n", 2, "unknown section [Lights]" },
        { "[DeviceX]\nCode=A1\n", 1, "unknown section [DeviceX]" },
        { "[Device1]\n" + zigbee, 1, "[Device1] has no Code" },
        { "[Device1]\nCode=A1\nTopic=z/a\n", 1, "[Device1] has no Kind" },
        { "[Device1]\nCode=A1\nKind=zigbee\nTopic=z/a\n", 3,
            "Kind is not zigbee2mqtt, tasmota or topics: \"zigbee\"" },
        { "[Device1]\nCode=A1\nKind=tasmota\n", 1, "Topic is empty" },
        { "[Device1]\nCode=A1\nKind=tasmota\nTopic=plugs/+\n", 4, "Topic holds a wildcard" },
        { "[Device1]\nCode=A1\nKind=tasmota\nTopic=p\nStateTopic=s\n", 5,
            "StateTopic is only for Kind=topics" },
        { "[Device1]\nCode=A1\nKind=topics\nTopic=p\n", 4, "Topic is not for Kind=topics" },
        { "[Device1]\nCode=A1\nKind=topics\nCommandTopic=c\nStateTopic=s/"
          "#\nOnPayload=1\nOffPayload=0\nOnValue=1\n"
          "OffValue=0\n",
            5, "StateTopic holds a wildcard" },
        { "[Device1]\nCode=A1\nKind=topics\nCommandTopic=c\nStateTopic=s\nOnPayload=1\nOffPayload=0\nOnValue="
          "1\n",
            1, "[Device1] has no OffValue" },
        { "[Device1]\nCode=A1\n" + zigbee + "On=x\nOff=x\n", 6, "On and Off are the same command" },
        { "[Device1]\nCode=A1\n" + zigbee + "[Device2]\nCode=A1\nKind=tasmota\nTopic=p\n", 6,
            "a second device with the code \"A1\"" },
        { "[Device1]\nCode=A1\n" + zigbee + "[Device2]\nCode=B1\nKind=tasmota\nTopic=p\nOn=exA1on\n", 9,
            "the command \"exA1on\" is already [Device1]'s" },
        { "[Device1]\nCode=A1\n" + zigbee + "[Device01]\nCode=B1\nKind=tasmota\nTopic=p\n", 5,
            "[Device01] is the same section number as [Device1]" },
        { "[Device1]\nCode=A1\n" + zigbee + "[Event1]\nName=Night\nOn=A1,A2\n", 7,
            "no device has the code \"A2\"" },
        { "[Event1]\nOff=\n", 1, "[Event1] has no Name" },
        { "[Event1]\nName=N\n[Event2]\nName=N\n", 4, "a second event named \"N\"" },
        { "[Info1]\nTopic=t\n", 1, "[Info1] has no Command" },
        { "[Info1]\nCommand=w\nTopic=\n", 3, "Topic is empty" },
        { "[Device1]\nCode=A1\n" + zigbee + "[Info1]\nCommand=exA1off\nTopic=t\n", 6,
            "the command \"exA1off\" is already [Device1]'s" },
        // What the broker would refuse, so that no device would ever work.
        { "[Device1]\nCode=A1\nKind=tasmota\nTopic=plug\xFF\n", 4, "Topic is not valid UTF-8" },
        { "[Device1]\nCode=A1\nKind=tasmota\nTopic=plug\xC0\xAF\n", 4, "Topic is not valid UTF-8" },
        { "[Info1]\nCommand=w\nTopic=t\x01x\n", 3, "Topic holds a control character" },
        { "[Info1]\nCommand=w\nTopic=t\xC2\x85x\n", 3, "Topic holds a control character" },
        { "[Device1]\nCode=A1\nKind=topics\nCommandTopic=c\xEF\xBF\xBF\nStateTopic=s\n", 4,
            "CommandTopic holds a control character or a noncharacter" },
        { "[Broker]\nClientId=hall\xE9\n", 2, "ClientId is not valid UTF-8" },
        { "[Broker]\nUser=\x7F\n", 2, "User holds a control character" },
        // What the store would cut: used cut, it would name another topic.
        { "[Device1]\nCode=A1\nKind=tasmota\nTopic=" + std::string(70000, 't') + "\n", 4,
            "Topic is 70000 bytes long; a value may have at most 254" },
        { "[Device1]\nName=\"" + std::string(255, 'n') + "\"\nCode=A1\n" + zigbee, 2,
            "Name is 255 bytes long" },
        // Lines are counted as the store reads them: CR LF and a lone CR end one line each.
        { "[Broker]\r\nHost=h\r\n\r\nPort=x\r\n", 4, "Port is not a port number" },
        { "[Broker]\rHost=h\rPort=x\r", 3, "Port is not a port number" },
    };
    for (const auto &c : cases) {
        ConfigError error;
        EXPECT_FALSE(parseHouseConfig(c.text, "house.ini", error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        // Searched for rather than compared, because the cases hold only the telling part of the
        // message.
        EXPECT_NE(error.what.find(c.what), std::string::npos) << error.what << "\nfor\n" << c.text;
        // rfind with position 0 tests for a prefix: the text must begin with the file name, the
        // line and a colon, as in "house.ini:2: ", the form editors and compilers use to point at
        // a place.
        EXPECT_EQ(error.text().rfind("house.ini:" + std::to_string(c.line) + ": ", 0), 0u) << error.text();
    }
}

// A file that cannot be opened has no line to blame, so the text goes straight from the path to
// the reason, without the number that a parse error carries.
TEST(HouseConfigFile, AMissingFileIsRefusedAsAWhole)
{
    ConfigError error;
    EXPECT_FALSE(readHouseConfig("/nonexistent/house.ini", error));
    EXPECT_EQ(error.text(), "/nonexistent/house.ini: cannot be read");
}

TEST(HouseServerOptions, ParsesTheCommandLine)
{
    std::string error;
    // Port 0 is accepted here for listening, although the configuration refuses it as the broker's
    // port. A repeated --allow adds to the list in the order given and does not replace the one
    // before.
    auto o = parseOptions({ "--config", "h.ini", "--port", "0", "--listen", "0.0.0.0", "--allow",
                              "10.0.0.0/8", "--allow", "192.168.1.0/24" },
        error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->config, "h.ini");
    EXPECT_EQ(o->port, 0);
    EXPECT_EQ(o->listen, "0.0.0.0");
    EXPECT_EQ(o->allow, (std::vector<std::string> { "10.0.0.0/8", "192.168.1.0/24" }));
    auto defaults = parseOptions({ "--config", "h.ini" }, error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->port, 8889);
    EXPECT_EQ(defaults->listen, "127.0.0.1");
    // In turn: nothing at all, no --config, --config without its value, a port one above the
    // 16-bit range, and an option that does not exist.
    for (const auto &bad : std::vector<std::vector<std::string>> { {}, { "--port", "1" }, { "--config" },
             { "--config", "h", "--port", "65536" }, { "--config", "h", "--mpd", "x" } })
        EXPECT_FALSE(parseOptions(bad, error)) << (bad.empty() ? "" : bad[0]);
    // --help is accepted without --config, which is otherwise required. Asking for help must not
    // fail for want of a file.
    EXPECT_TRUE(parseOptions({ "--help" }, error));
}

TEST(JsonPayload, ReadsOneFieldOfAWellFormedObject)
{
    using R = JsonField::Result;
    // Four results are kept apart because callers treat them differently. Found carries the text
    // of the value, Absent covers a missing name and null, Structure means the name holds an array
    // or object, and NotAnObject means the payload as a whole could not be read. The value stays
    // empty in all but the first.
    struct Case
    {
        std::string payload;
        std::string field;
        R result;
        std::string value;
    } cases[] = {
        { R"({"state":"ON","brightness":254})", "state", R::Found, "ON" },
        { R"( { "temperature" : 21.5 , "humidity": 40 } )", "temperature", R::Found, "21.5" },
        { R"({"a":{"state":"OFF"},"state":"ON"})", "state", R::Found,
            "ON" }, // nested names are not the field
        { R"({"a":{"state":"OFF"}})", "state", R::Absent, "" },
        { R"({"state":null})", "state", R::Absent, "" },
        { R"({"state":[1,2]})", "state", R::Structure, "" },
        { R"({"state":{"on":true}})", "state", R::Structure, "" },
        // Of a repeated name the first value counts; null and structures give way to it.
        { R"({"state":null,"state":"ON"})", "state", R::Found, "ON" },
        { R"({"state":[],"state":"ON"})", "state", R::Found, "ON" },
        { R"({"state":"OFF","state":[]})", "state", R::Found, "OFF" },
        { R"({"state":null,"state":{},"state":null})", "state", R::Structure, "" },
        { R"({"ok":true,"bad":false})", "bad", R::Found, "false" },
        { R"({"t":-1.5e+3})", "t", R::Found, "-1.5e+3" },
        { R"({"s":"a\"b\\c\u00e9\ud83d\ude00"})", "s", R::Found, "a\"b\\c\xC3\xA9\xF0\x9F\x98\x80" },
        { R"({"state":"ON","state":"OFF"})", "state", R::Found, "ON" },
        { R"({})", "state", R::Absent, "" },
        { "ON", "state", R::NotAnObject, "" },
        { R"(["state"])", "state", R::NotAnObject, "" },
        { R"({"state":"ON"} x)", "state", R::NotAnObject, "" },
        { R"({"state":"ON",})", "state", R::NotAnObject, "" },
        { R"({"state":"ON")", "state", R::NotAnObject, "" },
        { R"({"s":"\ud83d"})", "s", R::NotAnObject, "" }, // half a pair
        { R"({"s":01x})", "s", R::NotAnObject, "" },
        { "{\"s\":\"a\nb\"}", "s", R::NotAnObject, "" }, // raw control character in a string
        { "", "state", R::NotAnObject, "" },
        { std::string(100, '[') + std::string(100, ']'), "state", R::NotAnObject, "" },
        { "{\"a\":" + std::string(20, '[') + std::string(20, ']') + ",\"state\":\"OFF\"}", "state", R::Found,
            "OFF" },
        { "{\"a\":" + std::string(10000, '[') + std::string(10000, ']') + "}", "state", R::NotAnObject, "" },
    };
    for (const auto &c : cases) {
        // The whole payload has to be well formed, even after the field was found: a trailing "x"
        // or comma turns a good state into NotAnObject. Nesting inside other members is skipped up
        // to a limit, so 20 brackets pass and 10000 are refused instead of being followed down.
        const JsonField f = jsonField(c.payload, c.field);
        // The payload is cut to 80 characters in the failure text, since one case is over 20000
        // characters long.
        EXPECT_EQ(f.result, c.result) << c.payload.substr(0, 80);
        EXPECT_EQ(f.value, c.value) << c.payload.substr(0, 80);
    }
}

// Only what the topic and message functions need is filled in. The on and off commands stay unset
// because they are given their defaults by the parser, which this helper goes around.
DeviceConfig zigbeeLight()
{
    DeviceConfig d;
    d.code = "A1";
    d.kind = DeviceKind::Zigbee2Mqtt;
    d.topic = "zigbee2mqtt/hall";
    return d;
}

DeviceConfig tasmotaPlug()
{
    DeviceConfig d;
    d.code = "B2";
    d.kind = DeviceKind::Tasmota;
    // Just the device's own part of the topic. The kind adds the rest on both sides, giving for
    // example stat/plug2/POWER for states and cmnd/plug2/POWER for presses.
    d.topic = "plug2";
    return d;
}

// With an empty field the whole payload is compared with onValue and offValue. With a name the
// payload must be a JSON object and that member is compared instead, so a bare "1" is On for the
// first and Unknown for the second.
DeviceConfig relay(const std::string &field)
{
    DeviceConfig d;
    d.code = "C3";
    d.kind = DeviceKind::Topics;
    d.commandTopic = "relay/3/set";
    d.onPayload = "1";
    d.offPayload = "0";
    d.stateTopic = "relay/3";
    d.stateField = field;
    d.onValue = "1";
    d.offValue = "0";
    return d;
}

TEST(DeviceKinds, TopicsAndPressesFollowEachKindsConvention)
{
    EXPECT_EQ(deviceTopics(zigbeeLight()),
        (std::vector<std::string> { "zigbee2mqtt/hall", "zigbee2mqtt/hall/availability" }));
    EXPECT_EQ(deviceTopics(tasmotaPlug()),
        (std::vector<std::string> { "stat/plug2/POWER", "stat/plug2/RESULT", "tele/plug2/LWT", "tele/plug2/STATE" }));
    // Only the state topic is listened to. The command topic, relay/3/set, is written to and never
    // subscribed.
    EXPECT_EQ(deviceTopics(relay("")), (std::vector<std::string> { "relay/3" }));
    struct Case
    {
        DeviceConfig device;
        bool on;
        std::string topic, payload;
    } cases[] = {
        { zigbeeLight(), true, "zigbee2mqtt/hall/set", R"({"state":"ON"})" },
        { zigbeeLight(), false, "zigbee2mqtt/hall/set", R"({"state":"OFF"})" },
        { tasmotaPlug(), true, "cmnd/plug2/POWER", "ON" },
        { tasmotaPlug(), false, "cmnd/plug2/POWER", "OFF" },
        { relay(""), true, "relay/3/set", "1" },
        { relay(""), false, "relay/3/set", "0" },
    };
    for (const auto &c : cases) {
        // The choice of topic and payload needs no state: the same device and direction give the
        // same message, whatever the light was doing before.
        const Publish p = switchCommand(c.device, c.on);
        EXPECT_EQ(p.topic, c.topic);
        EXPECT_EQ(p.payload, c.payload);
    }
}

TEST(DeviceKinds, MessagesTellStateAndPresence)
{
    using P = Power;
    // An empty power means that the message says nothing of the state, so the last known one
    // stands. That differs from Power::Unknown, which replaces the last known state because the
    // message should have told it and could not be understood.
    const std::optional<P> same;
    // The same for presence: empty leaves it as it was, which is also the answer to an
    // availability text that is neither online nor offline, such as "maybe".
    const std::optional<bool> kept;
    // Well-formed JSON that says ON, but longer than kMaxPayload by the text around the padding.
    // It has to come out as Unknown for its size alone, before its content counts.
    const std::string huge = R"({"state":"ON","pad":")" + std::string(kMaxPayload, 'x') + "\"}";
    // Each row is one message on its own, without any history. One row gives its length, 16, by
    // hand: 14 characters of valid JSON, a zero byte and a control byte. A plain literal would end
    // at the zero and pass as a good message.
    struct Case
    {
        DeviceConfig device;
        std::string topic, payload;
        std::optional<P> power;
        std::optional<bool> online;
    } cases[] = {
        { zigbeeLight(), "zigbee2mqtt/hall", R"({"state":"ON","brightness":200})", P::On, kept },
        { zigbeeLight(), "zigbee2mqtt/hall", R"({"state":"OFF"})", P::Off, kept },
        { zigbeeLight(), "zigbee2mqtt/hall", R"({"state":"TOGGLE"})", P::Unknown, kept },
        { zigbeeLight(), "zigbee2mqtt/hall", R"({"linkquality":80})", same,
            kept }, // says nothing of the state
        { zigbeeLight(), "zigbee2mqtt/hall", R"({"state":["ON"]})", P::Unknown, kept }, // no state either
        { zigbeeLight(), "zigbee2mqtt/hall", R"({"state":{"l1":"ON"}})", P::Unknown, kept },
        { zigbeeLight(), "zigbee2mqtt/hall", R"({"state":null})", same, kept },
        { zigbeeLight(), "zigbee2mqtt/hall", "ON", P::Unknown, kept }, // not JSON
        { zigbeeLight(), "zigbee2mqtt/hall", std::string("{\"state\":\"ON\"}\0\x01", 16), P::Unknown, kept },
        { zigbeeLight(), "zigbee2mqtt/hall", "\xFF\xFE{}", P::Unknown, kept },
        { zigbeeLight(), "zigbee2mqtt/hall", huge, P::Unknown, kept },
        { zigbeeLight(), "zigbee2mqtt/hall/availability", "offline", same, false },
        { zigbeeLight(), "zigbee2mqtt/hall/availability", R"({"state":"offline"})", same, false },
        { zigbeeLight(), "zigbee2mqtt/hall/availability", R"({"state":"online"})", same, true },
        { zigbeeLight(), "zigbee2mqtt/hall/availability", "online", same, true },
        { zigbeeLight(), "zigbee2mqtt/hall/availability", "maybe", same, kept },
        { tasmotaPlug(), "stat/plug2/POWER", "ON", P::On, kept },
        { tasmotaPlug(), "stat/plug2/POWER", "OFF", P::Off, kept },
        { tasmotaPlug(), "stat/plug2/POWER", "50", P::Unknown, kept },
        { tasmotaPlug(), "stat/plug2/RESULT", R"({"POWER":"ON"})", P::On, kept },
        { tasmotaPlug(), "stat/plug2/RESULT", R"({"POWER":"OFF"})", P::Off, kept },
        { tasmotaPlug(), "stat/plug2/RESULT", R"({"Dimmer":40})", same, kept },
        { tasmotaPlug(), "stat/plug2/RESULT", R"({"POWER":{}})", P::Unknown, kept },
        { tasmotaPlug(), "stat/plug2/RESULT", "garbage", P::Unknown, kept },
        { tasmotaPlug(), "tele/plug2/LWT", "Offline", same, false },
        { tasmotaPlug(), "tele/plug2/LWT", "Online", same, true },
        { relay(""), "relay/3", "1", P::On, kept },
        { relay(""), "relay/3", "0\n", P::Off, kept },
        { relay(""), "relay/3", "2", P::Unknown, kept },
        { relay("power"), "relay/3", R"({"power":"1"})", P::On, kept },
        { relay("power"), "relay/3", R"({"power":0})", P::Off, kept },
        { relay("power"), "relay/3", R"({"volts":230})", same, kept },
        { relay("power"), "relay/3", R"({"power":[1]})", P::Unknown, kept },
        { relay("power"), "relay/3", "1", P::Unknown, kept },
        { relay(""), "relay/other", "1", same, kept },
    };
    for (const auto &c : cases) {
        // The topic decides how the payload is read, and a topic that is not the device's changes
        // nothing. Blank space at the end of a plain payload is ignored, so "0\n" still matches
        // the off value "0".
        const DeviceUpdate u = readDeviceMessage(c.device, c.topic, c.payload);
        EXPECT_EQ(u.power, c.power) << c.topic << " " << c.payload.substr(0, 60);
        EXPECT_EQ(u.online, c.online) << c.topic << " " << c.payload.substr(0, 60);
    }
}

TEST(DeviceKinds, InformationLinesShowAShortLineOfTheValue)
{
    // Reads one member of a JSON object. A message without that member is Keep, as sensors may
    // report their values in separate messages; one that holds a structure there, or is no object,
    // is Unknown.
    InfoConfig field { "weather", "outside", "temperature", "Outside %1 C" };
    // Takes the payload as it stands, with blanks trimmed at both ends and line breaks inside
    // turned into spaces. The placeholder appears twice so that infoText is seen to replace each
    // one.
    InfoConfig whole { "door", "door/state", "", "%1 (%1)" };
    using K = InfoUpdate::Kind;
    // The value is set for Kind::Value only. Angle brackets in it become round ones, because
    // answers are joined with a bracketed mark and a sensor could otherwise add items of its own.
    struct Case
    {
        InfoConfig info;
        std::string payload;
        K kind;
        std::string value;
    } cases[] = {
        { field, R"({"temperature":21.5,"humidity":40})", K::Value, "21.5" },
        { field, R"({"humidity":40})", K::Keep, "" },
        { field, R"({"temperature":{"value":21.5}})", K::Unknown, "" },
        { field, R"({"temperature":[21.5]})", K::Unknown, "" },
        // One item of a list answer, whatever the sensor puts in it.
        { field, R"({"temperature":"5<BR>on<BR>"})", K::Value, "5(BR)on(BR)" },
        { whole, "<b>open</b>", K::Value, "(b)open(/b)" },
        { field, "21.5", K::Unknown, "" },
        { whole, "  open\r\n", K::Value, "open" },
        { whole, "two\nlines", K::Value, "two lines" },
        { whole, std::string(300, 'x'), K::Value, std::string(kMaxInfoValue, 'x') },
        { whole, std::string("a\0b", 3), K::Unknown, "" },
        { whole, "", K::Unknown, "" },
    };
    for (const auto &c : cases) {
        const InfoUpdate u = readInfoMessage(c.info, c.payload);
        EXPECT_EQ(u.kind, c.kind) << c.payload.substr(0, 60);
        EXPECT_EQ(u.value, c.value) << c.payload.substr(0, 60);
    }
    // The limit is in bytes and must not cut a UTF-8 character in two. The leading "z" moves the
    // two-byte characters to odd offsets, so a cut at an even limit would fall inside one; the
    // value then ends one byte earlier.
    std::string accents;
    for (int i = 0; i < 150; ++i)
        accents += "\xC3\xA9"; // 300 bytes of two-byte characters
    const InfoUpdate cut = readInfoMessage(whole, "z" + accents);
    EXPECT_EQ(cut.value, "z" + accents.substr(0, kMaxInfoValue - 2)); // 199 bytes would split a character
    EXPECT_EQ(infoText(field, "21.5"), "Outside 21.5 C");
    EXPECT_EQ(infoText(whole, "open"), "open (open)");
}

// Records what the house publishes; refuses while the broker is "down".
class FakeBroker : public Publisher
{
public:
    bool publish(const Publish &m) override
    {
        // A refused message leaves no trace in sent, so a test can tell from the list alone what
        // reached the broker.
        if (!up)
            return false;
        sent.push_back(m.topic + " " + m.payload);
        return true;
    }
    // Switched by the tests to play a broker that goes away and comes back, without telling the
    // house: it learns of it only from publish returning false.
    bool up = true;
    // One entry for each accepted message, topic and payload joined by a space, in the order of
    // sending. It grows until a test clears it, so cases that compare it clear it first.
    std::vector<std::string> sent;
};

// Chosen for its edge cases: A1 is the beginning of A12, Device2 has no name, K has commands of
// its own in place of the defaults, the event Empty switches nothing, and both information lines
// read the same topic.
HouseConfig sampleHouse()
{
    return parsed("[Device1]\nCode=A1\nName=Hall\nLocation=Ground\nKind=zigbee2mqtt\nTopic=z/hall\n"
                  "[Device2]\nCode=A12\nKind=zigbee2mqtt\nTopic=z/a12\n"
                  "[Device3]\nCode=B2\nName=Plug\nKind=tasmota\nTopic=plug2\n"
                  "[Device4]\nCode=K\nKind=tasmota\nTopic=k\nOn=lamp up\nOff=lamp down\n"
                  "[Event1]\nName=Good night\nOff=A1,B2\nOn=K\n[Event2]\nName=Empty\n"
                  "[Info1]\nCommand=weather\nTopic=z/outside\nField=temperature\nText=Outside %1 C\n"
                  "[Info2]\nCommand=plug power\nTopic=z/outside\nField=power\n");
}

TEST(HouseAnswers, StatesComeFromTheLastMessageAndThePrefixRuleOfTheSimulator)
{
    House house(sampleHouse());
    FakeBroker broker;
    // Each topic appears once, in order of first need. Two devices share the base "z", yet its two
    // bridge lists are asked for once, after the first of them; z/outside serves two information
    // lines.
    EXPECT_EQ(house.subscriptions(),
        (std::vector<std::string> { "z/hall", "z/hall/availability", "z/bridge/devices", "z/bridge/groups",
            "z/a12", "z/a12/availability", "stat/plug2/POWER", "stat/plug2/RESULT", "tele/plug2/LWT",
            "tele/plug2/STATE", "stat/k/POWER", "stat/k/RESULT", "tele/k/LWT", "tele/k/STATE", "z/outside" }));
    EXPECT_EQ(house.answer("stA1", broker), "unknown"); // nothing received yet
    house.received("z/hall", R"({"state":"ON"})");
    house.received("z/a12", R"({"state":"OFF"})");
    house.received("stat/plug2/POWER", "OFF");
    house.received("stat/k/RESULT", R"({"POWER":"ON"})");
    // The panel may add letters after a code, so a code matches as the beginning of what is asked.
    // "A12o" begins with both A1 and A12 and must get A12's state, while "A13" must not be taken
    // for A1 with something added. Upper and lower case differ.
    struct Case
    {
        std::string asked, state;
    } cases[] = {
        { "A1", "on" },
        { "A1o", "on" },
        { "A1 ", "on" },
        { "A12", "off" },
        { "A12o", "off" },
        { "A13", "unknown" },
        { "B2o", "off" },
        { "Kdo", "on" },
        { "K", "on" },
        { "a1o", "unknown" },
        { "", "unknown" },
        { "Z9o", "unknown" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(house.answer("st" + c.asked, broker), c.state) << c.asked;

    // Being offline hides the state but does not erase it: the power from z/hall is kept apart
    // from the presence, which is why "on" returns below without a new state message.
    house.received("z/hall/availability", "offline");
    EXPECT_EQ(house.stateOf("A1o"), "unknown");
    house.received("z/hall/availability", R"({"state":"online"})");
    EXPECT_EQ(house.stateOf("A1o"), "on"); // the last state is known again
    // An unreadable state message does replace the last state, unlike one that leaves the state
    // out.
    house.received("z/hall", "garbage");
    EXPECT_EQ(house.stateOf("A1o"), "unknown");

    // After a lost connection every state may be out of date, so all are forgotten, including
    // those of devices that were never reported offline.
    house.brokerLost();
    for (const auto *code : { "A12o", "B2o", "Kdo" })
        EXPECT_EQ(house.stateOf(code), "unknown") << code;
    EXPECT_TRUE(broker.sent.empty()); // a state is never a round trip
}

TEST(HouseAnswers, PressesListsEventsAndInformationLines)
{
    House house(sampleHouse());
    FakeBroker broker;
    // The answer and the exact messages that the command may cause. An empty list matters as much
    // as a full one: "none" must not have switched anything on the way.
    struct Case
    {
        std::string command, answer;
        // In sending order. An event sends its Off devices first, in the order of its list, and
        // then its On devices: A1, B2, then K.
        std::vector<std::string> sent;
    } cases[] = {
        { "exA1on", "ok", { R"(z/hall/set {"state":"ON"})" } },
        { "exA1off", "ok", { R"(z/hall/set {"state":"OFF"})" } },
        { "exB2on", "ok", { "cmnd/plug2/POWER ON" } },
        { "lamp down", "ok", { "cmnd/k/POWER OFF" } },
        { "exKon", "none", {} }, // K has commands of its own
        { "exA1ON", "none", {} },
        { "evGood night", "ok",
            { R"(z/hall/set {"state":"OFF"})", "cmnd/plug2/POWER OFF", "cmnd/k/POWER ON" } },
        { "evEmpty", "ok", {} },
        { "evGood", "none", {} },
        { "device:count", "4", {} },
        { "device:name:1", "Hall", {} },
        { "device:code:2", "A12", {} },
        { "device:location:1", "Ground", {} },
        { "device:name:2", "none", {} }, // no name
        { "device:name:5", "none", {} },
        { "device:name:0", "none", {} },
        { "device:name:x", "none", {} },
        { "et:count", "2", {} },
        { "et:name:1", "Good night", {} },
        { "et:name:3", "none", {} },
        { "weather", "none", {} }, // no message yet
        { "what", "none", {} },
        { "", "none", {} },
    };
    for (const auto &c : cases) {
        broker.sent.clear();
        // Commands and event names must match as a whole, so "exA1ON" and "evGood" are not
        // recognised. Numbers in the list queries start at 1; 0, a number past the end, a word and
        // an entry without a name all answer "none".
        EXPECT_EQ(house.answer(c.command, broker), c.answer) << c.command;
        EXPECT_EQ(broker.sent, c.sent) << c.command;
    }

    // The broker away: presses answer "error" so the panel sends them again.
    broker.up = false;
    EXPECT_EQ(house.answer("exA1on", broker), "error");
    // An event fails as a whole when its messages are refused, just as a single press does.
    EXPECT_EQ(house.answer("evGood night", broker), "error");
    // Answered from the configuration, so it works with the broker away.
    EXPECT_EQ(house.answer("device:count", broker), "4");
    broker.up = true;

    // One message feeds both information lines on the topic. The number goes into the text just as
    // the sensor wrote it.
    house.received("z/outside", R"({"temperature":-3,"power":"12 W"})");
    EXPECT_EQ(house.answer("weather", broker), "Outside -3 C");
    EXPECT_EQ(house.answer("plug power", broker), "12 W");
    house.received("z/outside", R"({"temperature":-4})");
    EXPECT_EQ(house.answer("weather", broker), "Outside -4 C");
    EXPECT_EQ(house.answer("plug power", broker), "12 W"); // not in this message: kept
    // Not an object, so the line no longer has a value. Compare the message before it, which
    // merely left out "power" and let the old value stand.
    house.received("z/outside", "\x01\x02");
    EXPECT_EQ(house.answer("weather", broker), "none");

    // Joined commands are split at the tilde and answered in order, one answer for each.
    EXPECT_EQ(house.answerAll("device:count~et:count~stA1", broker),
        (std::vector<std::string> { "4", "2", "unknown" }));
    // The loop starts at 1 because the first command is already there, so kMaxJoined + 6 commands
    // are asked in all.
    std::string many = "exA1on";
    for (std::size_t i = 1; i < House::kMaxJoined + 6; ++i)
        many += "~exA1on";
    broker.sent.clear();
    const auto answers = house.answerAll(many, broker);
    // An assertion, since the next two lines index into the answers. Commands past the limit still
    // get an answer each, which keeps answers and commands in step.
    ASSERT_EQ(answers.size(), House::kMaxJoined + 6);
    EXPECT_EQ(answers[House::kMaxJoined - 1], "ok");
    EXPECT_EQ(answers[House::kMaxJoined], "error");
    // The six commands past the limit were not carried out: their "error" is given in place of a
    // press, not after one.
    EXPECT_EQ(broker.sent.size(), House::kMaxJoined);
}

TEST(HouseAnswers, InformationValuesAreOneItemAndForgottenWithTheBroker)
{
    House house(sampleHouse());
    FakeBroker broker;
    house.received("z/outside", R"({"temperature":"5<BR>on<BR>","power":"3 W"})");
    house.received("z/hall", R"({"state":"ON"})");
    const auto answers = house.answerAll("weather~device:count~stA1", broker);
    EXPECT_EQ(answers, (std::vector<std::string> { "Outside 5(BR)on(BR) C", "4", "on" }));
    // Joined and split again as the panel's side would see it. Had the sensor's two marks
    // survived, the list would come apart into more items than there were commands.
    EXPECT_EQ(protocol::splitList(protocol::joinList(answers)).size(), 3u); // three items for three commands

    // While the broker is away nothing says the values are still true.
    house.brokerLost();
    EXPECT_EQ(house.answer("weather", broker), "none");
    EXPECT_EQ(house.answer("plug power", broker), "none");
    EXPECT_EQ(house.stateOf("A1"), "unknown");
    // No new setup is needed after a loss: the next message brings the line back.
    house.received("z/outside", R"({"temperature":6})");
    EXPECT_EQ(house.answer("weather", broker), "Outside 6 C");
}

// The hand-over between the MQTT thread and the state's, driven from one
// thread: what a wake-up asks for and what each batch holds.
class Mailbox : public ::testing::Test
{
protected:
    // Enough topics to need several batches. It is static because the mailbox below is built from
    // it while the fixture is still being constructed.
    static std::vector<std::string> topics()
    {
        std::vector<std::string> t;
        for (int i = 0; i < 200; ++i)
            t.push_back("t/" + std::to_string(i));
        return t;
    }
    // The callback only counts. In place of a second thread, the tests call take() themselves when
    // they want a wake-up to be followed.
    MessageMailbox mailbox { topics(), [this] { ++wakes; } };
    int wakes = 0;
};

TEST_F(Mailbox, KeepsTheLatestMessageOfEachTopicAndWakesOnce)
{
    // The last message for each topic is what counts: n % 3 sends m999 to t/0, m997 to t/1 and
    // m998 to t/2. The 997 earlier ones are replaced while they wait, so a busy topic cannot make
    // the mailbox grow.
    for (int n = 0; n < 1000; ++n)
        mailbox.put("t/" + std::to_string(n % 3), "m" + std::to_string(n));
    mailbox.put("not/subscribed", "x");
    // Stored cut to kMaxPayload + 1 bytes. That bounds the memory, and the one byte too many lets
    // the reader still refuse it as too large; cut to exactly kMaxPayload it would look like a
    // complete message.
    mailbox.put("t/0", std::string(kMaxPayload + 500, 'p'));
    // 1002 calls to put and one wake-up: the first message asks for it, and the rest find it still
    // pending.
    EXPECT_EQ(wakes, 1);
    const auto batch = mailbox.take();
    EXPECT_FALSE(batch.connectionLost);
    EXPECT_FALSE(batch.more);
    // Replacing a waiting message keeps its place. t/0 stays first although its last message came
    // after those of the others, and the topic that was not subscribed has no entry.
    ASSERT_EQ(batch.messages.size(), 3u); // in the order the topics first came
    EXPECT_EQ(batch.messages[0].first, "t/0");
    EXPECT_EQ(batch.messages[0].second, std::string(kMaxPayload + 1, 'p')); // still known to be too large
    EXPECT_EQ(batch.messages[1], (std::pair<std::string_view, std::string> { "t/1", "m997" }));
    EXPECT_EQ(batch.messages[2], (std::pair<std::string_view, std::string> { "t/2", "m998" }));
    EXPECT_TRUE(mailbox.take().messages.empty());
    mailbox.put("t/1", "again"); // taken empty: the next message wakes again
    EXPECT_EQ(wakes, 2);
}

TEST_F(Mailbox, HandsOverInBoundedBatchesWithoutFurtherWakeUps)
{
    for (int i = 0; i < 200; ++i)
        mailbox.put("t/" + std::to_string(i), "small");
    // These views are still used after the batch they came from is gone, so the topic names must
    // live in the mailbox and not in the batch.
    std::set<std::string_view> seen;
    std::vector<std::size_t> sizes;
    // The pattern for a reader after one wake-up: take until more is false. Stopping earlier would
    // strand messages, since no further wake-up comes for what is left.
    for (bool more = true; more;) {
        auto batch = mailbox.take();
        sizes.push_back(batch.messages.size());
        for (const auto &m : batch.messages)
            seen.insert(m.first);
        more = batch.more;
    }
    EXPECT_EQ(wakes, 1);
    // 200 waiting topics make three full batches of 64, which is 192, and a last one of 8. The
    // bound lets the reader do other work between batches.
    EXPECT_EQ(sizes, (std::vector<std::size_t> { 64, 64, 64, 8 }));
    EXPECT_EQ(seen.size(), 200u);
    // Large payloads end a batch by their bytes first.
    for (int i = 0; i < 40; ++i)
        mailbox.put("t/" + std::to_string(i), std::string(kMaxPayload, 'x'));
    const auto big = mailbox.take();
    // As many whole payloads as fit into kBatchBytes, which is fewer than 64 and fewer than the 40
    // that wait; hence more is set.
    EXPECT_EQ(big.messages.size(), MessageMailbox::kBatchBytes / kMaxPayload);
    EXPECT_TRUE(big.more);
}

TEST_F(Mailbox, ALostConnectionDropsWhatWasNotTakenAndComesFirst)
{
    mailbox.put("t/1", "old");
    mailbox.put("t/2", "old");
    // What was received before the loss is dropped, for both topics. Delivered after the loss it
    // would bring old states back as if they were new.
    mailbox.connectionLost();
    mailbox.put("t/2", "new");
    EXPECT_EQ(wakes, 1);
    const auto batch = mailbox.take();
    // The flag and the newer messages share a batch, so the reader has to handle the loss first.
    // The other way round, forgetting everything would also wipe "new".
    EXPECT_TRUE(batch.connectionLost);
    ASSERT_EQ(batch.messages.size(), 1u);
    EXPECT_EQ(batch.messages[0], (std::pair<std::string_view, std::string> { "t/2", "new" }));
    // Taking a batch clears the flag, so one loss is handled once.
    EXPECT_FALSE(mailbox.take().connectionLost);
}

// A run of broker connections on a clock of the test's own.
TEST(BrokerStreak, OnlyAConnectionThatLastsEndsARunOfFailures)
{
    using Clock = ConnectionStreak::Clock;
    using Say = ConnectionStreak::Say;
    ConnectionStreak streak;
    // The streak never reads a clock itself: each call that needs the time is given it. The test
    // moves this value by hand and needs no waiting.
    Clock::time_point now {};
    const auto briefly = std::chrono::milliseconds(100);

    // Accepted and dropped at once, again and again (another client with the
    // same identity, a subscription over the broker's limit): the first
    // connection and the first drop are said, then nothing, and the pauses
    // grow as for a broker that refuses.
    EXPECT_FALSE(streak.check(now));
    streak.accepted(now);
    // True means that the connection should be announced now. The first one is, as nothing has
    // gone wrong yet.
    EXPECT_TRUE(streak.confirmed());
    now += briefly;
    auto end = streak.ended(now);
    // Failed and not Lost, because the connection ended before it had lasted kSteady, even though
    // the broker had accepted it.
    EXPECT_EQ(end.say, Say::Failed);
    EXPECT_TRUE(end.wasAccepted);
    EXPECT_EQ(end.lasted, briefly);
    std::vector<int> pauses { end.pauseMs };
    // Seven more rounds after the first. Being accepted does not set the pauses back, so they
    // double from 100 ms to 3200 and then stay at 5000, where doubling would give 6400.
    for (int i = 0; i < 7; ++i) {
        streak.accepted(now);
        EXPECT_FALSE(streak.confirmed());
        now += briefly;
        EXPECT_FALSE(streak.check(now));
        end = streak.ended(now);
        EXPECT_EQ(end.say, Say::Nothing);
        pauses.push_back(end.pauseMs);
    }
    EXPECT_EQ(pauses, (std::vector<int> { 100, 200, 400, 800, 1600, 3200, 5000, 5000 }));

    // One lasts: said, since the last word was the drop; its loss is said,
    // and the next pause is short again.
    streak.accepted(now);
    // Not announced yet: the connections before it were accepted and dropped too, so this one has
    // to prove itself by lasting.
    EXPECT_FALSE(streak.confirmed());
    now += ConnectionStreak::kSteady;
    // Reaching kSteady ends the run of failures. check() says so once and is false from then on,
    // so a caller may ask as often as it likes.
    EXPECT_TRUE(streak.check(now));
    EXPECT_FALSE(streak.check(now + briefly));
    end = streak.ended(now + briefly);
    // This connection was announced as steady, so its end is a loss worth telling, and the count
    // of failures starts over with 100 ms.
    EXPECT_EQ(end.say, Say::Lost);
    EXPECT_EQ(end.pauseMs, 100);

    // The broker away for a while, then back: its refusals are not said
    // again after the loss, the connection is said at once.
    end = streak.ended(now);
    // Ended without having been accepted, which is how a refused or failed attempt is told to the
    // streak. It says nothing new but still lengthens the pause.
    EXPECT_EQ(end.say, Say::Nothing);
    EXPECT_EQ(end.wasAccepted, false);
    EXPECT_EQ(end.pauseMs, 200);
    streak.accepted(now);
    // Announced at once, unlike after the run of short connections: since the loss the broker was
    // merely not reached, and no accepted connection has been dropped.
    EXPECT_TRUE(streak.confirmed());
    EXPECT_FALSE(streak.check(now + ConnectionStreak::kSteady)); // already said
}

TEST(BrokerStreak, ABrokerNotReachedAtStartIsSaidOnceAndItsConnectionAtOnce)
{
    ConnectionStreak streak;
    ConnectionStreak::Clock::time_point now {};
    // An attempt that never got as far as being accepted. The first is said and the second is not,
    // so a broker that is down fills no log.
    EXPECT_EQ(streak.ended(now).say, ConnectionStreak::Say::Failed);
    EXPECT_EQ(streak.ended(now).say, ConnectionStreak::Say::Nothing);
    streak.accepted(now);
    EXPECT_TRUE(streak.confirmed());
    // A connection that is never confirmed does not count however long it lasts.
    ConnectionStreak unconfirmed;
    // accepted() alone is not enough. Without confirmed() even twice kSteady does not make the
    // connection steady, and its end is Failed instead of Lost.
    unconfirmed.accepted(now);
    EXPECT_FALSE(unconfirmed.check(now + 2 * ConnectionStreak::kSteady));
    EXPECT_EQ(unconfirmed.ended(now + 2 * ConnectionStreak::kSteady).say, ConnectionStreak::Say::Failed);
}

TEST(BrokerIdentity, TheDefaultIsTheSameEachStartAndTellsMachinesAndFilesApart)
{
    const std::string id = defaultClientId("panel", "0123456789abcdef0123456789abcdef", "/etc/keystrel/house.ini");
    EXPECT_EQ(id.rfind("keystrel-house-panel-", 0), 0u) << id;
    // The 12 characters at the end are derived from the machine id and the path of the
    // configuration. They must be the same at each start, since a broker knows a returning client
    // by its identity.
    EXPECT_EQ(id.size(), std::string("keystrel-house-panel-").size() + 12);
    EXPECT_EQ(id, defaultClientId("panel", "0123456789abcdef0123456789abcdef", "/etc/keystrel/house.ini"));
    EXPECT_EQ(id.find("0123456789abcdef"), std::string::npos); // the machine id stays on the machine
    // One input changes at a time, here the machine id and on the next line the path. Two servers
    // with the same identity on one broker would keep throwing each other off.
    EXPECT_NE(id, defaultClientId("panel", "fedcba9876543210fedcba9876543210", "/etc/keystrel/house.ini"));
    EXPECT_NE(id, defaultClientId("panel", "0123456789abcdef0123456789abcdef", "/etc/keystrel/upstairs.ini"));
    // Without a machine id there is no suffix at all, and the path plays no part. Without a name
    // as well, only the fixed beginning is left.
    EXPECT_EQ(defaultClientId("panel", "", "/etc/keystrel/house.ini"), "keystrel-house-panel");
    EXPECT_EQ(defaultClientId("", "", "x"), "keystrel-house");
}

TEST(BrokerReconnect, PausesGrowFromATenthOfASecondToFiveSeconds)
{
    // 100 ms doubled once for each failure and held at 5000: 6 failures would give 6400. The
    // counts 40 and 1 << 30 make sure that a long outage does not overflow the doubling and yield
    // a tiny or negative pause.
    const std::pair<int, int> cases[] = { { 0, 100 }, { 1, 200 }, { 2, 400 }, { 3, 800 }, { 4, 1600 },
        { 5, 3200 }, { 6, 5000 }, { 7, 5000 }, { 40, 5000 }, { 1 << 30, 5000 } };
    for (const auto &[failed, pause] : cases)
        EXPECT_EQ(reconnectPauseMs(failed), pause) << failed;
}

// The bridge's lists as it publishes them, cut to what matters here.
const char *const kBridgeDevices = R"([
  {"friendly_name":"Coordinator","ieee_address":"0x00","type":"Coordinator","definition":null},
  {"friendly_name":"hall","ieee_address":"0x01","definition":{"model":"LED1545G12","exposes":[
    {"type":"light","features":[{"name":"state","type":"binary"},
      {"name":"brightness","type":"numeric","value_min":0,"value_max":254},
      {"name":"color_temp","type":"numeric","value_min":250,"value_max":454,"unit":"mired"}]},
    {"name":"linkquality","type":"numeric","value_min":0,"value_max":255}]}},
  {"friendly_name":"desk","ieee_address":"0x02","definition":{"exposes":[
    {"type":"light","features":[{"name":"brightness","value_min":1,"value_max":254}]}]}},
  {"friendly_name":"socket","ieee_address":"0x03","definition":{"exposes":[
    {"type":"switch","features":[{"name":"state","type":"binary"}]}]}}
])";
// Members are listed by address and not by name, so what a group can do is found only by looking
// the addresses up in the device list: here hall and desk.
const char *const kBridgeGroups
    = R"([{"friendly_name":"downstairs","id":1,"members":[{"ieee_address":"0x01","endpoint":1},{"ieee_address":"0x02","endpoint":1}]}])";

TEST(BridgeList, ReadsTheRangesOfEachDeviceAndTheGroupsMembers)
{
    const auto devices = readBridgeDevices(kBridgeDevices);
    ASSERT_TRUE(devices);
    // Name, address, brightness range and colour temperature range in mired. The ranges are found
    // among the features inside an exposed entry; linkquality has a minimum and maximum too but
    // must not be taken for a level. A null definition, or a switch with nothing but a state,
    // leaves both ranges empty.
    EXPECT_EQ(*devices,
        (std::vector<BridgeDevice> { { "Coordinator", "0x00", {}, {} },
            { "hall", "0x01", Range { 0, 254 }, Range { 250, 454 } }, { "desk", "0x02", Range { 1, 254 }, {} },
            { "socket", "0x03", {}, {} } }));
    EXPECT_EQ(readBridgeGroups(kBridgeGroups),
        (std::vector<BridgeGroup> { { "downstairs", { "0x01", "0x02" } } }));
    // Not a list, broken, or nested past any bridge's: nothing is read.
    for (const std::string &bad : std::vector<std::string> { "", "{}", "[", R"([{"friendly_name":"x"})", "[1,]", "null",
             std::string(100, '[') + std::string(100, ']'), R"([{"friendly_name":"\ud800"}])" }) {
        // Both readers refuse the same inputs, and a broken list is refused whole: the entry for
        // "x" is complete, but the list around it never closes.
        EXPECT_FALSE(readBridgeDevices(bad)) << bad;
        EXPECT_FALSE(readBridgeGroups(bad)) << bad;
    }
    // An entry without a name is skipped, since no topic could be matched to it, while one without
    // an address is kept with an empty address. The escaped letter comes out as UTF-8.
    EXPECT_EQ(readBridgeDevices(R"([{"friendly_name":"caf\u00e9"},{"ieee_address":"0x9"}])"),
        (std::vector<BridgeDevice> { { "caf\xC3\xA9", "", {}, {} } }));
}

// One device for each way of having controls: hall has both, desk only brightness, downstairs is a
// group, socket has neither, missing is in no list, dim1 shows its controls in its state, and the
// plain topics name a level in the configuration.
HouseConfig levelHouse()
{
    return parsed("[Device1]\nCode=A1\nKind=zigbee2mqtt\nTopic=z/hall\n"
                  "[Device2]\nCode=A2\nKind=zigbee2mqtt\nTopic=z/desk\n"
                  "[Device3]\nCode=G1\nKind=zigbee2mqtt\nTopic=z/downstairs\n"
                  "[Device4]\nCode=S1\nKind=zigbee2mqtt\nTopic=z/socket\n"
                  "[Device5]\nCode=M1\nKind=zigbee2mqtt\nTopic=z/missing\n"
                  "[Device6]\nCode=T1\nKind=tasmota\nTopic=dim1\n"
                  "[Device7]\nCode=P1\nKind=topics\nCommandTopic=p/1/set\nOnPayload=ON\nOffPayload=OFF\n"
                  "StateTopic=p/1\nStateField=state\nOnValue=ON\nOffValue=OFF\n"
                  "LevelTopic=p/1/level/set\nLevelField=level\nLevelMax=255\n");
}

TEST(HouseLevels, ControlsComeFromTheBridgeListTheStateOrTheConfiguration)
{
    std::vector<std::string> logged;
    // The second argument receives the lines that the house wants logged; collecting them lets the
    // test count them.
    House house(levelHouse(), [&logged](const std::string &line) { logged.push_back(line); });
    FakeBroker broker;
    EXPECT_EQ(house.answer("keystrel:features", broker), "level<BR>colortemp");
    // Before the bridge's list: nothing is known of a bridge light but what it tells.
    EXPECT_EQ(house.answer("keystrel:caps:A1o", broker), "none");
    // Without the list, the members present in a state message show what the light has. The range
    // is then a general one, 2000 to 6667 K, which is 500 to 150 mired.
    house.received("z/hall", R"({"state":"ON","brightness":127,"color_temp":370})");
    EXPECT_EQ(house.answer("keystrel:caps:A1o", broker), "level<BR>colortemp:2000:6667");
    // The list now gives hall's own range. Kelvin is 1000000 / mired, so the ends change places:
    // 454 mired becomes the lower 2203 K and 250 mired the upper 4000 K.
    house.received("z/bridge/devices", kBridgeDevices);
    house.received("z/bridge/groups", kBridgeGroups);
    struct Case
    {
        std::string code, caps;
    } cases[] = {
        { "A1o", "level<BR>colortemp:2203:4000" },
        { "A2o", "level" },
        { "G1o", "level<BR>colortemp:2203:4000" }, // a group has what its members have
        { "S1o", "none" },
        { "M1o", "none" },
        { "T1o", "none" }, // the plug firmware says it dims only in its state
        { "P1o", "level" },
        { "Z9o", "none" },
    };
    // G1 has a colour temperature through hall alone, as desk has none: one member with the
    // control is enough.
    for (const auto &c : cases)
        EXPECT_EQ(house.answer("keystrel:caps:" + c.code, broker), c.caps) << c.code;
    // Dimmer stands for the level and CT for the colour temperature. Its upper end, 6536 K, is 153
    // mired and so differs from the bridge lights' general range.
    house.received("stat/dim1/RESULT", R"({"POWER":"ON","Dimmer":40,"CT":327})");
    EXPECT_EQ(house.answer("keystrel:caps:T1o", broker), "level<BR>colortemp:2000:6536");
    // Named once, whatever the lists do afterwards.
    house.received("z/bridge/devices", kBridgeDevices);
    // Only M1 is named. G1 was missing from the device list that came first and is not reported,
    // because the group list holds it; S1 is known to the bridge and merely has no controls.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("M1"), std::string::npos);
    EXPECT_NE(logged[0].find("missing"), std::string::npos);
    EXPECT_TRUE(broker.sent.empty());
}

TEST(HouseLevels, LevelsAndColourTemperaturesAreReadAndSetInEachKindsUnits)
{
    House house(levelHouse());
    FakeBroker broker;
    house.received("z/bridge/devices", kBridgeDevices);
    house.received("z/bridge/groups", kBridgeGroups);
    // Sets up two of the answers below: 127 of 254 is a level of 50, and 370 mired is 2702.7 K,
    // rounded to 2703.
    house.received("z/hall", R"({"state":"ON","brightness":127,"color_temp":370})");
    house.received("z/desk", R"({"state":"OFF","brightness":200})");
    // The level is already in percent and passes through as 40; CT 327 is 3058 K.
    house.received("stat/dim1/RESULT", R"({"POWER":"ON","Dimmer":40,"CT":327})");
    // State and level come in one message. LevelMax is 255, so 64 is 25.1 percent and answers 25.
    house.received("p/1", R"({"state":"ON","level":64})");
    struct Read
    {
        std::string command, answer;
    } reads[] = {
        { "keystrel:level:A1o", "50" },
        { "keystrel:colortemp:A1o", "2703" },
        { "keystrel:level:A2o", "0" }, // off is 0, whatever brightness it keeps
        { "keystrel:colortemp:A2o", "unknown" }, // it has none
        { "keystrel:level:G1o", "unknown" }, // the group has said nothing yet
        { "keystrel:level:T1o", "40" },
        { "keystrel:colortemp:T1o", "3058" },
        { "keystrel:level:P1o", "25" },
        { "keystrel:level:S1o", "unknown" },
        { "keystrel:level:Z9o", "unknown" },
        // The state answer is the same as before.
        { "stA1o", "on" },
    };
    for (const auto &r : reads)
        EXPECT_EQ(house.answer(r.command, broker), r.answer) << r.command;

    // Percent becomes the device's units, rounded to the nearest: on hall's 254 steps, 1 is 2.54
    // and sends 3; on P1's 255 steps, 50 is 127.5 and sends 128. Kelvin becomes mired, so 2700
    // gives 370. Level 0 is sent as the ordinary off command, and a bridge light's other levels
    // also say ON.
    struct Set
    {
        std::string command, answer;
        std::vector<std::string> sent;
    } sets[] = {
        { "keystrel:setlevel:A1o:100", "ok", { R"(z/hall/set {"state":"ON","brightness":254})" } },
        { "keystrel:setlevel:A1o:1", "ok", { R"(z/hall/set {"state":"ON","brightness":3})" } },
        { "keystrel:setlevel:A1o:0", "ok", { R"(z/hall/set {"state":"OFF"})" } }, // the off command itself
        { "keystrel:setlevel:G1o:50", "ok", { R"(z/downstairs/set {"state":"ON","brightness":127})" } },
        { "keystrel:setcolortemp:A1o:2700", "ok", { R"(z/hall/set {"color_temp":370})" } },
        // Clamped to the device's range: 250 to 454 mired.
        { "keystrel:setcolortemp:A1o:6500", "ok", { R"(z/hall/set {"color_temp":250})" } },
        { "keystrel:setcolortemp:A1o:1000", "ok", { R"(z/hall/set {"color_temp":454})" } },
        { "keystrel:setlevel:T1o:30", "ok", { "cmnd/dim1/Dimmer 30" } },
        { "keystrel:setcolortemp:T1o:4000", "ok", { "cmnd/dim1/CT 250" } },
        { "keystrel:setlevel:P1o:50", "ok", { "p/1/level/set 128" } },
        { "keystrel:setlevel:P1o:0", "ok", { "p/1/set OFF" } },
        // Refused, and nothing goes to the broker.
        { "keystrel:setlevel:A1o:101", "error", {} },
        { "keystrel:setlevel:A1o:fifty", "error", {} },
        { "keystrel:setlevel:A1o:-1", "error", {} },
        { "keystrel:setcolortemp:A1o:500", "error", {} },
        { "keystrel:setcolortemp:A2o:3000", "error", {} }, // no colour temperature
        { "keystrel:setcolortemp:P1o:3000", "error", {} },
        { "keystrel:setlevel:S1o:50", "error", {} }, // no level
        { "keystrel:setlevel:M1o:50", "error", {} }, // unknown to the bridge
        { "keystrel:setlevel:Z9o:50", "error", {} },
    };
    for (const auto &c : sets) {
        broker.sent.clear();
        // A colour temperature outside the device's range but still plausible, like 1000 or 6500,
        // is moved to the nearest end. One like 500 is refused, as are levels outside 0 to 100,
        // words, and controls that the device does not have.
        EXPECT_EQ(house.answer(c.command, broker), c.answer) << c.command;
        EXPECT_EQ(broker.sent, c.sent) << c.command;
    }
    broker.up = false;
    EXPECT_EQ(house.answer("keystrel:setlevel:A1o:20", broker), "error");

    // A device that stops answering, or a broker that goes, is unknown.
    house.received("z/hall/availability", "offline");
    // Offline hides the level and colour temperature just as it hides the state.
    EXPECT_EQ(house.answer("keystrel:level:A1o", broker), "unknown");
    EXPECT_EQ(house.answer("keystrel:colortemp:A1o", broker), "unknown");
    house.brokerLost();
    // T1 was never reported offline; its level is forgotten because the connection is gone.
    EXPECT_EQ(house.answer("keystrel:level:T1o", broker), "unknown");
    EXPECT_EQ(house.answer("keystrel:caps:T1o", broker), "level<BR>colortemp:2000:6536"); // what it has stays
}

TEST(HouseLevels, TheLevelKeysOfPlainTopicsAreChecked)
{
    // A complete device without any level, so that the only fault in each case comes from the keys
    // added at its end.
    const std::string base = "[Device1]\nCode=P1\nKind=topics\nCommandTopic=p/1/set\nOnPayload=ON\nOffPayload=OFF\n"
                             "StateTopic=p/1\nOnValue=ON\nOffValue=OFF\n";
    struct Case
    {
        std::string keys, fault;
    } cases[] = {
        { "LevelMax=255\n", "LevelMax needs a LevelTopic" },
        { "LevelTopic=p/+/level\n", "LevelTopic holds a wildcard (+ or #)" },
        { "LevelTopic=p/1/level\nLevelMax=0\n", "LevelMax is not a number from 1 to 65535: \"0\"" },
        { "LevelTopic=p/1/level\nLevelMax=abc\n", "LevelMax is not a number from 1 to 65535: \"abc\"" },
    };
    for (const auto &c : cases) {
        ConfigError error;
        // LevelMax makes sense only beside a LevelTopic, and must be at least 1: levels are scaled
        // by it, and with 0 there would be nothing to divide by when one is read.
        EXPECT_FALSE(parseHouseConfig(base + c.keys, "house.ini", error)) << c.keys;
        EXPECT_NE(error.what.find(c.fault), std::string::npos) << error.what;
    }
    ConfigError error;
    // The other kinds have level topics of their own, so the key is refused there instead of being
    // ignored.
    EXPECT_FALSE(parseHouseConfig("[Device1]\nCode=A1\nKind=zigbee2mqtt\nTopic=z/a\nLevelTopic=x\n", "house.ini", error));
    EXPECT_EQ(error.what, "LevelTopic is only for Kind=topics");
    const auto config = parseHouseConfig(base + "LevelTopic=p/1/level\n", "house.ini", error);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->devices[0].levelStateTopic, "p/1"); // the state topic unless told
    // With a maximum of 100 the percentage is sent and read unscaled.
    EXPECT_EQ(config->devices[0].levelMax, 100);
    // State and level share p/1, which is listed once. The topic that levels are sent to is not
    // subscribed, like the command topic.
    EXPECT_EQ(deviceTopics(config->devices[0]), (std::vector<std::string> { "p/1" }));
}

} // namespace
} // namespace keystrel::houseserver
