// Device files for tests and benchmarks.
#pragma once

#include <string>

namespace keystrel::test {

// DEVICES devices of COMMANDS commands each: "Device i" named, commands
// "d<i>:<k>" captioned "C<k>".
inline std::string gridDeviceFile(int devices, int commands)
{
    std::string text = "[DeviceList]\nNumberofDevices=" + std::to_string(devices) + "\n";
    for (int i = 1; i <= devices; ++i)
        text += "Device" + std::to_string(i) + "=Device " + std::to_string(i) + "\n";
    for (int i = 1; i <= devices; ++i) {
        text += "[Device" + std::to_string(i) + "]\nNumberofCommands=" + std::to_string(commands) + "\n";
        for (int k = 1; k <= commands; ++k)
            text += "Command" + std::to_string(k) + "=d" + std::to_string(i) + ":" + std::to_string(k) + ",C" +
                    std::to_string(k) + "\n";
    }
    return text;
}

} // namespace keystrel::test
