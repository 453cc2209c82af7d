// Reading the device file.
#include "sections/media/device_file.h"

#include "common/settings_store.h"
#include "common/text_rules.h"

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

std::vector<Device> readDeviceFile(const std::string &path)
{
    std::vector<Device> devices;
    const int n = deviceCount(ReadSetting(path, "DeviceList", "NumberofDevices", "0"));
    int total = 0;
    devices.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        const std::string section = "Device" + std::to_string(i);
        Device d;
        d.name = ReadSetting(path, "DeviceList", section, "err");
        const int m = std::min(deviceCount(ReadSetting(path, section, "NumberofCommands", "0")), kMaxCommands - total);
        total += m;
        d.commands.reserve(static_cast<std::size_t>(m));
        for (int k = 1; k <= m; ++k) {
            const std::string number = std::to_string(k);
            std::string command = ReadSetting(path, section, "Command" + number, "");
            std::string caption = captionOf(command, ReadSetting(path, section, "Label" + number, ""));
            d.commands.push_back({std::move(command), std::move(caption)});
        }
        devices.push_back(std::move(d));
    }
    return devices;
}

} // namespace keystrel::media
