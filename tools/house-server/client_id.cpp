// The house server's default MQTT client identity.
#include "client_id.h"

#include <cstdint>
#include <cstdio>
#include <fstream>

namespace keystrel::houseserver {

namespace {

// FNV-1a: no cryptography needed, only that different inputs differ; the
// machine id itself is not put on the network.
std::uint64_t hashed(std::string_view text, std::uint64_t hash = 0xcbf29ce484222325ULL)
{
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace

std::string defaultClientId(std::string_view hostName, std::string_view machineId, std::string_view configFile)
{
    std::string id = "keystrel-house";
    if (!hostName.empty())
        id += "-" + std::string(hostName);
    if (machineId.empty())
        return id;
    const std::uint64_t hash = hashed(configFile, hashed(std::string_view("\0", 1), hashed(machineId)));
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return id + "-" + std::string(digits, 12);
}

std::string readMachineId()
{
    for (const char *file : { "/etc/machine-id", "/var/lib/dbus/machine-id" }) {
        std::ifstream in(file);
        std::string id;
        if (in && std::getline(in, id) && !id.empty() && id.size() <= 64)
            return id;
    }
    return {};
}

} // namespace keystrel::houseserver
