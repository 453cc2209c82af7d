// The panel's MQTT client (libmosquitto) on a thread of its own. It connects
// and, when the broker goes or cannot be reached, tries again by itself after
// a pause that grows from a quarter second to half a minute; a broker that
// stays away is said once in the log. Retained messages the panel keeps on
// the broker (availability, state, announcement) are held here and sent
// again at every connect; the latest payload of a topic wins. Nothing here
// ever makes a caller wait on the broker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace keystrel::device {

class MqttClient
{
public:
    struct Settings
    {
        std::string host;
        int port = 1883;
        std::string clientId;
        std::string user;
        std::string password; // taken by start(), then wiped
        std::string caFile;   // TLS with the broker's name verified when set
        std::string willTopic, willPayload; // the last will, retained
        std::vector<std::string> subscriptions;
    };
    // Called on the client's thread. A payload longer than kKeepBytes is cut
    // there, so an oversized message costs no copy and is still known to be
    // too large.
    using OnMessage = std::function<void(const std::string &topic, std::string payload)>;
    using OnLog = std::function<void(const std::string &line)>; // never the password

    static constexpr std::size_t kKeepBytes = 8 * 1024 + 1;

    MqttClient(Settings settings, OnMessage onMessage, OnLog onLog);
    ~MqttClient();
    MqttClient(const MqttClient &) = delete;
    MqttClient &operator=(const MqttClient &) = delete;

    // Sets the client up and starts its thread; false, with error, when the
    // client cannot be made (a bad certificate file, no memory).
    bool start(std::string &error);
    // Sets a retained message: sent now when connected, and at every connect.
    // An empty payload removes the topic's retained message at the broker.
    void keepRetained(const std::string &topic, const std::string &payload);
    // Sends every kept retained message again (the hub came back).
    void resendRetained();
    // The clean end: each farewell (retained) is sent, waited for within a
    // bound, then the client disconnects and its thread ends.
    void stop(const std::vector<std::pair<std::string, std::string>> &farewell = {});

    bool connected() const { return m_connected; }

private:
    static void onConnect(mosquitto *m, void *self, int rc);
    static void onDisconnect(mosquitto *m, void *self, int rc);
    static void onMessage(mosquitto *m, void *self, const mosquitto_message *msg);
    static void onPublish(mosquitto *m, void *self, int mid);
    void run();
    void sendKept();
    bool stopping();
    std::string where() const;

    Settings m_settings;
    OnMessage m_onMessage;
    OnLog m_onLog;
    mosquitto *m_client = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;                     // under m_mutex
    std::map<std::string, std::string> m_kept;   // under m_mutex
    std::vector<std::pair<std::string, std::string>> m_farewell; // under m_mutex
    std::atomic_bool m_connected{false};
    std::atomic_int m_unacknowledged{0};
    bool m_sessionUp = false; // client thread only
    std::string m_refusal;    // client thread only
};

// The pause before the next attempt after `failed` attempts in a row that
// did not get in (0 after a working connection was lost).
int reconnectPauseMs(int failed);

} // namespace keystrel::device
