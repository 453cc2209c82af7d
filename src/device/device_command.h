// A command from the house to the panel (a JSON object on <Topic>/set), read
// with its bounds, and the rule for which addresses a command may open.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keystrel::device {

// A message larger than this is not read at all.
inline constexpr std::size_t kMaxCommandBytes = 8 * 1024;
// The longest address a command may open.
inline constexpr std::size_t kMaxUrlBytes = 2048;
// The longest a command may keep the screen awake or show a page: a day.
inline constexpr int kMaxSeconds = 24 * 60 * 60;

// The sections by their names in commands and state.
enum class PanelSection { Lights = 1, Music = 2, Web = 3, Media = 4 };
const char *sectionName(PanelSection s);
std::optional<PanelSection> sectionFromName(std::string_view name);

struct DeviceCommand
{
    std::optional<bool> screen;          // "ON" / "OFF"
    std::optional<int> brightness;       // 0..255
    std::optional<int> wakeSeconds;      // 0..kMaxSeconds
    std::optional<PanelSection> section;
    std::optional<std::string> url;
    std::optional<int> forSeconds;       // 1..kMaxSeconds, with url only
    bool reload = false;
    bool nowPlaying = false;
};

struct CommandParse
{
    std::optional<DeviceCommand> command;
    // Why the message is ignored (one line for the log), when it is.
    std::string error;
};

// Every field is optional and unknown ones are ignored; a known field with a
// value outside its bounds makes the whole message ignored, so a command
// never runs in part.
CommandParse parseCommand(std::string_view payload);

// The address prefixes a command may open ([MQTT] AllowedUrls, separated by
// blanks or commas); when that is empty, the web section's start page and
// the sites (scheme, host and port) of its quick links.
std::vector<std::string> allowedUrlPrefixes(const std::string &setting, const std::string &startPage,
                                            const std::vector<std::string> &quickLinks);

// True when url begins with one of the prefixes at a boundary: the prefix
// ends in '/', or the address goes on with '/', '?' or '#' or ends there
// ("http://cam" allows "http://cam/live", never "http://cam.example.org" or
// "http://cam@elsewhere"). Addresses with blanks or control bytes never pass.
bool urlAllowed(std::string_view url, const std::vector<std::string> &prefixes);

} // namespace keystrel::device
