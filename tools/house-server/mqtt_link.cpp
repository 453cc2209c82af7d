// The MQTT client of the house server.
#include "mqtt_link.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace keystrel::houseserver {

namespace {

constexpr int kKeepAliveSeconds = 30;
// How long one turn of the network loop may wait: bounds how late a stop is
// seen and when a connection is found to have lasted, and is the only
// wake-up while nothing happens.
constexpr int kLoopWaitMs = 1000;
// Room in a packet from the broker besides topic and payload: the fixed
// header, the packet identifier and the properties a publisher may add.
constexpr std::uint32_t kPacketRoom = 4096;
// The largest subscription packet sent to a broker that names no limit of
// its own: many topics are subscribed to in several packets.
constexpr std::size_t kSubscribeBytes = 16 * 1024;
// The refused topics named in the log; the rest are counted.
constexpr std::size_t kRefusalsNamed = 10;

void wipe(std::string &secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

// A reason a connection ended, as the client's callbacks report it: MQTT 5
// reason codes from 128 on, the library's own error numbers below.
std::string endReason(int rc)
{
    if (rc >= 128)
        return mosquitto_reason_string(rc);
    if (rc == MOSQ_ERR_SUCCESS)
        return "closed by the broker";
    return mosquitto_strerror(rc);
}

std::string seconds(ConnectionStreak::Clock::duration d)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
    return text;
}

} // namespace

MqttLink::MqttLink(Settings settings, MessageMailbox &mailbox, OnLine onLine)
    : m_settings(std::move(settings))
    , m_mailbox(mailbox)
    , m_onLine(std::move(onLine))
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

void MqttLink::say(const std::string &line) const
{
    m_onLine(line);
}

std::uint32_t MqttLink::maxPacketBytes(const std::vector<std::string> &topics)
{
    std::size_t longest = 0;
    for (const auto &t : topics)
        longest = std::max(longest, t.size());
    return static_cast<std::uint32_t>(kMaxPayload + 1 + longest + kPacketRoom);
}

std::vector<std::vector<std::size_t>> MqttLink::subscribePackets(
    const std::vector<std::string> &topics, std::size_t maxBytes)
{
    // A packet's own bytes (fixed header, identifier, no properties), then
    // per topic its length, its text and its options.
    constexpr std::size_t kPacketBytes = 1 + 4 + 2 + 1;
    std::vector<std::vector<std::size_t>> packets;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < topics.size(); ++i) {
        const std::size_t topicBytes = 2 + topics[i].size() + 1;
        if (packets.empty() || bytes + topicBytes > maxBytes) {
            packets.emplace_back();
            bytes = kPacketBytes;
        }
        packets.back().push_back(i);
        bytes += topicBytes;
    }
    return packets;
}

bool MqttLink::speak(int protocol, std::string &error)
{
    m_protocol = protocol;
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, protocol);
    mosquitto_property *properties = nullptr;
    if (protocol == MQTT_PROTOCOL_V5) {
        const int rc = mosquitto_property_add_int32(
            &properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, maxPacketBytes(m_settings.topics));
        if (rc != MOSQ_ERR_SUCCESS) {
            error = std::string("cannot ask for a packet limit: ") + mosquitto_strerror(rc);
            return false;
        }
    }
    // libmosquitto 2.0 takes a CONNECT's properties only in its blocking
    // connect, which would hold this thread (and a stop) on a broker that
    // does not answer, and keeps them for every later connect. It keeps them
    // before it looks at its other arguments, so with a keep-alive it refuses
    // it keeps them (or, given none, drops those it had) and connects to
    // nothing; the connections themselves stay non-blocking.
    const int rc = mosquitto_connect_bind_v5(m_client, m_settings.broker.host.c_str(),
        m_settings.broker.port, 1, nullptr, properties);
    mosquitto_property_free_all(&properties);
    if (rc != MOSQ_ERR_INVAL) {
        error = std::string("cannot set the connection up: ") + mosquitto_strerror(rc);
        return false;
    }
    return true;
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
    if (!speak(MQTT_PROTOCOL_V5, error))
        return false;
    // Presses are a few bytes each: sent at once, not held back to be
    // joined with later ones.
    mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_v5_callback_set(m_client, &MqttLink::connected);
    mosquitto_disconnect_v5_callback_set(m_client, &MqttLink::disconnected);
    mosquitto_subscribe_callback_set(m_client, &MqttLink::subscribed);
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
    bool first = true;
    auto stopping = [this] {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    };
    while (!stopping()) {
        m_refusal.clear();
        m_dropReason.clear();
        m_subscribing.clear();
        m_refused.clear();
        // The connection is made within the loop, not in a call that waits
        // for it: a broker that does not answer holds up neither a stop nor
        // anything else.
        int rc = first ? mosquitto_connect_async(
                     m_client, m_settings.broker.host.c_str(), m_settings.broker.port, kKeepAliveSeconds)
                       : mosquitto_reconnect_async(m_client);
        int failureErrno = errno;
        if (rc == MOSQ_ERR_SUCCESS) {
            first = false;
            while (rc == MOSQ_ERR_SUCCESS && !stopping()) {
                rc = mosquitto_loop(m_client, kLoopWaitMs, 1);
                if (m_connected && m_streak.check(ConnectionStreak::Clock::now()))
                    say(subscribedLine());
            }
            failureErrno = errno;
        }
        if (stopping())
            break;
        m_connected = false;
        if (std::exchange(m_speakOlder, false)) {
            std::string error;
            if (speak(MQTT_PROTOCOL_V311, error)) {
                say("broker " + where() + " does not speak MQTT 5; speaking 3.1.1, in which it sends messages "
                    + "of any size");
                continue;
            }
            say(error);
        }
        const ConnectionStreak::End end = m_streak.ended(ConnectionStreak::Clock::now());
        if (end.wasAccepted)
            m_mailbox.connectionLost();
        std::string why = !m_refusal.empty() ? m_refusal
            : !m_dropReason.empty()          ? m_dropReason
            : rc == MOSQ_ERR_ERRNO           ? std::strerror(failureErrno)
                                             : mosquitto_strerror(rc);
        if (end.say == ConnectionStreak::Say::Lost)
            say("broker " + where() + " lost; trying again (" + why + ")");
        else if (end.say == ConnectionStreak::Say::Failed && end.wasAccepted)
            say("broker " + where() + " dropped the connection " + seconds(end.lasted) + " after accepting it ("
                + why + "); trying again with growing pauses");
        else if (end.say == ConnectionStreak::Say::Failed)
            say("broker " + where() + " not reached (" + why + "); trying again");
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, std::chrono::milliseconds(end.pauseMs), [this] { return m_stopping; }))
            break;
    }
    if (m_connected.exchange(false))
        say("broker " + where() + " left");
}

void MqttLink::connected(mosquitto *m, void *self, int rc, int, const mosquitto_property *properties)
{
    auto *link = static_cast<MqttLink *>(self);
    if (rc != 0) {
        if (link->m_protocol == MQTT_PROTOCOL_V5
            && (rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || rc == CONNACK_REFUSED_PROTOCOL_VERSION))
            link->m_speakOlder = true;
        link->m_refusal = std::string("refused: ")
            + (link->m_protocol == MQTT_PROTOCOL_V5 ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc));
        mosquitto_disconnect(m);
        return;
    }
    link->m_streak.accepted(ConnectionStreak::Clock::now());
    link->m_connected = true;
    std::uint32_t brokerMax = 0;
    if (properties)
        mosquitto_property_read_int32(properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, &brokerMax, false);
    if (!link->subscribeAll(brokerMax))
        mosquitto_disconnect(m);
}

bool MqttLink::subscribeAll(std::uint32_t brokerMaxPacket)
{
    const auto &topics = m_settings.topics;
    const std::size_t limit = brokerMaxPacket > 0 ? std::min<std::size_t>(brokerMaxPacket, kSubscribeBytes)
                                                  : kSubscribeBytes;
    for (auto &packet : subscribePackets(topics, limit)) {
        std::vector<char *> texts;
        for (const std::size_t i : packet)
            texts.push_back(const_cast<char *>(topics[i].c_str()));
        int mid = 0;
        const int rc = mosquitto_subscribe_multiple(
            m_client, &mid, static_cast<int>(texts.size()), texts.data(), 1, 0, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            m_refusal = std::string("cannot subscribe: ") + mosquitto_strerror(rc);
            return false;
        }
        m_subscribing.emplace(mid, std::move(packet));
    }
    if (m_subscribing.empty())
        confirm();
    return true;
}

void MqttLink::subscribed(mosquitto *, void *self, int mid, int count, const int *granted)
{
    auto *link = static_cast<MqttLink *>(self);
    const auto it = link->m_subscribing.find(mid);
    if (it == link->m_subscribing.end())
        return;
    for (std::size_t k = 0; k < it->second.size() && k < static_cast<std::size_t>(std::max(count, 0)); ++k) {
        // 3.1.1 has one code for a refusal, MQTT 5 tells why.
        if (granted[k] >= 0x80)
            link->m_refused.emplace_back(it->second[k],
                link->m_protocol == MQTT_PROTOCOL_V5 ? mosquitto_reason_string(granted[k]) : "refused");
    }
    link->m_subscribing.erase(it);
    if (link->m_subscribing.empty())
        link->confirm();
}

void MqttLink::confirm()
{
    if (m_streak.confirmed())
        say(subscribedLine());
}

std::string MqttLink::subscribedLine() const
{
    const auto &topics = m_settings.topics;
    std::string line = "connected to broker " + where() + ", "
        + std::to_string(topics.size() - m_refused.size()) + " topics subscribed";
    if (m_refused.empty())
        return line;
    line += "; the broker refused " + std::to_string(m_refused.size()) + ":";
    for (std::size_t k = 0; k < m_refused.size() && k < kRefusalsNamed; ++k) {
        const auto &[topic, why] = m_refused[k];
        line += (k ? ", " : " ") + topics[topic] + " (" + why + ")";
    }
    if (m_refused.size() > kRefusalsNamed)
        line += " and " + std::to_string(m_refused.size() - kRefusalsNamed) + " more";
    return line;
}

void MqttLink::disconnected(mosquitto *, void *self, int rc, const mosquitto_property *)
{
    auto *link = static_cast<MqttLink *>(self);
    // Presses are refused from now on, not lost in a closed connection.
    link->m_connected = false;
    if (link->m_dropReason.empty())
        link->m_dropReason = endReason(rc);
}

void MqttLink::message(mosquitto *, void *self, const mosquitto_message *msg)
{
    auto *link = static_cast<MqttLink *>(self);
    if (!msg || !msg->topic)
        return;
    const auto length = static_cast<std::size_t>(std::max(msg->payloadlen, 0));
    link->m_mailbox.put(
        msg->topic, std::string_view(static_cast<const char *>(msg->payload), msg->payload ? length : 0));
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
