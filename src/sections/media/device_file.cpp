// Reading the device file.
#include "sections/media/device_file.h"

#include "common/settings_store.h"
#include "common/text_rules.h"

#include <algorithm>
#include <cmath>

namespace keystrel::media {

int deviceCount(const std::string &text)
{
    const auto n = parseNumber(text);
    if (!n || *n < 0 || *n != std::floor(*n))
        return 0;
    return *n > kMaxCommands ? kMaxCommands : static_cast<int>(*n);
}

std::string captionOf(const std::string &command, const std::string &label)
{
    if (!label.empty())
        return label;
    const auto first = command.find(',');
    if (first == std::string::npos)
        return command;
    const auto second = command.find(',', first + 1);
    return command.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

namespace {

// N of a key "<prefix>N" (prefix in lower case) when N is written as the
// reader asks for it, 1 to max without sign or leading zero.
int numberedKey(std::string_view key, std::string_view prefix, int max)
{
    if (!key.starts_with(prefix))
        return 0;
    key.remove_prefix(prefix.size());
    if (key.empty() || key.size() > 5 || key[0] == '0')
        return 0;
    int n = 0;
    for (char c : key) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    return n <= max ? n : 0;
}

} // namespace

std::vector<Device> readDeviceFile(const std::string &path)
{
    // One parse for the whole file (a file edited a moment ago cannot be
    // trusted to the parse cache), and one walk over each section's keys
    // instead of a look-up per numbered key: a file may claim thousands of
    // commands and hold a few.
    const SettingsSnapshot file(path);
    const int n = std::min(deviceCount(file.value("DeviceList", "NumberofDevices", "0")), kMaxDevices);
    std::vector<Device> devices(static_cast<std::size_t>(n));
    for (Device &d : devices)
        d.name = "err";
    file.forEachValue("DeviceList", [&](std::string_view key, std::string value) {
        if (const int i = numberedKey(key, "device", n))
            devices[static_cast<std::size_t>(i - 1)].name = std::move(value);
    });
    // Only devices with a section of their own can have commands; they take
    // their share of the cap in their order.
    std::vector<int> withSection;
    file.forEachSection([&](std::string_view name) {
        if (const int i = numberedKey(name, "device", n))
            withSection.push_back(i);
    });
    std::sort(withSection.begin(), withSection.end());
    int total = 0;
    for (const int i : withSection) {
        const std::string section = "Device" + std::to_string(i);
        const int m = std::min(deviceCount(file.value(section, "NumberofCommands", "0")), kMaxCommands - total);
        total += m;
        if (m == 0)
            continue;
        std::vector<DeviceCommand> &commands = devices[static_cast<std::size_t>(i - 1)].commands;
        commands.resize(static_cast<std::size_t>(m));
        std::vector<std::string> labels(static_cast<std::size_t>(m));
        file.forEachValue(section, [&](std::string_view key, std::string value) {
            if (const int c = numberedKey(key, "command", m))
                commands[static_cast<std::size_t>(c - 1)].command = std::move(value);
            else if (const int l = numberedKey(key, "label", m))
                labels[static_cast<std::size_t>(l - 1)] = std::move(value);
        });
        for (std::size_t k = 0; k < commands.size(); ++k)
            commands[k].caption = captionOf(commands[k].command, labels[k]);
    }
    return devices;
}

} // namespace keystrel::media
