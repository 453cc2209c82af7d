// Test helpers for keystrel-house-server: a real mosquitto broker of the
// test's own (its port on 127.0.0.1, no persistence, stopped by its PID and
// started again on the same port), MQTT clients of the test, device stand-ins
// that answer a set as a Zigbee bridge light (its brightness included), a plug
// or a plain relay do, and the house server started against the broker.
#pragma once

#include "support/child_program.h"
#include "support/reply_page.h"
#include "support/temp_dir.h"

#include <mosquitto.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace keystrel::test {

// libmosquitto's set-up, once for the test program.
inline void mosquittoOnce()
{
    static const bool done = [] {
        mosquitto_lib_init();
        return true;
    }();
    (void)done;
}

// A client of the test on its own network thread. Messages on its
// subscriptions go to onMessage (on that thread) and are kept by topic.
// Dropped by the broker, it connects again after a second.
class MqttClient
{
public:
    using Handler = std::function<void(MqttClient &, const std::string &topic, const std::string &payload)>;

    MqttClient(int port, std::vector<std::string> subscriptions = {}, Handler onMessage = {},
        std::function<void(MqttClient &)> onConnect = {}, const std::string &clientId = {})
        : m_subscriptions(std::move(subscriptions))
        , m_onMessage(std::move(onMessage))
        , m_onConnect(std::move(onConnect))
    {
        mosquittoOnce();
        m_client = mosquitto_new(clientId.empty() ? nullptr : clientId.c_str(), true, this);
        mosquitto_connect_callback_set(m_client, [](mosquitto *m, void *self, int rc) {
            auto *c = static_cast<MqttClient *>(self);
            if (rc != 0)
                return;
            for (const auto &t : c->m_subscriptions)
                mosquitto_subscribe(m, nullptr, t.c_str(), 1);
            if (c->m_onConnect)
                c->m_onConnect(*c);
            std::lock_guard lock(c->m_mutex);
            ++c->m_connects;
            c->m_changed.notify_all();
        });
        mosquitto_subscribe_callback_set(m_client, [](mosquitto *, void *self, int, int, const int *) {
            auto *c = static_cast<MqttClient *>(self);
            std::lock_guard lock(c->m_mutex);
            ++c->m_subscribed;
            c->m_changed.notify_all();
        });
        mosquitto_publish_callback_set(m_client, [](mosquitto *, void *self, int mid) {
            auto *c = static_cast<MqttClient *>(self);
            std::lock_guard lock(c->m_mutex);
            c->m_delivered.insert(mid);
            c->m_changed.notify_all();
        });
        mosquitto_message_callback_set(m_client, [](mosquitto *, void *self, const mosquitto_message *msg) {
            auto *c = static_cast<MqttClient *>(self);
            const std::string topic = msg->topic;
            const std::string payload(
                static_cast<const char *>(msg->payload), static_cast<std::size_t>(msg->payloadlen));
            {
                std::lock_guard lock(c->m_mutex);
                c->m_received[topic].push_back(payload);
                c->m_changed.notify_all();
            }
            if (c->m_onMessage)
                c->m_onMessage(*c, topic, payload);
        });
        mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_reconnect_delay_set(m_client, 1, 1, false);
        mosquitto_connect_async(m_client, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_client);
    }
    ~MqttClient()
    {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
    }
    MqttClient(const MqttClient &) = delete;
    MqttClient &operator=(const MqttClient &) = delete;

    // Connected, and every subscription of this connection confirmed.
    bool waitReady(int connects = 1, milliseconds timeout = milliseconds(10000))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            return m_connects >= connects
                && m_subscribed >= static_cast<int>(m_subscriptions.size()) * connects;
        });
    }

    // Publishes with QoS 1 and waits until the broker has it.
    bool publish(const std::string &topic, const std::string &payload, bool retain = true,
        milliseconds timeout = milliseconds(10000))
    {
        int mid = 0;
        if (mosquitto_publish(
                m_client, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain)
            != MOSQ_ERR_SUCCESS)
            return false;
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_delivered.count(mid) != 0; });
    }
    // From the client's own thread (a stand-in answering a set), or a
    // flood: no wait.
    void publishNow(const std::string &topic, const std::string &payload, bool retain = true, int qos = 1)
    {
        mosquitto_publish(
            m_client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain);
    }

    std::vector<std::string> received(const std::string &topic)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_received.find(topic);
        return it == m_received.end() ? std::vector<std::string> {} : it->second;
    }

private:
    std::vector<std::string> m_subscriptions;
    Handler m_onMessage;
    std::function<void(MqttClient &)> m_onConnect;
    mosquitto *m_client = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_connects = 0;
    int m_subscribed = 0;
    std::set<int> m_delivered;
    std::map<std::string, std::vector<std::string>> m_received;
};

// A mosquitto of the test's own on a free loopback port.
class Broker
{
public:
    // With extraConfig (TLS, users) the broker may take no anonymous plain
    // client: it is then taken as ready once it says it runs.
    explicit Broker(const TempDir &dir, const std::string &extraConfig = {})
        : m_dir(dir)
        , m_port(unusedLoopbackPort())
        , m_plain(extraConfig.empty())
    {
        // Started as root, mosquitto would give up root for a user of its
        // own that cannot read the test's files (passwords, keys).
        const std::string keepUser = geteuid() == 0 ? "user root\n" : "";
        m_config = dir.write("mosquitto.conf",
            keepUser + "listener " + std::to_string(m_port)
                + " 127.0.0.1\nallow_anonymous true\npersistence false\nset_tcp_nodelay true\n"
                + extraConfig);
    }

    int port() const { return m_port; }

    // Starts the broker and waits until a client gets in.
    bool start(milliseconds timeout = milliseconds(10000))
    {
        m_process = std::make_unique<ChildProcess>(
            std::vector<std::string> { "mosquitto", "-c", m_config }, m_dir.file("mosquitto.stderr"));
        auto deadline = SteadyClock::now() + timeout;
        while (!m_plain && remainingMs(deadline) > 0) {
            if (readFile(m_dir.file("mosquitto.stderr")).find(" running") != std::string::npos)
                return true;
            std::this_thread::sleep_for(milliseconds(20)); // polling a condition, bounded
        }
        while (remainingMs(deadline) > 0) {
            MqttClient probe(m_port);
            if (probe.waitReady(1, milliseconds(std::min(remainingMs(deadline), 1000))))
                return true;
        }
        return false;
    }

    // SIGTERM and a bounded wait for the end.
    bool stop() { return m_process && m_process->stop().has_value(); }

private:
    const TempDir &m_dir;
    int m_port;
    bool m_plain;
    std::string m_config;
    std::unique_ptr<ChildProcess> m_process;
};

// Runs a tool to its end (bounded): true when it ended with status 0.
inline bool runTool(const TempDir &dir, const std::vector<std::string> &args)
{
    ChildProcess tool(args, dir.file("tools.stderr"));
    return tool.waitExit(milliseconds(30000)) == 0;
}

// A number after "key": in a small JSON payload; nothing where there is none.
inline std::optional<int> numberAfter(const std::string &payload, const std::string &key)
{
    std::smatch m;
    const std::regex pattern("\"" + key + "\":([0-9]+)");
    if (!std::regex_search(payload, m, pattern))
        return std::nullopt;
    return std::stoi(m[1]);
}

// A device stand-in: answers a set on its command topic by publishing the
// new state, retained, as the device would (a bridge light keeps the
// brightness a set gives it, 254 until one does); publishes its state again
// each time it (re)connects; can go offline. seen, when given, sees
// each command as it arrives, on the client's thread, before the answer.
class StandIn
{
public:
    enum class Kind { ZigbeeLight, Plug, Relay };
    using CommandSeen = std::function<void(const std::string &payload)>;

    StandIn(int port, Kind kind, std::string topic, CommandSeen seen = {})
        : m_kind(kind), m_topic(std::move(topic)), m_seen(std::move(seen)),
          m_client(
              port, {commandTopic()},
              [this](MqttClient &c, const std::string &, const std::string &payload) {
                  if (m_seen)
                      m_seen(payload);
                  onCommand(c, payload);
              },
              [this](MqttClient &c) { announce(c); })
    {
    }

    bool waitReady() { return m_client.waitReady(); }

    std::string commandTopic() const
    {
        switch (m_kind) {
        case Kind::ZigbeeLight:
            return m_topic + "/set";
        case Kind::Plug:
            return "cmnd/" + m_topic + "/POWER";
        case Kind::Relay:
            return m_topic + "/set";
        }
        return {};
    }

    // What the server asked of the device, in order.
    std::vector<std::string> commands() { return m_client.received(commandTopic()); }

    // Sets the state (and a bridge light's brightness, 0 to 254) as if
    // switched by hand, and tells the broker.
    bool setState(bool on, std::optional<int> brightness = std::nullopt)
    {
        int now;
        {
            std::lock_guard lock(m_mutex);
            m_on = on;
            if (brightness)
                m_brightness = *brightness;
            now = m_brightness;
        }
        const auto [topic, payload] = stateMessage(on, now);
        return m_client.publish(topic, payload);
    }

    bool goOffline()
    {
        switch (m_kind) {
        case Kind::ZigbeeLight:
            return m_client.publish(m_topic + "/availability", R"({"state":"offline"})");
        case Kind::Plug:
            return m_client.publish("tele/" + m_topic + "/LWT", "Offline");
        case Kind::Relay:
            return false; // plain topics have no presence
        }
        return false;
    }
    bool goOnline()
    {
        switch (m_kind) {
        case Kind::ZigbeeLight:
            return m_client.publish(m_topic + "/availability", "online");
        case Kind::Plug:
            return m_client.publish("tele/" + m_topic + "/LWT", "Online");
        case Kind::Relay:
            return false;
        }
        return false;
    }

private:
    std::pair<std::string, std::string> stateMessage(bool on, int brightness) const
    {
        switch (m_kind) {
        case Kind::ZigbeeLight:
            return {m_topic, std::string(R"({"state":")") + (on ? "ON" : "OFF") + R"(","brightness":)" +
                                 std::to_string(brightness) + R"(,"linkquality":87})"};
        case Kind::Plug:
            return { "stat/" + m_topic + "/RESULT", on ? R"({"POWER":"ON"})" : R"({"POWER":"OFF"})" };
        case Kind::Relay:
            return { m_topic, on ? R"({"relay":1,"volts":230})" : R"({"relay":0,"volts":230})" };
        }
        return {};
    }

    void onCommand(MqttClient &c, const std::string &payload)
    {
        bool on;
        std::optional<int> brightness;
        if (m_kind == Kind::ZigbeeLight) {
            // A brightness alone switches the light on, as on the bridge.
            brightness = numberAfter(payload, "brightness");
            on = payload.find("\"ON\"") != std::string::npos ||
                 (brightness && payload.find("\"OFF\"") == std::string::npos);
        } else if (m_kind == Kind::Plug)
            on = payload == "ON";
        else
            on = payload == "1";
        int now;
        {
            std::lock_guard lock(m_mutex);
            m_on = on;
            if (brightness)
                m_brightness = *brightness;
            now = m_brightness;
        }
        const auto [topic, message] = stateMessage(on, now);
        c.publishNow(topic, message);
        if (m_kind == Kind::Plug)
            c.publishNow("stat/" + m_topic + "/POWER", on ? "ON" : "OFF");
    }

    void announce(MqttClient &c)
    {
        std::optional<bool> on;
        int brightness;
        {
            std::lock_guard lock(m_mutex);
            on = m_on;
            brightness = m_brightness;
        }
        if (on) {
            const auto [topic, message] = stateMessage(*on, brightness);
            c.publishNow(topic, message);
        }
    }

    Kind m_kind;
    std::string m_topic;
    CommandSeen m_seen;
    std::mutex m_mutex;
    std::optional<bool> m_on;
    int m_brightness = 254;
    MqttClient m_client; // last: its callbacks use the members above
};

// keystrel-house-server on an ephemeral loopback port.
class HouseServer : public CommandServer
{
public:
    HouseServer(const TempDir &dir, const std::string &config, std::vector<std::string> args = {})
        : CommandServer(dir, "keystrel-house-server", withConfig(config, std::move(args)))
    {
    }

    std::string ask(const std::string &command)
    {
        return answerOf(roundTrip(port(), panelRequest(port(), command)));
    }

    // Asks until the answer is the expected one (the broker delivers in its
    // own time), within a bounded wait; the last answer.
    std::string askUntil(
        const std::string &command, const std::string &expected, milliseconds timeout = milliseconds(10000))
    {
        const auto deadline = SteadyClock::now() + timeout;
        std::string answer;
        while (true) {
            answer = ask(command);
            if (answer == expected || remainingMs(deadline) == 0)
                return answer;
            std::this_thread::sleep_for(milliseconds(20)); // polling a condition, bounded
        }
    }

private:
    static std::vector<std::string> withConfig(const std::string &config, std::vector<std::string> args)
    {
        args.insert(args.begin(), { "--config", config });
        return args;
    }
};

} // namespace keystrel::test
