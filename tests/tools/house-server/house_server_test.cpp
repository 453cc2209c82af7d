// keystrel-house-server against a real mosquitto with device stand-ins: each
// kind's presses and states, retained states at start, events, information
// lines, the broker going away and coming back, payloads no device would
// send, a flood, a broker that drops the server at once, limits and refusals
// of the broker, a broker of MQTT 3.1.1, and a configuration that cannot be
// used.
#include "mqtt_fixture.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <iterator>

namespace keystrel::test {
namespace {

using Kind = StandIn::Kind;

std::string houseConfig(int brokerPort)
{
    return "[Broker]\nHost=127.0.0.1\nPort=" + std::to_string(brokerPort)
        + "\nClientId=keystrel-house-test\n"
          "[Device1]\nCode=A1\nName=Hall\nLocation=Ground\nKind=zigbee2mqtt\nTopic=zigbee2mqtt/hall\n"
          "[Device2]\nCode=B2\nName=Kettle\nKind=tasmota\nTopic=plug2\n"
          "[Device3]\nCode=C3\nKind=topics\nCommandTopic=relay/3/set\nOnPayload=1\nOffPayload=0\n"
          "StateTopic=relay/3\nStateField=relay\nOnValue=1\nOffValue=0\n"
          "[Event1]\nName=Good night\nOff=A1,B2\nOn=C3\n"
          "[Info1]\nCommand=weather\nTopic=zigbee2mqtt/outside\nField=temperature\nText=Outside %1 C\n";
}

// What the server reads of a payload at most; a longer one is unknown.
constexpr std::size_t kMaxPayload = 64 * 1024;

std::size_t countOf(const std::string &text, const std::string &part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The condition is tested again after each sleep and before the deadline is looked at, so one that
// comes true during the last sleep still counts. One that already holds returns without sleeping.
template <class Condition> bool waitUntil(Condition done, milliseconds timeout = milliseconds(10000))
{
    const auto deadline = SteadyClock::now() + timeout;
    while (!done()) {
        if (remainingMs(deadline) == 0)
            return false;
        std::this_thread::sleep_for(milliseconds(20)); // polling a condition, bounded
    }
    return true;
}

class HouseOverMqtt : public ::testing::Test
{
protected:
    // Leaves the server out, so that a test can first put retained states on the broker and then
    // call startServer().
    void SetUp() override
    {
        broker = std::make_unique<Broker>(dir);
        ASSERT_TRUE(broker->start()) << readFile(dir.file("mosquitto.stderr"));
        light = std::make_unique<StandIn>(broker->port(), Kind::ZigbeeLight, "zigbee2mqtt/hall");
        plug = std::make_unique<StandIn>(broker->port(), Kind::Plug, "plug2");
        relay = std::make_unique<StandIn>(broker->port(), Kind::Relay, "relay/3");
        for (auto *s : { light.get(), plug.get(), relay.get() })
            ASSERT_TRUE(s->waitReady());
        config = dir.write("house.ini", houseConfig(broker->port()));
    }

    void startServer()
    {
        server = std::make_unique<HouseServer>(dir, config);
        // Port 0 is what a server that did not come up reports, as the refused configurations at
        // the end show.
        ASSERT_GT(server->port(), 0) << server->log();
        // Subscribed: the answer that needs no device comes from a connected server.
        ASSERT_TRUE(waitUntil([&] { return server->log().find("topics subscribed") != std::string::npos; }))
            << server->log();
    }

    StandIn &standIn(Kind kind)
    {
        return kind == Kind::ZigbeeLight ? *light : kind == Kind::Plug ? *plug : *relay;
    }

    TempDir dir;
    std::unique_ptr<Broker> broker;
    std::unique_ptr<StandIn> light, plug, relay;
    std::string config;
    std::unique_ptr<HouseServer> server;
};

// Takes each device through a press, a change by hand and a loss of presence, all with one server,
// so the cases also show that the devices do not disturb each other.
TEST_F(HouseOverMqtt, EachKindIsSwitchedAndReportsItsStateAndPresence)
{
    startServer();
    struct Case
    {
        Kind kind;
        std::string code;
        std::vector<std::string> sent; // what the device is asked, on then off
        // A relay on plain topics has no availability topic; its goOffline() returns false, so the
        // presence steps must be skipped.
        bool hasPresence;
    } cases[] = {
        { Kind::ZigbeeLight, "A1", { R"({"state":"ON"})", R"({"state":"OFF"})" }, true },
        { Kind::Plug, "B2", { "ON", "OFF" }, true },
        { Kind::Relay, "C3", { "1", "0" }, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        StandIn &device = standIn(c.kind);
        // The panel asks with the three characters after "ex" of the off command.
        const std::string state = "st" + c.code + "o";
        EXPECT_EQ(server->ask(state), "unknown"); // nothing published yet
        EXPECT_EQ(server->ask("ex" + c.code + "on"), "ok");
        EXPECT_EQ(server->askUntil(state, "on"), "on");
        EXPECT_EQ(server->ask("ex" + c.code + "off"), "ok");
        EXPECT_EQ(server->askUntil(state, "off"), "off");
        EXPECT_EQ(device.commands(), c.sent);
        // Switched by hand: the server follows the device's own message.
        ASSERT_TRUE(device.setState(true));
        EXPECT_EQ(server->askUntil(state, "on"), "on");
        if (c.hasPresence) {
            ASSERT_TRUE(device.goOffline());
            EXPECT_EQ(server->askUntil(state, "unknown"), "unknown");
            ASSERT_TRUE(device.goOnline());
            EXPECT_EQ(server->askUntil(state, "on"), "on");
        }
    }
    EXPECT_EQ(server->process().stop(), 0);
}

// States are published before the server exists, so it can learn them only from what the broker
// retained.
TEST_F(HouseOverMqtt, RetainedStatesAnswerFromTheStartAndTheListsAreTheConfiguration)
{
    // setState() returns once the broker has acknowledged the message, so it is in place before
    // the server subscribes.
    ASSERT_TRUE(light->setState(true));
    ASSERT_TRUE(plug->setState(false));
    startServer();
    // The state is answered with or without the final "o", but a longer code is not cut down to a
    // known one: stA12 is not A1. A press for a code that is not configured answers "none", not
    // "error".
    struct Case
    {
        std::string command, answer;
    } cases[] = {
        { "stA1o", "on" },
        { "stA1", "on" },
        { "stB2o", "off" },
        { "stC3o", "unknown" },
        { "stA12", "unknown" },
        { "device:count", "3" },
        { "device:name:1", "Hall" },
        { "device:code:2", "B2" },
        { "device:location:1", "Ground" },
        { "device:name:3", "none" },
        { "et:count", "1" },
        { "et:name:1", "Good night" },
        { "exZ9on", "none" },
    };
    // Asks repeatedly because a retained message may arrive shortly after the log reports the
    // subscription.
    for (const auto &c : cases)
        EXPECT_EQ(server->askUntil(c.command, c.answer, milliseconds(5000)), c.answer) << c.command;
    // No press went out for any of it.
    EXPECT_TRUE(light->commands().empty());
    EXPECT_TRUE(plug->commands().empty());
}

TEST_F(HouseOverMqtt, EventsSwitchTheirDevicesAndInformationLinesShowTheSensor)
{
    ASSERT_TRUE(light->setState(true));
    ASSERT_TRUE(plug->setState(true));
    ASSERT_TRUE(relay->setState(false));
    startServer();
    EXPECT_EQ(server->ask("weather"), "none"); // nothing from the sensor yet
    EXPECT_EQ(server->ask("evGood night"), "ok");
    EXPECT_EQ(server->askUntil("stA1o", "off"), "off");
    EXPECT_EQ(server->askUntil("stB2o", "off"), "off");
    EXPECT_EQ(server->askUntil("stC3o", "on"), "on");
    EXPECT_EQ(light->commands(), std::vector<std::string> { R"({"state":"OFF"})" });
    EXPECT_EQ(relay->commands(), std::vector<std::string> { "1" });

    MqttClient sensor(broker->port());
    ASSERT_TRUE(sensor.waitReady());
    ASSERT_TRUE(sensor.publish("zigbee2mqtt/outside", R"({"temperature":21.5,"humidity":60})"));
    EXPECT_EQ(server->askUntil("weather", "Outside 21.5 C"), "Outside 21.5 C");
    ASSERT_TRUE(sensor.publish("zigbee2mqtt/outside", R"({"temperature":-2})"));
    EXPECT_EQ(server->askUntil("weather", "Outside -2 C"), "Outside -2 C");
    // A value that looks like a list separator is one item of the answer all the same.
    ASSERT_TRUE(sensor.publish("zigbee2mqtt/outside", R"({"temperature":"5<BR>on<BR>"})"));
    EXPECT_EQ(server->askUntil("weather", "Outside 5(BR)on(BR) C"), "Outside 5(BR)on(BR) C");
    const std::string joined = answerOf(roundTrip(server->port(), shortRequest("weather~device:count~stA1")));
    EXPECT_EQ(countOf(joined, "<BR>"), 2u) << joined; // three items for three commands
}

TEST_F(HouseOverMqtt, BrokerDownMakesStatesUnknownAndPressesErrorsUntilItIsBack)
{
    ASSERT_TRUE(light->setState(true));
    startServer();
    ASSERT_EQ(server->askUntil("stA1o", "on"), "on");
    {
        MqttClient sensor(broker->port());
        ASSERT_TRUE(sensor.waitReady());
        ASSERT_TRUE(sensor.publish("zigbee2mqtt/outside", R"({"temperature":21})"));
        ASSERT_EQ(server->askUntil("weather", "Outside 21 C"), "Outside 21 C");
    }

    ASSERT_TRUE(broker->stop());
    EXPECT_EQ(server->askUntil("stA1o", "unknown"), "unknown");
    EXPECT_EQ(server->ask("weather"), "none"); // no value outlives the broker either
    EXPECT_EQ(server->ask("exA1off"), "error"); // the panel sends it again
    EXPECT_EQ(server->ask("device:count"), "3"); // the configuration still answers

    // Back on the same port, with nothing retained: the stand-ins tell their
    // states again when they reconnect, and the server subscribes again.
    ASSERT_TRUE(broker->start()) << readFile(dir.file("mosquitto.stderr"));
    EXPECT_EQ(server->askUntil("stA1o", "on", milliseconds(20000)), "on") << server->log();
    EXPECT_EQ(server->askUntil("exA1off", "ok"), "ok");
    EXPECT_EQ(server->askUntil("stA1o", "off"), "off");
    const std::string log = server->log();
    // A connection of a few seconds is "dropped", one that lasted "lost".
    EXPECT_NE(log.find("; trying again"), std::string::npos) << log;
    EXPECT_EQ(server->process().stop(), 0);
}

TEST_F(HouseOverMqtt, PayloadsNoDeviceWouldSendAreUnknownAndHarmless)
{
    startServer();
    MqttClient stranger(broker->port());
    ASSERT_TRUE(stranger.waitReady());
    const std::string binary("\x00\xff\x01{\"state\":\"ON\"}\xfe", 18);
    struct Case
    {
        std::string name, topic, payload;
    } cases[] = {
        { "not JSON", "zigbee2mqtt/hall", "ON please" },
        { "binary", "zigbee2mqtt/hall", binary },
        { "over the payload limit", "zigbee2mqtt/hall",
            R"({"state":"ON","x":")" + std::string(kMaxPayload, 'x') + "\"}" },
        { "deep", "zigbee2mqtt/hall",
            "{\"a\":" + std::string(30000, '[') + std::string(30000, ']') + ",\"state\":\"ON\"}" },
        { "empty", "zigbee2mqtt/hall", "" },
        { "a state that is an array", "zigbee2mqtt/hall", R"({"state":["ON"]})" },
        { "a state that is an object", "stat/plug2/RESULT", R"({"POWER":{"1":"ON"}})" },
        { "plug word", "stat/plug2/POWER", "MAYBE" },
        { "plug binary", "stat/plug2/RESULT", binary },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool isPlug = c.topic.find("plug2") != std::string::npos;
        const std::string state = isPlug ? "stB2o" : "stA1o";
        ASSERT_TRUE((isPlug ? plug : light)->setState(true));
        ASSERT_EQ(server->askUntil(state, "on"), "on");
        ASSERT_TRUE(stranger.publish(c.topic, c.payload));
        EXPECT_EQ(server->askUntil(state, "unknown"), "unknown");
    }
    ASSERT_TRUE(stranger.publish("zigbee2mqtt/outside", binary));
    EXPECT_EQ(server->ask("weather"), "none");
    EXPECT_EQ(server->ask("device:count"), "3");
    EXPECT_EQ(server->process().stop(), 0); // still running, and ends cleanly
}

TEST_F(HouseOverMqtt, AMessageOverThePacketLimitIsDroppedByTheBrokerNotRead)
{
    ASSERT_TRUE(light->setState(true));
    startServer();
    ASSERT_EQ(server->askUntil("stA1o", "on"), "on");
    MqttClient stranger(broker->port());
    ASSERT_TRUE(stranger.waitReady());
    ASSERT_TRUE(stranger.publish(
        "zigbee2mqtt/hall", R"({"state":"OFF","x":")" + std::string(16 * 1024 * 1024, 'x') + "\"}"));
    // The broker delivers one publisher's messages in order: once the
    // sensor's is in, the large one before it was dropped or read.
    ASSERT_TRUE(stranger.publish("zigbee2mqtt/outside", R"({"temperature":7})"));
    EXPECT_EQ(server->askUntil("weather", "Outside 7 C"), "Outside 7 C");
    EXPECT_EQ(server->ask("stA1o"), "on"); // never seen, so nothing changed
    EXPECT_EQ(server->process().stop(), 0);
}

TEST_F(HouseOverMqtt, AFloodOnOneTopicEndsInItsLastMessageWhileOtherDevicesAnswer)
{
    ASSERT_TRUE(plug->setState(true));
    startServer();
    ASSERT_EQ(server->askUntil("stB2o", "on"), "on");
    MqttClient flood(broker->port());
    ASSERT_TRUE(flood.waitReady());
    std::atomic_bool done { false };
    std::atomic_int answered { 0 }, wrong { 0 };
    std::thread asker([&] {
        while (!done)
            ++(server->ask("stB2o") == "on" ? answered : wrong);
    });
    const std::string pad(60 * 1024, 'x');
    for (int i = 0; i < 1000; ++i) {
        const std::string state = i == 999 ? "OFF" : i % 2 ? "ON" : "TOGGLE";
        ASSERT_TRUE(flood.publish("zigbee2mqtt/hall", R"({"state":")" + state + R"(","x":")" + pad + "\"}", false));
    }
    EXPECT_EQ(server->askUntil("stA1o", "off"), "off"); // the latest message is the state
    done = true;
    asker.join();
    EXPECT_GT(answered, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(server->process().stop(), 0);
}

// Another client takes the server's identity and takes it back as soon as
// the server does (as a second server with the same configuration would):
// the broker drops the server each time. The server does not fight at full
// speed, and says so once.
TEST_F(HouseOverMqtt, AClientWithTheSameIdentityIsNotFoughtAtFullSpeed)
{
    startServer();
    MqttClient intruder(broker->port(), {}, {}, {}, "keystrel-house-test");
    ASSERT_TRUE(intruder.waitReady(4, milliseconds(60000))) << server->log();
    const std::string log = server->log();
    EXPECT_LE(countOf(log, "connected to broker"), 2u) << log;
    EXPECT_EQ(countOf(log, "dropped the connection"), 1u) << log;

    EXPECT_EQ(server->process().stop(), 0);
}

// A broker with a packet limit smaller than all the subscriptions: they go
// in packets within it.
TEST(HouseServerBroker, SubscriptionsFitTheBrokersPacketLimit)
{
    TempDir dir;
    Broker broker(dir, "max_packet_size 100\n");
    ASSERT_TRUE(broker.start()) << readFile(dir.file("mosquitto.stderr"));
    HouseServer server(dir, dir.write("house.ini", houseConfig(broker.port())));
    ASSERT_GT(server.port(), 0) << server.log();
    MqttClient bridge(broker.port());
    ASSERT_TRUE(bridge.waitReady());
    ASSERT_TRUE(bridge.publish("zigbee2mqtt/hall", R"({"state":"ON"})"));
    ASSERT_TRUE(bridge.publish("zigbee2mqtt/outside", R"({"temperature":3})")); // the last topic
    EXPECT_EQ(server.askUntil("stA1o", "on"), "on") << server.log();
    EXPECT_EQ(server.askUntil("weather", "Outside 3 C"), "Outside 3 C");
    EXPECT_EQ(countOf(server.log(), "connected to broker"), 1u) << server.log();
    EXPECT_NE(server.log().find("10 topics subscribed"), std::string::npos) << server.log();
    EXPECT_EQ(server.process().stop(), 0);
}

// A broker of the MQTT 3.1.1 days, as far as the server needs one: it
// refuses an MQTT 5 CONNECT as such a broker does (a 3.1.1 CONNACK,
// "unacceptable protocol version"), accepts a 3.1.1 one and grants every
// subscription but those under relay/ (as an access rule would); it ignores
// what else comes.
class OldBroker
{
public:
    OldBroker()
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(m_listener, 4) != 0
            || getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &length) != 0)
            throw std::runtime_error("cannot listen");
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~OldBroker()
    {
        m_stop = true;
        m_thread.join();
        close(m_listener);
    }
    int port() const { return m_port; }
    std::vector<int> levels()
    {
        std::lock_guard lock(m_mutex);
        return m_levels;
    }

private:
    // Waits (bounded) for a byte; false when the peer is gone or the test ends.
    bool readByte(int fd, unsigned char &byte)
    {
        while (!m_stop) {
            pollfd p { fd, POLLIN, 0 };
            if (poll(&p, 1, 100) == 1)
                return recv(fd, &byte, 1, 0) == 1;
        }
        return false;
    }
    bool readPacket(int fd, unsigned char &type, std::string &body)
    {
        unsigned char b = 0;
        if (!readByte(fd, type))
            return false;
        std::size_t length = 0;
        for (int shift = 0; shift < 28; shift += 7) {
            if (!readByte(fd, b))
                return false;
            length |= static_cast<std::size_t>(b & 0x7F) << shift;
            if (!(b & 0x80))
                break;
        }
        body.clear();
        while (body.size() < length) {
            if (!readByte(fd, b))
                return false;
            body += static_cast<char>(b);
        }
        return true;
    }
    static void send(int fd, const std::string &bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    void talk(int fd)
    {
        unsigned char type = 0;
        std::string body;
        if (!readPacket(fd, type, body) || type != 0x10 || body.size() < 7)
            return;
        const int level = static_cast<unsigned char>(body[6]); // after the protocol name "MQTT"
        {
            std::lock_guard lock(m_mutex);
            m_levels.push_back(level);
        }
        if (level != 4)
            return send(fd, std::string("\x20\x02\x00\x01", 4));
        send(fd, std::string("\x20\x02\x00\x00", 4));
        while (readPacket(fd, type, body)) {
            if ((type & 0xF0) == 0x80 && body.size() >= 2) {
                std::string granted;
                for (std::size_t at = 2; at + 2 <= body.size();) {
                    const std::size_t length
                        = static_cast<unsigned char>(body[at]) << 8 | static_cast<unsigned char>(body[at + 1]);
                    granted += body.compare(at + 2, 6, "relay/") == 0 ? '\x80' : '\x01';
                    at += 2 + length + 1;
                }
                send(fd, std::string(1, '\x90') + static_cast<char>(2 + granted.size()) + body.substr(0, 2) + granted);
            } else if ((type & 0xF0) == 0xC0) {
                send(fd, std::string("\xD0\x00", 2));
            }
        }
    }
    void serve()
    {
        while (!m_stop) {
            pollfd p { m_listener, POLLIN, 0 };
            if (poll(&p, 1, 100) != 1)
                continue;
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            talk(fd);
            close(fd);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic_bool m_stop { false };
    std::mutex m_mutex;
    std::vector<int> m_levels;
    std::thread m_thread; // last: it uses the members above
};

TEST(HouseServerBroker, ABrokerOfMqtt311IsSpokenToInItAndTheTopicsItRefusesAreNamed)
{
    TempDir dir;
    OldBroker broker;
    HouseServer server(dir, dir.write("house.ini", houseConfig(broker.port())));
    ASSERT_GT(server.port(), 0) << server.log();
    ASSERT_TRUE(waitUntil([&] { return server.log().find("topics subscribed") != std::string::npos; }))
        << server.log();
    EXPECT_NE(server.log().find("does not speak MQTT 5; speaking 3.1.1"), std::string::npos) << server.log();
    EXPECT_NE(server.log().find("9 topics subscribed; the broker refused 1: relay/3 (refused)"), std::string::npos)
        << server.log();
    EXPECT_EQ(broker.levels(), (std::vector<int> { 5, 4 }));
    EXPECT_EQ(server.ask("exA1on"), "ok");
    EXPECT_EQ(server.process().stop(), 0);
}

// A broker that takes only TLS clients with a user and password: the server
// gets in with the right password file and certificate authority and never
// shows the password; with a wrong one it stays out, and presses say so.
TEST(HouseServerBroker, PasswordFromItsFileOnlyAndTlsWithTheHousesAuthority)
{
    TempDir dir;
    const std::string secret = "s3cret-Pass-7781";
    auto certificate = [&](const std::string &name, const std::string &subject, const std::string &signer) {
        const std::vector<std::string> key = { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", dir.file(name + ".key"), "-subj", subject };
        if (signer.empty()) {
            std::vector<std::string> args
                = { "openssl", "req", "-x509", "-days", "1", "-out", dir.file(name + ".crt") };
            args.insert(args.end(), key.begin(), key.end());
            return runTool(dir, args);
        }
        std::vector<std::string> request = { "openssl", "req", "-out", dir.file(name + ".csr") };
        request.insert(request.end(), key.begin(), key.end());
        const std::string ext = dir.write(name + ".ext", "subjectAltName=IP:127.0.0.1\n");
        return runTool(dir, request)
            && runTool(dir,
                { "openssl", "x509", "-req", "-in", dir.file(name + ".csr"), "-CA", dir.file(signer + ".crt"),
                    "-CAkey", dir.file(signer + ".key"), "-CAcreateserial", "-days", "1", "-extfile", ext,
                    "-out", dir.file(name + ".crt") });
    };
    ASSERT_TRUE(certificate("ca", "/CN=House CA", ""));
    ASSERT_TRUE(certificate("other-ca", "/CN=Someone Else", ""));
    ASSERT_TRUE(certificate("broker", "/CN=127.0.0.1", "ca"));
    ASSERT_TRUE(runTool(dir, { "mosquitto_passwd", "-c", "-b", dir.file("users"), "panel", secret }));
    Broker broker(dir,
        "allow_anonymous false\npassword_file " + dir.file("users") + "\ncafile " + dir.file("ca.crt")
            + "\ncertfile " + dir.file("broker.crt") + "\nkeyfile " + dir.file("broker.key") + "\n");
    ASSERT_TRUE(broker.start()) << readFile(dir.file("mosquitto.stderr"));

    struct Case
    {
        std::string name, password, lineEnd;
        mode_t mode;
        std::string caFile;
        bool getsIn;
    } cases[] = {
        { "right password and authority", secret, "\n", 0600, "ca.crt", true },
        { "a file written with CR LF, others may read it", secret, "\r\n", 0644, "ca.crt", true },
        { "wrong password", "not-" + secret, "\n", 0600, "ca.crt", false },
        { "another authority", secret, "\n", 0600, "other-ca.crt", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string passwordFile = dir.write("password", c.password + c.lineEnd);
        ASSERT_EQ(::chmod(passwordFile.c_str(), c.mode), 0);
        const std::string config = dir.write("house.ini",
            "[Broker]\nHost=127.0.0.1\nPort=" + std::to_string(broker.port())
                + "\nUser=panel\nPasswordFile=" + passwordFile + "\nCaFile=" + dir.file(c.caFile)
                + "\n[Device1]\nCode=A1\nKind=zigbee2mqtt\nTopic=zigbee2mqtt/hall\n");
        HouseServer server(dir, config);
        ASSERT_GT(server.port(), 0) << server.log();
        if (c.getsIn) {
            EXPECT_EQ(server.askUntil("exA1on", "ok"), "ok") << server.log();
        } else {
            // Told in the log (without the password), and presses are refused.
            ASSERT_TRUE(waitUntil([&] { return server.log().find("broker 127.0.0.1") != std::string::npos; }))
                << server.log();
            EXPECT_EQ(server.ask("exA1on"), "error");
            EXPECT_EQ(server.log().find("connected to broker"), std::string::npos) << server.log();
        }
        std::ifstream cmdline("/proc/" + std::to_string(server.pid()) + "/cmdline");
        const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(args.empty());
        EXPECT_EQ(args.find(secret), std::string::npos);
        EXPECT_EQ(server.process().stop(), 0);
        const std::string log = server.log();
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
        EXPECT_EQ(log.find(passwordFile + " holds a password and can be read by its group or others")
                != std::string::npos,
            (c.mode & 044) != 0)
            << log;
    }
}

// The panel's two request forms are answered, and a client outside --allow
// is closed before it is read; the broker need not be there for either.
TEST(HouseServerStart, BothRequestFormsAndTheAllowList)
{
    TempDir dir;
    // Nothing listens on the broker's port, and the event lists no devices, so "All off" has
    // nothing to send and can be "ok" without a broker.
    const std::string config = dir.write("house.ini",
        "[Broker]\nPort=" + std::to_string(unusedLoopbackPort())
            + "\n[Device1]\nCode=A1\nKind=tasmota\nTopic=a1\n[Event1]\nName=All off\n");
    HouseServer server(dir, config, { "--allow", "127.0.0.1/32" });
    ASSERT_GT(server.port(), 0) << server.log();
    const int port = server.port();
    // Commands joined by "~" are answered in order, joined by "<BR>": one event, then its name.
    EXPECT_EQ(answerOf(roundTrip(port, panelRequest(port, "device:count~et:name:1"))), "1<BR>All off");
    EXPECT_EQ(answerOf(roundTrip(port, shortRequest("evAll off"))), "ok");
    EXPECT_EQ(answerOf(roundTrip(port, shortRequest("stA1o"))), "unknown");
    const int fd = connectFrom("127.0.0.2", port);
    ASSERT_GE(fd, 0);
    // The result of the send is not checked, as the server may have closed already; MSG_NOSIGNAL
    // keeps that from ending the test with SIGPIPE.
    const std::string request = shortRequest("device:count");
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // A closed connection also counts as readable, so poll() bounds the wait and recv() cannot
    // hang. It then gives 0 for an orderly end or -1 for a reset; both count as closed.
    pollfd p { fd, POLLIN, 0 };
    char byte;
    EXPECT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_LE(recv(fd, &byte, 1, 0), 0); // closed, nothing said
    close(fd);
    EXPECT_EQ(server.process().stop(), 0);
}

TEST(HouseServerStart, ABrokenConfigurationIsRefusedWithItsFileAndLine)
{
    TempDir dir;
    struct Case
    {
        std::string config, line;
    } cases[] = {
        { "[Broker]\nPort=x\n", ":2: Port is not a port number: \"x\"" },
        { "[Device1]\nCode=A1\nKind=zigbee\n", ":3: Kind is not zigbee2mqtt, tasmota or topics" },
        { "[Broker]\nUser=panel\nPasswordFile=" + dir.file("absent") + "\n",
            ":3: cannot read the password file" },
        { "[Broker]\nUser=panel\nPasswordFile=/dev/zero\n", ":3: cannot read the password file /dev/zero: not a regular file" },
        // Topics the broker would refuse or the store would cut.
        { "[Device1]\nCode=A1\nKind=tasmota\nTopic=plug\xFF\n", ":4: Topic is not valid UTF-8" },
        { "[Info1]\nCommand=w\nTopic=" + std::string(70000, 't') + "\n", ":3: Topic is 70000 bytes long" },
    };
    for (const auto &c : cases) {
        const std::string file = dir.write("house.ini", c.config);
        HouseServer server(dir, file);
        EXPECT_EQ(server.port(), 0);
        EXPECT_EQ(server.process().waitExit(), 2) << c.config;
        EXPECT_NE(server.log().find("keystrel-house-server: " + file + c.line), std::string::npos)
            << server.log();
    }
}

} // namespace
} // namespace keystrel::test
