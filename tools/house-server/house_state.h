// The house as the server knows it: each device's last state and presence
// and each information line's last value, as the broker delivered them, and
// the answers to the light section's commands. Presses are handed to a
// publisher; nothing here waits on a device or knows a socket.
#pragma once

#include "device_kinds.h"
#include "house_config.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace keystrel::houseserver {

class Publisher
{
public:
    virtual ~Publisher() = default;
    // Hands a message to the broker (QoS 1); false when it cannot be sent now.
    virtual bool publish(const Publish &message) = 0;
};

class House
{
public:
    explicit House(HouseConfig config);

    // Every topic to subscribe to, once each.
    const std::vector<std::string> &subscriptions() const { return m_topics; }

    // A message from the broker (retained ones included).
    void received(std::string_view topic, std::string_view payload);
    // The broker is gone: no state or information value is known until the
    // devices' and sensors' messages come again.
    void brokerLost();

    // The answer to one command.
    std::string answer(std::string_view command, Publisher &publisher);
    // The answers to a request's "~"-joined commands, in order; past the
    // first kMaxJoined each is "error" and nothing is published for it, so
    // one request cannot fire a flood of presses.
    static constexpr std::size_t kMaxJoined = 64;
    std::vector<std::string> answerAll(std::string_view commands, Publisher &publisher);

    // "on", "off" or "unknown" for the code the panel asks about.
    std::string stateOf(std::string_view asked) const;

private:
    struct DeviceState
    {
        Power power = Power::Unknown;
        bool online = true;
    };
    struct Route
    {
        bool isInfo = false;
        std::size_t index = 0;
    };
    struct InfoState
    {
        bool known = false;
        std::string value;
    };

    const DeviceConfig *findDevice(std::string_view asked) const;
    std::string listEntry(std::string_view indexText, const std::string DeviceConfig::*field) const;
    std::string press(const std::vector<Publish> &messages, Publisher &publisher);

    HouseConfig m_config;
    std::vector<DeviceState> m_devices;
    std::vector<InfoState> m_infos;
    std::vector<std::string> m_topics;
    std::unordered_map<std::string, std::vector<Route>> m_routes; // topic → who listens
    std::unordered_map<std::string, std::size_t> m_codes; // code → device
    std::unordered_map<std::string, std::pair<std::size_t, bool>> m_presses; // command → device, on
    std::unordered_map<std::string, std::size_t> m_infoCommands; // command → info line
};

} // namespace keystrel::houseserver
