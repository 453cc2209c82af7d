// The server's one MQTT client (libmosquitto) on a thread of its own: it
// connects, subscribes to every state topic at each connect (so retained
// messages bring the states back), and when the broker is gone tries again
// by itself after a pause that grows from 100 ms to 5 s. Messages and
// changes of connection are handed to callbacks on that thread; publish
// may be called from any thread.
#pragma once

#include "device_kinds.h"
#include "house_config.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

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
    // A message, its payload cut after kMaxPayload + 1 bytes (so a larger
    // one is still known to be too large).
    using OnMessage = std::function<void(std::string topic, std::string payload)>;
    // connected, and a line for the log (never the password).
    using OnState = std::function<void(bool connected, std::string line)>;

    MqttLink(Settings settings, OnMessage onMessage, OnState onState);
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
    static void connected(mosquitto *m, void *self, int rc);
    static void disconnected(mosquitto *m, void *self, int rc);
    static void message(mosquitto *m, void *self, const mosquitto_message *msg);
    void run();
    std::string where() const;

    Settings m_settings;
    OnMessage m_onMessage;
    OnState m_onState;
    mosquitto *m_client = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false; // under m_mutex
    std::atomic_bool m_connected { false };
    bool m_sessionUp = false; // link thread only: the broker accepted this connection
    std::string m_refusal; // link thread only: why the broker turned this connection away
};

} // namespace keystrel::houseserver
