// What the panel tells the house about itself on <Topic>/state, and the
// announcement that makes it a device of the hub without configuration.
#pragma once

#include "device/device_config.h"
#include "device/device_command.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keystrel::device {

struct PanelState
{
    bool screenOn = true;
    int brightness = 255;
    std::optional<PanelSection> section; // the section that shows, if any
    std::optional<std::string> url;      // while the web section shows
    // The bound music server's current song, when known.
    std::optional<std::pair<std::string, std::string>> playing; // title, artist
    // Each server the panel talks to, by its section's name: answering or not.
    std::vector<std::pair<std::string, bool>> serverHealth;

    bool operator==(const PanelState &) const = default;
};

std::string stateJson(const PanelState &state);

struct Announcement
{
    std::string panelName;    // the device's name at the hub
    std::string version;      // the panel's version
    std::vector<PanelSection> sections; // the enabled ones: the select's options
};

// The device-based discovery message: device, origin, availability and the
// components (screen light, section select, wake button, now playing and
// health sensors), all on the topics of `topics`.
std::string announcementJson(const DeviceTopics &topics, const Announcement &about);

// How long the wake button keeps the screen on.
inline constexpr int kWakeButtonSeconds = 60;

} // namespace keystrel::device
