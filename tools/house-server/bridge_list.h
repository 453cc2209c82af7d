// The bridge's own retained lists: "<base>/bridge/devices" (each device's
// friendly name, address and what it exposes) and "<base>/bridge/groups"
// (each group's friendly name and members). Only what the level controls
// need is kept: the brightness and colour temperature ranges of each device.
// json_field reads one field of a flat object; these lists are nested
// arrays, so they have a small reader of their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keystrel::houseserver {

// A range as the bridge gives it: brightness steps, colour temperature in mired.
using Range = std::pair<int, int>;

struct BridgeDevice
{
    std::string friendlyName;
    std::string address; // ieee_address
    std::optional<Range> brightness;
    std::optional<Range> colorTemp;
    bool operator==(const BridgeDevice &) const = default;
};

struct BridgeGroup
{
    std::string friendlyName;
    std::vector<std::string> members; // ieee addresses
    bool operator==(const BridgeGroup &) const = default;
};

// Nothing when the payload is not a JSON array (or is broken, or nested
// deeper than any bridge writes). Entries without a friendly name are left out.
std::optional<std::vector<BridgeDevice>> readBridgeDevices(std::string_view payload);
std::optional<std::vector<BridgeGroup>> readBridgeGroups(std::string_view payload);

} // namespace keystrel::houseserver
