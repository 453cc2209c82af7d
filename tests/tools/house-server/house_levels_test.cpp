// keystrel-house-server's level controls against a real mosquitto: a bridge
// light with brightness and colour temperature, a bridge group, a plug
// firmware dimmer and a plain-topic dimmer answer their sets as the devices
// do; the bridge's retained device and group lists give the ranges, and a
// configured light they do not know is named once in the log.
#include "mqtt_fixture.h"

#include <gtest/gtest.h>

namespace keystrel::test {
namespace {

// The bridge's device list. hall takes colour temperature from 153 to 454 mired, which the test
// expects back in kelvin: 1000000/454 gives 2203 and 1000000/153 gives 6536. desk has brightness
// only.
const char *const kDevices = R"([{"friendly_name":"hall","ieee_address":"0x01","definition":{"exposes":[
 {"type":"light","features":[{"name":"state"},{"name":"brightness","value_min":0,"value_max":254},
 {"name":"color_temp","value_min":153,"value_max":454}]}]}},
 {"friendly_name":"desk","ieee_address":"0x02","definition":{"exposes":[
 {"type":"light","features":[{"name":"brightness","value_min":0,"value_max":254}]}]}}])";
// Members are tied to the devices above by ieee_address, not by name. One of the two has colour
// temperature, and that is enough for the test to expect hall's range from the group.
const char *const kGroups
    = R"([{"friendly_name":"downstairs","members":[{"ieee_address":"0x01"},{"ieee_address":"0x02"}]}])";

// Device3 points at a topic that is in neither bridge list, so it is the unknown light. Device5
// spells out its own topics and a LevelMax of 255, but has no topic for colour temperature.
std::string config(int port)
{
    return "[Broker]\nHost=127.0.0.1\nPort=" + std::to_string(port)
        + "\nClientId=keystrel-house-levels\n"
          "[Device1]\nCode=A1\nKind=zigbee2mqtt\nTopic=zigbee2mqtt/hall\n"
          "[Device2]\nCode=G1\nKind=zigbee2mqtt\nTopic=zigbee2mqtt/downstairs\n"
          "[Device3]\nCode=M1\nKind=zigbee2mqtt\nTopic=zigbee2mqtt/attic\n"
          "[Device4]\nCode=T1\nKind=tasmota\nTopic=dim1\n"
          "[Device5]\nCode=P1\nKind=topics\nCommandTopic=p/1/set\nOnPayload=ON\nOffPayload=OFF\n"
          "StateTopic=p/1\nStateField=state\nOnValue=ON\nOffValue=OFF\nLevelTopic=p/1/level/set\n"
          "LevelField=level\nLevelMax=255\n";
}

// The dimmers of the house: each answers a set on its command topic with
// its new state, retained, as the device (or the bridge, for a group) does.
class Dimmers
{
public:
    // Subscribes to command topics only, so the states published in reply do not come back here as
    // new commands.
    explicit Dimmers(int port)
        : m_client(port,
              { "zigbee2mqtt/hall/set", "zigbee2mqtt/downstairs/set", "cmnd/dim1/Dimmer", "cmnd/dim1/CT",
                  "p/1/level/set", "p/1/set" },
              [this](MqttClient &c, const std::string &topic, const std::string &payload) {
                  answer(c, topic, payload);
              })
    {
    }
    bool waitReady() { return m_client.waitReady(); }
    std::vector<std::string> received(const std::string &topic) { return m_client.received(topic); }

private:
    void answer(MqttClient &c, const std::string &topic, const std::string &payload)
    {
        if (topic.starts_with("zigbee2mqtt/")) {
            // Drops the four characters of "/set", which leaves the topic the light reports its
            // state on.
            const std::string light = topic.substr(0, topic.size() - 4);
            auto &s = m_bridge[light];
            // The quotes are part of the search. A payload without a state, such as
            // {"color_temp":370}, leaves the light on or off as it was, and the fields it does not
            // name keep their values too.
            if (payload.find("\"OFF\"") != std::string::npos)
                s.on = false;
            if (payload.find("\"ON\"") != std::string::npos)
                s.on = true;
            if (const auto b = numberAfter(payload, "brightness"))
                s.brightness = *b;
            if (const auto m = numberAfter(payload, "color_temp"))
                s.mired = *m;
            c.publishNow(light,
                std::string(R"({"state":")") + (s.on ? "ON" : "OFF") + R"(","brightness":)"
                    + std::to_string(s.brightness) + R"(,"color_temp":)" + std::to_string(s.mired) + "}");
        } else if (topic == "cmnd/dim1/Dimmer" || topic == "cmnd/dim1/CT") {
            (topic.ends_with("Dimmer") ? m_dimmer : m_ct) = std::stoi(payload);
            // The reply carries both values whichever one was set, so each is remembered between
            // commands.
            c.publishNow("stat/dim1/RESULT",
                R"({"POWER":"ON","Dimmer":)" + std::to_string(m_dimmer) + R"(,"CT":)" + std::to_string(m_ct) + "}");
        } else if (topic == "p/1/level/set") {
            // The payload goes in unquoted, so it has to be a bare number such as 128.
            c.publishNow("p/1", R"({"state":"ON","level":)" + payload + "}");
        } else if (topic == "p/1/set") {
            c.publishNow("p/1", R"({"state":")" + payload + R"(","level":0})");
        }
    }

    struct BridgeLight
    {
        bool on = true;
        int brightness = 254, mired = 300;
    };
    // Keyed by the state topic; a light's entry appears with the defaults above on its first set.
    std::map<std::string, BridgeLight> m_bridge;
    int m_dimmer = 100, m_ct = 153;
    MqttClient m_client; // last: its callbacks use the members above
};

TEST(HouseLevelsOverMqtt, EachKindDimsWithinItsRangeAndBadValuesNeverReachTheBroker)
{
    TempDir dir;
    Broker broker(dir);
    ASSERT_TRUE(broker.start()) << readFile(dir.file("mosquitto.stderr"));
    Dimmers dimmers(broker.port());
    ASSERT_TRUE(dimmers.waitReady());
    MqttClient bridge(broker.port());
    ASSERT_TRUE(bridge.waitReady());
    // The lists and first states are published before the server starts, so it can learn them only
    // as retained messages.
    ASSERT_TRUE(bridge.publish("zigbee2mqtt/bridge/devices", kDevices));
    ASSERT_TRUE(bridge.publish("zigbee2mqtt/bridge/groups", kGroups));
    ASSERT_TRUE(bridge.publish("zigbee2mqtt/hall", R"({"state":"ON","brightness":254,"color_temp":300})"));
    ASSERT_TRUE(bridge.publish("zigbee2mqtt/downstairs", R"({"state":"OFF","brightness":100})"));
    ASSERT_TRUE(bridge.publish("stat/dim1/RESULT", R"({"POWER":"ON","Dimmer":100,"CT":153})"));

    HouseServer server(dir, dir.write("house.ini", config(broker.port())));
    ASSERT_GT(server.port(), 0) << server.log();
    EXPECT_EQ(server.ask("keystrel:features"), "level<BR>colortemp");
    // Asked repeatedly, because the server may answer before the retained lists have reached it.
    EXPECT_EQ(server.askUntil("keystrel:caps:A1o", "level<BR>colortemp:2203:6536"), "level<BR>colortemp:2203:6536");
    EXPECT_EQ(server.askUntil("keystrel:caps:G1o", "level<BR>colortemp:2203:6536"), "level<BR>colortemp:2203:6536");
    // 2000 and 6536 kelvin correspond to 500 and 153 mired.
    EXPECT_EQ(server.askUntil("keystrel:caps:T1o", "level<BR>colortemp:2000:6536"), "level<BR>colortemp:2000:6536");
    EXPECT_EQ(server.ask("keystrel:caps:P1o"), "level");
    EXPECT_EQ(server.ask("keystrel:caps:M1o"), "none");
    EXPECT_EQ(server.askUntil("keystrel:level:A1o", "100"), "100");
    // The group's retained state is OFF with brightness 100: a light that is off reads as level 0,
    // whatever brightness it remembers.
    EXPECT_EQ(server.ask("keystrel:level:G1o"), "0");

    struct Case
    {
        // The command to send, the question to repeat afterwards and the answer that shows the
        // device's new state came back.
        std::string set, read, expected;
    } cases[] = {
        { "keystrel:setlevel:A1o:40", "keystrel:level:A1o", "40" },
        { "keystrel:setcolortemp:A1o:2700", "keystrel:colortemp:A1o", "2703" },
        { "keystrel:setcolortemp:A1o:9000", "keystrel:colortemp:A1o", "6536" }, // clamped to 153 mired
        { "keystrel:setlevel:G1o:60", "keystrel:level:G1o", "60" },
        { "keystrel:setlevel:T1o:25", "keystrel:level:T1o", "25" },
        { "keystrel:setcolortemp:T1o:4000", "keystrel:colortemp:T1o", "4000" },
        { "keystrel:setlevel:P1o:50", "keystrel:level:P1o", "50" },
        { "keystrel:setlevel:P1o:0", "stP1o", "off" },
        { "keystrel:setlevel:A1o:0", "stA1o", "off" },
    };
    // The order matters, since the payloads are compared in sequence below. Readings are converted
    // back from whole device units: 2700 K becomes 370 mired, which reads as 2703 K.
    for (const auto &c : cases) {
        EXPECT_EQ(server.ask(c.set), "ok") << c.set;
        EXPECT_EQ(server.askUntil(c.read, c.expected), c.expected) << c.set;
    }
    // 40 % of 254 is 101.6, sent as 102. Colour temperature goes out without a state, and level 0
    // becomes a plain OFF without brightness.
    EXPECT_EQ(dimmers.received("zigbee2mqtt/hall/set"),
        (std::vector<std::string> { R"({"state":"ON","brightness":102})", R"({"color_temp":370})",
            R"({"color_temp":153})", R"({"state":"OFF"})" }));
    EXPECT_EQ(dimmers.received("cmnd/dim1/CT"), (std::vector<std::string> { "250" }));
    // 50 % of 255 is 127.5, sent as 128. Level 0 does not appear here because it goes to the
    // on/off topic as OFF.
    EXPECT_EQ(dimmers.received("p/1/level/set"), (std::vector<std::string> { "128" }));

    // In turn: above 100, not a number, a dimmer without colour temperature, a light the bridge
    // does not know, and a negative value.
    for (const char *bad : { "keystrel:setlevel:A1o:101", "keystrel:setlevel:A1o:x", "keystrel:setcolortemp:P1o:3000",
             "keystrel:setlevel:M1o:50", "keystrel:setcolortemp:A1o:-3" })
        EXPECT_EQ(server.ask(bad), "error") << bad;
    // A round trip to every device after the refusals: had any of them been
    // sent, it would be on the broker before this.
    EXPECT_EQ(server.ask("keystrel:setlevel:T1o:30"), "ok");
    EXPECT_EQ(server.askUntil("keystrel:level:T1o", "30"), "30");
    // Still the four payloads and the one from the cases above.
    EXPECT_EQ(dimmers.received("zigbee2mqtt/hall/set").size(), 4u);
    EXPECT_EQ(dimmers.received("p/1/level/set").size(), 1u);

    // The device that the bridge does not know, named once; one that stops
    // answering is unknown.
    ASSERT_TRUE(bridge.publish("zigbee2mqtt/bridge/devices", kDevices));
    ASSERT_TRUE(bridge.publish("zigbee2mqtt/hall/availability", "offline"));
    // Once this reads unknown, the availability message has been handled; the device list was
    // published a second time before it, giving the server another chance to name the missing
    // light.
    EXPECT_EQ(server.askUntil("keystrel:level:A1o", "unknown"), "unknown");
    const std::string log = server.log();
    std::size_t named = 0;
    // Counts every occurrence in the whole log, so any other log line that mentions attic would
    // fail the test too.
    for (auto at = log.find("attic"); at != std::string::npos; at = log.find("attic", at + 1))
        ++named;
    EXPECT_EQ(named, 1u) << log;
    EXPECT_EQ(server.process().stop(), 0);
}

} // namespace
} // namespace keystrel::test
