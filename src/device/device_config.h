// The panel's [MQTT] settings and the topics that follow from them.
#pragma once

#include <string>
#include <vector>

namespace keystrel::device {

struct DeviceTopics
{
    std::string base;         // <Topic>
    std::string set;          // <Topic>/set: commands
    std::string state;        // <Topic>/state: retained state
    std::string availability; // <Topic>/availability: online / offline
    std::string deviceId;     // the device's identity at the hub
    std::string discovery;    // <Discovery>/device/<id>/config, empty without announcement
    std::string hubStatus;    // <Discovery>/status, empty without announcement
};

// The base topic as written, without trailing '/'; a topic holding an MQTT
// wildcard or a control byte, or empty, gives keystrel/<host name>.
std::string baseTopic(const std::string &setting, const std::string &hostName);
DeviceTopics topicsFor(const std::string &base, const std::string &discoveryPrefix);

struct DeviceConfig
{
    std::string host; // empty: MQTT is off
    int port = 1883;
    std::string user;
    std::string passwordFile;
    std::string caFile;
    DeviceTopics topics;
    std::vector<std::string> allowedUrls;
    // What the settings got wrong that the panel worked around, one line each.
    std::vector<std::string> notes;

    bool enabled() const { return !host.empty(); }
};

// Reads [MQTT] and, for the allowed addresses' default, the web section's
// start page and quick links.
DeviceConfig readDeviceConfig(const std::string &iniPath, const std::string &hostName);

} // namespace keystrel::device
