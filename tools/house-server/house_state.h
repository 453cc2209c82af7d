// The house as the server knows it: each device's last state and presence
// and each information line's last value, as the broker delivered them, and
// the answers to the light section's commands. Presses are handed to a
// publisher; nothing here waits on a device or knows a socket.
#pragma once

#include "device_kinds.h"
#include "house_config.h"

#include "protocol/extensions.h"
#include "protocol/house_commands.h"

#include <functional>
#include <optional>
#include <set>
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
    // log takes the lines worth a look of a person (a device the bridge
    // does not know), once each.
    explicit House(HouseConfig config, std::function<void(const std::string &)> log = {});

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

    // What the device with that code has of the level controls.
    protocol::LightCaps capsOf(std::string_view asked) const;

private:
    struct DeviceState
    {
        Power power = Power::Unknown;
        bool online = true;
        std::optional<int> levelSteps, mired;
        // Whether the device ever told a level or colour temperature: where
        // no bridge list says, that is how its controls are known.
        bool toldLevel = false, toldMired = false;
    };
    enum class RouteKind { Device, Info, BridgeDevices, BridgeGroups };
    struct Route
    {
        RouteKind kind = RouteKind::Device;
        std::size_t index = 0;
    };
    // One bridge (by its base topic) and its retained lists.
    struct Bridge
    {
        std::string base;
        std::optional<std::vector<BridgeDevice>> devices;
        std::optional<std::vector<BridgeGroup>> groups;
    };
    struct InfoState
    {
        bool known = false;
        std::string value;
    };

    const DeviceConfig *findDevice(std::string_view asked) const;
    std::string listEntry(const protocol::house::HouseCommand &asked, const std::string DeviceConfig::*field) const;
    std::string press(const std::vector<Publish> &messages, Publisher &publisher);
    std::size_t indexOf(const DeviceConfig &device) const
    {
        return static_cast<std::size_t>(&device - m_config.devices.data());
    }
    LevelRanges rangesOf(std::size_t device) const;
    std::string lightAnswer(const protocol::LightCommand &command, Publisher &publisher);
    void bridgeListed(std::size_t bridge);

    HouseConfig m_config;
    std::vector<DeviceState> m_devices;
    std::vector<InfoState> m_infos;
    std::vector<std::string> m_topics;
    std::unordered_map<std::string, std::vector<Route>> m_routes; // topic → who listens
    std::unordered_map<std::string, std::size_t> m_codes; // code → device
    std::unordered_map<std::string, std::pair<std::size_t, bool>> m_presses; // command → device, on
    std::unordered_map<std::string, std::size_t> m_infoCommands; // command → info line
    std::vector<Bridge> m_bridges;
    std::vector<std::optional<std::size_t>> m_bridgeOf; // device → its bridge
    std::set<std::size_t> m_named; // devices already logged as unknown to their bridge
    std::function<void(const std::string &)> m_log;
};

} // namespace keystrel::houseserver
