// The client's thread: connect, run the network loop, pause, try again.
#include "device/mqtt_client.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace keystrel::device {

namespace {

// Passed only to the first successful connect call; the library remembers it, with host and port,
// for the reconnects.
constexpr int kKeepAliveSeconds = 30;
// One turn of the network loop waits at most this long: how late a stop is
// seen at worst, and the only wake-up while nothing happens.
constexpr int kLoopWaitMs = 1000;
constexpr int kFirstPauseMs = 250;
constexpr int kLongestPauseMs = 30000;
// How long the farewell may take at the end before the panel goes anyway.
constexpr auto kFarewellWait = std::chrono::milliseconds(1500);

void wipe(std::string &secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

void libraryOnce()
{
    // The initialiser of a static local runs once in the process, even if two threads arrive
    // together; later clients find it done.
    static const bool done = [] {
        mosquitto_lib_init();
        return true;
    }();
    (void)done;
}

} // namespace

// Doubles from 250 ms once per failure: 0 gives 250, 3 gives 2000, and 7 reaches 32000, which is
// cut to 30000. The loop ends as soon as the limit is passed, so a very large count can't overflow
// the int.
int reconnectPauseMs(int failed)
{
    int pause = kFirstPauseMs;
    for (int i = 0; i < failed && pause < kLongestPauseMs; ++i)
        pause *= 2;
    return std::min(pause, kLongestPauseMs);
}

MqttClient::MqttClient(Settings settings, OnMessage onMessage, OnLog onLog)
    : m_settings(std::move(settings)), m_onMessage(std::move(onMessage)), m_onLog(std::move(onLog))
{
}

MqttClient::~MqttClient()
{
    // The thread must have ended before the client is destroyed, since run() uses it to its last
    // line. After an earlier stop() this call returns at once.
    stop();
    if (m_client)
        mosquitto_destroy(m_client);
    wipe(m_settings.password);
}

std::string MqttClient::where() const
{
    return m_settings.host + ":" + std::to_string(m_settings.port);
}

// Everything is set before the thread starts, because connecting happens there and the will and
// credentials travel with the connect. On failure no thread exists, and the client made so far is
// left to the destructor.
bool MqttClient::start(std::string &error)
{
    libraryOnce();
    // true asks for a clean session: the broker remembers no subscriptions, so onConnect
    // subscribes anew each time. `this` comes back to the callbacks as `self`.
    m_client = mosquitto_new(m_settings.clientId.c_str(), true, this);
    if (!m_client) {
        error = "cannot make an MQTT client: " + std::string(std::strerror(errno));
        return false;
    }
    // The library must be told that other threads publish while our own thread, not one started by
    // the library, runs its loop.
    mosquitto_threaded_set(m_client, true);
    mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(m_client, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(m_client, &MqttClient::onDisconnect);
    mosquitto_message_callback_set(m_client, &MqttClient::onMessage);
    mosquitto_publish_callback_set(m_client, &MqttClient::onPublish);
    auto fail = [&](const std::string &what, int rc) {
        error = what + ": " + mosquitto_strerror(rc);
        wipe(m_settings.password);
        return false;
    };
    if (!m_settings.user.empty()) {
        const int rc = mosquitto_username_pw_set(m_client, m_settings.user.c_str(),
                                                 m_settings.password.empty() ? nullptr : m_settings.password.c_str());
        if (rc != MOSQ_ERR_SUCCESS)
            return fail("cannot set the broker user", rc);
    }
    // The library holds its own copy by now.
    wipe(m_settings.password);
    if (!m_settings.caFile.empty()) {
        // The broker's certificate must name the host the panel asked for.
        const int rc = mosquitto_tls_set(m_client, m_settings.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail("cannot use " + m_settings.caFile + " for TLS", rc);
        mosquitto_tls_insecure_set(m_client, false);
    }
    if (!m_settings.willTopic.empty()) {
        const int rc = mosquitto_will_set(m_client, m_settings.willTopic.c_str(),
                                          static_cast<int>(m_settings.willPayload.size()),
                                          m_settings.willPayload.data(), 1, true);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail("cannot set the last will", rc);
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void MqttClient::keepRetained(const std::string &topic, const std::string &payload)
{
    {
        // Stored before m_connected is read: if the connect happens in between, sendKept finds the
        // payload in the map. At worst it goes out twice, which a retained message bears. Before
        // start() it simply waits here for the first connect.
        std::lock_guard lock(m_mutex);
        m_kept[topic] = payload;
    }
    // The library queues the message and the client thread writes it; a
    // publish from here never waits on the network.
    if (m_connected)
        mosquitto_publish(m_client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                          true);
}

void MqttClient::resendRetained()
{
    if (m_connected)
        sendKept();
}

void MqttClient::sendKept()
{
    std::map<std::string, std::string> kept;
    {
        std::lock_guard lock(m_mutex);
        // Copied so that the mutex is not held while publishing, and keepRetained and stop() can
        // go on meanwhile.
        kept = m_kept;
    }
    for (const auto &[topic, payload] : kept)
        mosquitto_publish(m_client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                          true);
}

bool MqttClient::stopping()
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

// Only the first call counts; the farewell of a later one is ignored. It joins the client's
// thread, so it must not be called from that thread, for example inside OnMessage.
void MqttClient::stop(const std::vector<std::pair<std::string, std::string>> &farewell)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        // Set together with the farewell under one lock, so run() can't see the stop without also
        // finding what to send.
        m_stopping = true;
        m_farewell = farewell;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// Each round of the outer loop is one attempt, and the inner loop lasts as long as its connection.
// The callbacks run inside mosquitto_loop on this same thread, which is why m_sessionUp and
// m_refusal need no lock.
void MqttClient::run()
{
    int failed = 0;
    bool first = true;
    bool reportedDown = false;
    while (!stopping()) {
        m_sessionUp = false;
        m_refusal.clear();
        // Connected within the loop, never in a call that waits for the
        // broker: one that does not answer holds up nothing.
        int rc = first ? mosquitto_connect_async(m_client, m_settings.host.c_str(), m_settings.port, kKeepAliveSeconds)
                       : mosquitto_reconnect_async(m_client);
        // Taken at once, before locking or logging can change errno.
        int failureErrno = errno;
        if (rc == MOSQ_ERR_SUCCESS) {
            // Only after an accepted first call does the library know the host to reconnect to;
            // until then the full connect is repeated.
            first = false;
            while (rc == MOSQ_ERR_SUCCESS && !stopping())
                rc = mosquitto_loop(m_client, kLoopWaitMs, 1);
            failureErrno = errno;
        }
        // Leaves before m_connected is cleared, since the farewell below is sent only while it is
        // still set.
        if (stopping())
            break;
        // onDisconnect logs the same loss; whichever exchanges the flag first speaks, so it is
        // said once.
        if (m_connected.exchange(false))
            m_onLog("broker " + where() + " lost; trying again");
        if (m_sessionUp) {
            // A session that worked starts the pauses over: 250 ms after the loss, then 500 and
            // 1000 if the next attempts fail.
            failed = 0;
            reportedDown = false;
        } else if (!reportedDown) {
            std::string why = m_refusal;
            if (why.empty())
                why = rc == MOSQ_ERR_ERRNO ? std::strerror(failureErrno) : mosquitto_strerror(rc);
            m_onLog("broker " + where() + " not reached (" + why + "); the panel goes on without it and tries again");
            reportedDown = true;
        }
        std::unique_lock lock(m_mutex);
        // stop() cuts the pause short. The predicate reads m_stopping directly because the lock is
        // already held; stopping() would lock the same mutex again.
        if (m_wake.wait_for(lock, std::chrono::milliseconds(reconnectPauseMs(failed)), [this] { return m_stopping; }))
            break;
        ++failed;
    }
    std::vector<std::pair<std::string, std::string>> farewell;
    {
        std::lock_guard lock(m_mutex);
        farewell.swap(m_farewell);
    }
    if (m_connected) {
        for (const auto &[topic, payload] : farewell)
            if (mosquitto_publish(m_client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                  payload.data(), 1, true) == MOSQ_ERR_SUCCESS)
                ++m_unacknowledged;
        // Acknowledgements arrive only while the loop is turned, and the main loop has ended, so
        // it is turned here in short steps until the count is zero, the connection goes or the
        // time is up.
        const auto deadline = std::chrono::steady_clock::now() + kFarewellWait;
        while (m_unacknowledged > 0 && m_connected && std::chrono::steady_clock::now() < deadline)
            if (mosquitto_loop(m_client, 100, 1) != MOSQ_ERR_SUCCESS)
                break;
        // A clean disconnect: the broker drops the last will.
        mosquitto_disconnect(m_client);
        // One more turn lets the library finish writing the disconnect.
        mosquitto_loop(m_client, 100, 1);
    }
    m_connected = false;
}

void MqttClient::onConnect(mosquitto *m, void *self, int rc)
{
    auto *c = static_cast<MqttClient *>(self);
    // m_sessionUp stays false on a refusal, so run() counts the attempt as failed and lengthens
    // the pause.
    if (rc != 0) {
        c->m_refusal = std::string("refused: ") + mosquitto_connack_string(rc);
        mosquitto_disconnect(m);
        return;
    }
    for (const std::string &topic : c->m_settings.subscriptions) {
        const int sub = mosquitto_subscribe(m, nullptr, topic.c_str(), 1);
        // One failed subscription gives up the whole session: a panel that looked connected but
        // heard no commands would be worse than another attempt.
        if (sub != MOSQ_ERR_SUCCESS) {
            c->m_refusal = std::string("cannot subscribe: ") + mosquitto_strerror(sub);
            mosquitto_disconnect(m);
            return;
        }
    }
    c->m_sessionUp = true;
    // Set before sendKept copies the map, so a payload stored meanwhile is either in that copy or
    // published by keepRetained itself.
    c->m_connected = true;
    c->sendKept();
    c->m_onLog("connected to broker " + c->where());
}

void MqttClient::onDisconnect(mosquitto *, void *self, int)
{
    auto *c = static_cast<MqttClient *>(self);
    // During a stop the disconnect is expected and not logged.
    if (c->m_connected.exchange(false) && !c->stopping())
        c->m_onLog("broker " + c->where() + " lost; trying again");
}

void MqttClient::onPublish(mosquitto *, void *self, int)
{
    auto *c = static_cast<MqttClient *>(self);
    // Ordinary publishes are acknowledged here too, while nothing is being counted; the check
    // keeps the count from going below zero.
    if (c->m_unacknowledged > 0)
        --c->m_unacknowledged;
}

void MqttClient::onMessage(mosquitto *, void *self, const mosquitto_message *msg)
{
    auto *c = static_cast<MqttClient *>(self);
    if (!msg || !msg->topic)
        return;
    const auto length = static_cast<std::size_t>(std::max(msg->payloadlen, 0));
    // With kKeepBytes at 8193, a payload of 20000 bytes is cut to 8193, while one of 8192 passes
    // whole.
    const std::size_t kept = msg->payload ? std::min(length, kKeepBytes) : 0;
    c->m_onMessage(msg->topic, std::string(static_cast<const char *>(msg->payload), kept));
}

} // namespace keystrel::device
