// The MQTT client of the house server.
#include "mqtt_link.h"

#include "reconnect_pause.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace keystrel::houseserver {

namespace {

constexpr int kKeepAliveSeconds = 30;
// How long one turn of the network loop may wait: bounds how late a stop is
// seen, and is the only wake-up while nothing happens.
constexpr int kLoopWaitMs = 1000;

void wipe(std::string &secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

} // namespace

MqttLink::MqttLink(Settings settings, OnMessage onMessage, OnState onState)
    : m_settings(std::move(settings))
    , m_onMessage(std::move(onMessage))
    , m_onState(std::move(onState))
{
}

MqttLink::~MqttLink()
{
    stop();
    if (m_client)
        mosquitto_destroy(m_client);
    wipe(m_settings.password);
}

std::string MqttLink::where() const
{
    return m_settings.broker.host + ":" + std::to_string(m_settings.broker.port);
}

bool MqttLink::start(std::string &error)
{
    const BrokerConfig &b = m_settings.broker;
    // A clean session: the subscriptions are made again at every connect,
    // which is also what brings the retained states back.
    m_client = mosquitto_new(b.clientId.c_str(), true, this);
    if (!m_client) {
        error = "cannot make an MQTT client: " + std::string(std::strerror(errno));
        return false;
    }
    mosquitto_threaded_set(m_client, true);
    // Presses are a few bytes each: sent at once, not held back to be
    // joined with later ones.
    mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(m_client, &MqttLink::connected);
    mosquitto_disconnect_callback_set(m_client, &MqttLink::disconnected);
    mosquitto_message_callback_set(m_client, &MqttLink::message);
    if (!b.user.empty()) {
        const int rc = mosquitto_username_pw_set(
            m_client, b.user.c_str(), b.passwordFile.empty() ? nullptr : m_settings.password.c_str());
        wipe(m_settings.password);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = std::string("cannot set the broker user: ") + mosquitto_strerror(rc);
            return false;
        }
    }
    if (!b.caFile.empty()) {
        const int rc = mosquitto_tls_set(m_client, b.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "cannot use " + b.caFile + " for TLS: " + mosquitto_strerror(rc);
            return false;
        }
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void MqttLink::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_client)
        mosquitto_disconnect(m_client);
    if (m_thread.joinable())
        m_thread.join();
}

void MqttLink::run()
{
    int failed = 0;
    bool first = true;
    bool reportedDown = false;
    auto stopping = [this] {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    };
    while (!stopping()) {
        m_sessionUp = false;
        m_refusal.clear();
        // The connection is made within the loop, not in a call that waits
        // for it: a broker that does not answer holds up neither a stop nor
        // anything else.
        int rc = first ? mosquitto_connect_async(
                     m_client, m_settings.broker.host.c_str(), m_settings.broker.port, kKeepAliveSeconds)
                       : mosquitto_reconnect_async(m_client);
        int failureErrno = errno;
        if (rc == MOSQ_ERR_SUCCESS) {
            first = false;
            while (rc == MOSQ_ERR_SUCCESS && !stopping())
                rc = mosquitto_loop(m_client, kLoopWaitMs, 1);
            failureErrno = errno;
        }
        if (stopping())
            break;
        if (m_connected.exchange(false))
            m_onState(false, "broker " + where() + " lost; trying again");
        if (m_sessionUp) {
            failed = 0; // the connection worked: the next try comes quickly
            reportedDown = false;
        } else if (!reportedDown) {
            // Said once until a connection works again, not at every try.
            std::string why = m_refusal;
            if (why.empty())
                why = rc == MOSQ_ERR_ERRNO ? std::strerror(failureErrno) : mosquitto_strerror(rc);
            m_onState(false, "broker " + where() + " not reached (" + why + "); trying again");
            reportedDown = true;
        }
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(
                lock, std::chrono::milliseconds(reconnectPauseMs(failed)), [this] { return m_stopping; }))
            break;
        ++failed;
    }
    if (m_connected.exchange(false))
        m_onState(false, "broker " + where() + " left");
}

void MqttLink::connected(mosquitto *m, void *self, int rc)
{
    auto *link = static_cast<MqttLink *>(self);
    if (rc != 0) {
        link->m_refusal = std::string("refused: ") + mosquitto_connack_string(rc);
        mosquitto_disconnect(m);
        return;
    }
    std::vector<char *> topics;
    for (auto &t : link->m_settings.topics)
        topics.push_back(t.data());
    if (!topics.empty()) {
        const int sub = mosquitto_subscribe_multiple(
            m, nullptr, static_cast<int>(topics.size()), topics.data(), 1, 0, nullptr);
        if (sub != MOSQ_ERR_SUCCESS) {
            link->m_refusal = std::string("cannot subscribe: ") + mosquitto_strerror(sub);
            mosquitto_disconnect(m);
            return;
        }
    }
    link->m_sessionUp = true;
    link->m_connected = true;
    link->m_onState(true,
        "connected to broker " + link->where() + ", " + std::to_string(topics.size()) + " topics subscribed");
}

void MqttLink::disconnected(mosquitto *, void *self, int)
{
    auto *link = static_cast<MqttLink *>(self);
    if (link->m_connected.exchange(false))
        link->m_onState(false, "broker " + link->where() + " lost; trying again");
}

void MqttLink::message(mosquitto *, void *self, const mosquitto_message *msg)
{
    auto *link = static_cast<MqttLink *>(self);
    if (!msg || !msg->topic)
        return;
    const auto length = static_cast<std::size_t>(std::max(msg->payloadlen, 0));
    const std::size_t kept = std::min(length, kMaxPayload + 1);
    link->m_onMessage(
        msg->topic, std::string(static_cast<const char *>(msg->payload), msg->payload ? kept : 0));
}

bool MqttLink::publish(const Publish &message)
{
    if (!m_client || !m_connected)
        return false;
    return mosquitto_publish(m_client, nullptr, message.topic.c_str(),
               static_cast<int>(message.payload.size()), message.payload.data(), 1, false)
        == MOSQ_ERR_SUCCESS;
}

} // namespace keystrel::houseserver
