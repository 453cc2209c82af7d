// The panel's device logic without a broker: commands and their bounds, the
// allowed addresses, the topics, the state message and the hub's
// announcement checked against the discovery convention's schema.
#include "common/settings_store.h"
#include "device/device_command.h"
#include "device/device_config.h"
#include "device/device_state.h"
#include "device/flat_json.h"
#include "support/temp_dir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace keystrel::device;

namespace {

std::string describe(const DeviceCommand &c)
{
    std::string out;
    if (c.screen)
        out += std::string(" screen=") + (*c.screen ? "on" : "off");
    if (c.brightness)
        out += " brightness=" + std::to_string(*c.brightness);
    if (c.wakeSeconds)
        out += " wake=" + std::to_string(*c.wakeSeconds);
    if (c.section)
        out += std::string(" section=") + sectionName(*c.section);
    if (c.url)
        out += " url=" + *c.url;
    if (c.forSeconds)
        out += " for=" + std::to_string(*c.forSeconds);
    if (c.reload)
        out += " reload";
    if (c.nowPlaying)
        out += " nowplaying";
    return out.empty() ? "" : out.substr(1);
}

} // namespace

TEST(DeviceCommand, EveryFieldWithinItsBounds)
{
    struct
    {
        std::string payload;
        std::string command; // "" with error: ignored
        std::string error;
    } cases[] = {
        {R"({"screen":"ON"})", "screen=on", ""},
        {R"({"screen":"off"})", "screen=off", ""},
        {R"({"brightness":0})", "brightness=0", ""},
        {R"({"brightness":255})", "brightness=255", ""},
        {R"({"brightness":128.0})", "brightness=128", ""},
        {R"({"wake":60})", "wake=60", ""},
        {R"({"wake":0})", "wake=0", ""},
        {R"({"wake":86400})", "wake=86400", ""},
        {R"({"section":"music"})", "section=music", ""},
        {R"({"section":"Lights"})", "section=lights", ""},
        {R"({"url":"http://cam/live","for":60})", "url=http://cam/live for=60", ""},
        {R"({"reload":true})", "reload", ""},
        {R"({"reload":false})", "", ""},
        {R"({"nowplaying":true,"screen":"ON"})", "screen=on nowplaying", ""},
        {R"({"colour":"red","nested":{"a":[1,2,{"b":null}]},"wake":5})", "wake=5", ""},
        {R"( { "wake" : 5 , "wake" : 9 } )", "wake=5", ""},
        {"{}", "", ""},
        // Ignored whole, with a line that says why.
        {"", "", "not a JSON object"},
        {"ON", "", "not a JSON object"},
        {"[1]", "", "not a JSON object"},
        {R"({"wake":60)", "", "not a JSON object"},
        {R"({"wake":60} x)", "", "not a JSON object"},
        {R"({"a":"\ud800"})", "", "not a JSON object"},
        {std::string(20, '[') + std::string(20, ']'), "", "not a JSON object"},
        {R"({"a":)" + std::string(40, '[') + std::string(40, ']') + "}", "", "not a JSON object"},
        {R"({"screen":"DIM"})", "", "bad \"screen\""},
        {R"({"screen":true})", "", "bad \"screen\""},
        {R"({"brightness":256})", "", "bad \"brightness\""},
        {R"({"brightness":-1})", "", "bad \"brightness\""},
        {R"({"brightness":12.5})", "", "bad \"brightness\""},
        {R"({"brightness":"12"})", "", "bad \"brightness\""},
        {R"({"wake":-5})", "", "bad \"wake\""},
        {R"({"wake":86401})", "", "bad \"wake\""},
        {R"({"wake":1e9})", "", "bad \"wake\""},
        {R"({"wake":99999999999999999999})", "", "bad \"wake\""},
        {R"({"section":"garage"})", "", "bad \"section\""},
        {R"({"section":3})", "", "bad \"section\""},
        {R"({"url":""})", "", "bad \"url\""},
        {R"({"url":")" + std::string(kMaxUrlBytes + 1, 'a') + R"("})", "", "bad \"url\""},
        {R"({"url":"http://cam/","for":0})", "", "bad \"for\""},
        {R"({"url":"http://cam/","for":-60})", "", "bad \"for\""},
        {R"({"url":"http://cam/","for":100000})", "", "bad \"for\""},
        {R"({"for":60})", "", "bad \"for\""},
        {R"({"reload":"yes"})", "", "bad \"reload\""},
        {R"({"nowplaying":1})", "", "bad \"nowplaying\""},
        {R"({"screen":"OFF","wake":-1})", "", "bad \"wake\""},
        {R"({"wake":1,"x":")" + std::string(kMaxCommandBytes, 'x') + R"("})", "", "larger than 8192 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payload.substr(0, 80));
        const CommandParse p = parseCommand(c.payload);
        if (c.error.empty()) {
            ASSERT_TRUE(p.command) << p.error;
            EXPECT_EQ(describe(*p.command), c.command);
        } else {
            EXPECT_FALSE(p.command);
            EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
        }
    }
}

TEST(DeviceCommand, AMebibyteIsRefusedBeforeItIsRead)
{
    const std::string huge = "{\"wake\":" + std::string(1 << 20, '1') + "}";
    const CommandParse p = parseCommand(huge);
    EXPECT_FALSE(p.command);
    EXPECT_NE(p.error.find("larger than 8192 bytes"), std::string::npos) << p.error;
}

TEST(DeviceCommand, AllowedAddresses)
{
    const auto defaults =
        allowedUrlPrefixes("", "http://panel.local/start.html",
                           {"http://cam.local:8080/live?x=1", "https://user:pw@weather.example/today", "err", "",
                            "file:///etc/passwd", "javascript:alert(1)"});
    EXPECT_EQ(defaults, (std::vector<std::string>{"http://panel.local/start.html", "http://cam.local:8080/",
                                                   "https://weather.example/"}));
    const auto given = allowedUrlPrefixes(" http://door/cam , https://hub.local/", "http://ignored/", {});
    EXPECT_EQ(given, (std::vector<std::string>{"http://door/cam", "https://hub.local/"}));

    struct
    {
        const char *url;
        bool allowed;
    } cases[] = {
        {"http://panel.local/start.html", true},
        {"http://panel.local/start.html?night=1", true},
        {"http://panel.local/start.htmlx", false},
        {"http://panel.local/other.html", false},
        {"http://cam.local:8080/", true},
        {"http://cam.local:8080", true},
        {"http://cam.local:8080/snapshot.jpg", true},
        {"http://cam.local:8081/", false},
        {"http://cam.local:8080.evil.example/", false},
        {"http://cam.local:8080@evil.example/", false},
        {"https://weather.example/radar", true},
        {"http://weather.example/radar", false},
        {"HTTP://cam.local:8080/", false},
        {"http://cam.local:8080/ x", false},
        {"http://cam.local:8080/\nx", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(urlAllowed(c.url, defaults), c.allowed) << c.url;
    EXPECT_TRUE(urlAllowed("http://door/cam", given));
    EXPECT_TRUE(urlAllowed("http://door/cam/1", given));
    EXPECT_FALSE(urlAllowed("http://door/camera", given));
    EXPECT_FALSE(urlAllowed("http://anything/", {}));
}

TEST(DeviceConfig, TopicsAndSettings)
{
    struct
    {
        const char *setting, *host, *base;
    } bases[] = {
        {"", "hall-panel", "keystrel/hall-panel"},
        {"  ", "hall.panel.lan", "keystrel/hall_panel_lan"},
        {"house/hall/", "x", "house/hall"},
        {"house/+/panel", "x", "keystrel/x"},
        {"house/#", "x", "keystrel/x"},
        {"", "", "keystrel/panel"},
    };
    for (const auto &b : bases)
        EXPECT_EQ(baseTopic(b.setting, b.host), b.base) << b.setting;

    const DeviceTopics t = topicsFor("house/hall panel", "homeassistant");
    EXPECT_EQ(t.set, "house/hall panel/set");
    EXPECT_EQ(t.state, "house/hall panel/state");
    EXPECT_EQ(t.availability, "house/hall panel/availability");
    EXPECT_EQ(t.deviceId, "house_hall_panel");
    EXPECT_EQ(t.discovery, "homeassistant/device/house_hall_panel/config");
    EXPECT_EQ(t.hubStatus, "homeassistant/status");
    EXPECT_EQ(topicsFor("a", "").discovery, "");

    keystrel::test::TempDir dir;
    const std::string ini = dir.write("Keystrel.ini", "[MQTT]\n");
    DeviceConfig off = readDeviceConfig(ini, "hall");
    EXPECT_FALSE(off.enabled());
    EXPECT_EQ(off.topics.base, "keystrel/hall");
    EXPECT_EQ(off.topics.discovery, "homeassistant/device/keystrel_hall/config");
    EXPECT_EQ(off.port, 1883);

    dir.write("Keystrel.ini", "[MQTT]\nHost=broker.lan\nCaFile=/etc/ca.crt\nDiscovery=\nPort=x\n"
                              "[Section3]\nDefaultURL=http://panel/\nQuickLink2URL=http://cam:81/a\n");
    DeviceConfig tls = readDeviceConfig(ini, "hall");
    EXPECT_TRUE(tls.enabled());
    EXPECT_EQ(tls.port, 8883);
    EXPECT_EQ(tls.topics.discovery, "");
    EXPECT_EQ(tls.allowedUrls, (std::vector<std::string>{"http://panel/", "http://cam:81/"}));
    ASSERT_EQ(tls.notes.size(), 1u);
    EXPECT_NE(tls.notes[0].find("Port"), std::string::npos);
}

TEST(DeviceState, StateMessage)
{
    PanelState s;
    EXPECT_EQ(stateJson(s), R"({"screen":"ON","brightness":255,"server_health":{}})");
    s.screenOn = false;
    s.brightness = 40;
    s.section = PanelSection::Web;
    s.url = "http://cam/\"live\"";
    s.playing = std::make_pair(std::string("Blue\nin \xC3\xA9t\xC3\xA9"), std::string("Bad \xFF byte"));
    s.serverHealth = {{"lights", true}, {"music", false}};
    const std::string json = stateJson(s);
    EXPECT_EQ(json, "{\"screen\":\"OFF\",\"brightness\":40,\"section\":\"web\",\"url\":\"http://cam/\\\"live\\\"\","
                    "\"playing\":{\"title\":\"Blue\\nin \xC3\xA9t\xC3\xA9\",\"artist\":\"Bad \xEF\xBF\xBD byte\"},"
                    "\"server_health\":{\"lights\":true,\"music\":false}}");
    // What is sent is JSON any reader takes.
    EXPECT_FALSE(QJsonDocument::fromJson(QByteArray::fromStdString(json)).isNull());
}

// Every byte that does not begin a well-formed character (lead bytes past
// F4 included) is sent as U+FFFD, so no reader refuses the message.
TEST(DeviceState, StringsAreSentAsValidUtf8)
{
    const std::string r = "\xEF\xBF\xBD";
    const struct
    {
        std::string text, sent;
    } cases[] = {
        {"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
        {"\xF5\x80\x80", r + r + r},
        {"\xFF\xBF\xBF", r + r + r},
        {"\xED\xA0\x80", r + r + r},
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"\xE0\xA0", r + r},
        {"\xC0\xAF", r + r},
    };
    for (const auto &c : cases)
        EXPECT_EQ(jsonString(c.text), "\"" + c.sent + "\"") << c.text;
}

// The device-based discovery message, field by field against the
// convention's schema: the device's identities, the origin's name, each
// component's platform and unique id, the topics each platform needs, and
// availability through the panel's last will.
TEST(DeviceState, AnnouncementFollowsTheDiscoverySchema)
{
    const DeviceTopics t = topicsFor("keystrel/hall", "homeassistant");
    const std::string text =
        announcementJson(t, {"Hall panel", "0.1", {PanelSection::Lights, PanelSection::Music, PanelSection::Web}});
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    ASSERT_TRUE(doc.isObject()) << error.errorString().toStdString() << "\n" << text;
    const QJsonObject root = doc.object();
    auto at = [](const QJsonObject &o, const char *path) {
        QJsonValue v = o;
        for (const QString &part : QString::fromLatin1(path).split(QLatin1Char('.')))
            v = v.toObject().value(part);
        return v;
    };
    struct
    {
        const char *path;
        QJsonValue expected; // Undefined: must be there, any value
    } fields[] = {
        {"dev.ids", QJsonArray{QStringLiteral("keystrel_hall")}},
        {"dev.name", QStringLiteral("Hall panel")},
        {"dev.sw", QStringLiteral("0.1")},
        {"o.name", QStringLiteral("keystrel")},
        {"o.sw", QStringLiteral("0.1")},
        {"avty_t", QStringLiteral("keystrel/hall/availability")},
        {"pl_avail", QStringLiteral("online")},
        {"pl_not_avail", QStringLiteral("offline")},
        {"cmps.screen.p", QStringLiteral("light")},
        {"cmps.screen.uniq_id", QStringLiteral("keystrel_hall_screen")},
        {"cmps.screen.schema", QStringLiteral("template")},
        {"cmps.screen.cmd_t", QStringLiteral("keystrel/hall/set")},
        {"cmps.screen.stat_t", QStringLiteral("keystrel/hall/state")},
        {"cmps.screen.cmd_on_tpl", QJsonValue::Undefined},
        {"cmps.screen.cmd_off_tpl", QStringLiteral("{\"screen\":\"OFF\"}")},
        {"cmps.screen.stat_tpl", QJsonValue::Undefined},
        {"cmps.screen.bri_tpl", QJsonValue::Undefined},
        {"cmps.section.p", QStringLiteral("select")},
        {"cmps.section.uniq_id", QStringLiteral("keystrel_hall_section")},
        {"cmps.section.cmd_t", QStringLiteral("keystrel/hall/set")},
        {"cmps.section.cmd_tpl", QStringLiteral("{\"section\":\"{{ value }}\"}")},
        {"cmps.section.stat_t", QStringLiteral("keystrel/hall/state")},
        {"cmps.section.ops", QJsonArray{QStringLiteral("lights"), QStringLiteral("music"), QStringLiteral("web")}},
        {"cmps.wake.p", QStringLiteral("button")},
        {"cmps.wake.uniq_id", QStringLiteral("keystrel_hall_wake")},
        {"cmps.wake.cmd_t", QStringLiteral("keystrel/hall/set")},
        {"cmps.wake.pl_prs", QStringLiteral("{\"wake\":60}")},
        {"cmps.playing.p", QStringLiteral("sensor")},
        {"cmps.playing.uniq_id", QStringLiteral("keystrel_hall_playing")},
        {"cmps.playing.stat_t", QStringLiteral("keystrel/hall/state")},
        {"cmps.server_health.p", QStringLiteral("sensor")},
        {"cmps.server_health.uniq_id", QStringLiteral("keystrel_hall_server_health")},
        {"cmps.server_health.stat_t", QStringLiteral("keystrel/hall/state")},
        {"cmps.server_health.json_attr_t", QStringLiteral("keystrel/hall/state")},
    };
    for (const auto &f : fields) {
        SCOPED_TRACE(f.path);
        const QJsonValue v = at(root, f.path);
        EXPECT_FALSE(v.isUndefined());
        if (!f.expected.isUndefined()) {
            EXPECT_EQ(v, f.expected);
        }
    }
    // Every component has the two keys the convention requires of it.
    const QJsonObject components = root.value(QStringLiteral("cmps")).toObject();
    EXPECT_EQ(components.size(), 5);
    for (auto it = components.begin(); it != components.end(); ++it) {
        EXPECT_TRUE(it.value().toObject().value(QStringLiteral("p")).isString()) << it.key().toStdString();
        EXPECT_TRUE(it.value().toObject().value(QStringLiteral("uniq_id")).isString()) << it.key().toStdString();
    }
    // The commands the hub's templates produce are commands the panel takes.
    EXPECT_TRUE(parseCommand(at(root, "cmps.wake.pl_prs").toString().toStdString()).command);
    EXPECT_TRUE(parseCommand(at(root, "cmps.screen.cmd_off_tpl").toString().toStdString()).command);
    EXPECT_TRUE(parseCommand(R"({"screen":"ON","brightness":77})").command);
}
