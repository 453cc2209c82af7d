// The server's one MQTT client (libmosquitto) on a thread of its own: it
// connects with MQTT 5, telling the broker the largest packet it takes (so a
// message no device would send is dropped by the broker, never read here),
// subscribes to every state topic at each connect in packets the broker
// takes (so retained messages bring the states back), and when the broker
// is gone tries again by itself after a pause that grows from 100 ms to 5 s
// (ConnectionStreak). A broker that does not speak MQTT 5 is spoken to in
// 3.1.1. Messages go to a MessageMailbox, lines for the log to a callback on
// that thread; publish may be called from any thread.
#pragma once

#include "connection_streak.h"
#include "device_kinds.h"
#include "house_config.h"
#include "message_mailbox.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace keystrel::houseserver {

class MqttLink
{
public:
    struct Settings
    {
        BrokerConfig broker;
        std::string password; // taken by start(), then wiped here
        std::vector<std::string> topics;
    };
    // A line for the log (never the password), from the link's thread.
    using OnLine = std::function<void(std::string line)>;

    MqttLink(Settings settings, MessageMailbox &mailbox, OnLine onLine);
    ~MqttLink();
    MqttLink(const MqttLink &) = delete;
    MqttLink &operator=(const MqttLink &) = delete;

    // Sets the client up (identity, password, TLS) and starts its thread;
    // false, with error set, when the client cannot be made.
    bool start(std::string &error);
    // Ends the thread after a clean disconnect.
    void stop();

    // QoS 1; false when the broker is not connected or the message cannot be
    // handed over.
    bool publish(const Publish &message);

private:
    // The largest packet asked of the broker: a payload just over kMaxPayload
    // (so one that large is still seen, as too large) on the longest topic,
    // with room for the packet's header and properties.
    static std::uint32_t maxPacketBytes(const std::vector<std::string> &topics);
    // The subscriptions cut into packets of at most maxBytes (each topic in
    // one, however long): the indices of the topics of each.
    static std::vector<std::vector<std::size_t>> subscribePackets(
        const std::vector<std::string> &topics, std::size_t maxBytes);

    static void connected(mosquitto *m, void *self, int rc, int flags, const mqtt5__property *properties);
    static void disconnected(mosquitto *m, void *self, int rc, const mqtt5__property *properties);
    static void subscribed(mosquitto *m, void *self, int mid, int count, const int *granted);
    static void message(mosquitto *m, void *self, const mosquitto_message *msg);
    bool speak(int protocol, std::string &error);
    bool subscribeAll(std::uint32_t brokerMaxPacket);
    void confirm();
    void run();
    void say(const std::string &line) const;
    std::string where() const;
    std::string subscribedLine() const;

    Settings m_settings;
    MessageMailbox &m_mailbox;
    OnLine m_onLine;
    mosquitto *m_client = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false; // under m_mutex
    std::atomic_bool m_connected { false };
    // The link thread's alone (the client's callbacks run on it):
    ConnectionStreak m_streak;
    int m_protocol = 0;
    bool m_speakOlder = false; // the broker refused MQTT 5: try 3.1.1 at once
    std::string m_refusal; // why the broker turned this connection away
    std::string m_dropReason; // why it ended it
    std::map<int, std::vector<std::size_t>> m_subscribing; // packet id → topics not yet confirmed
    std::vector<std::pair<std::size_t, std::string>> m_refused; // topic, why
};

} // namespace keystrel::houseserver
