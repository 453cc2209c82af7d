// The device file (Orvanta.ini): the devices, their commands and the captions
// of their buttons, read through the settings store. Toolkit-free.
#pragma once

#include <string>
#include <vector>

namespace keystrel::media {

struct DeviceCommand
{
    std::string command; // sent as it stands
    std::string caption;
};

struct Device
{
    std::string name; // "err" when the file lists no name, "" when its value is empty
    std::vector<DeviceCommand> commands;
};

// A house with more buttons than this has a broken device file, not a
// panel: later commands are left out so the view stays usable.
inline constexpr int kMaxCommands = 10000;
// Each device is a column of the grid: more than this cannot be shown on any
// screen, later devices are left out.
inline constexpr int kMaxDevices = 256;

// A count from the file: a whole number of 0 or more; anything else
// (fractions, words, negative numbers) counts as 0.
int deviceCount(const std::string &text);

// The caption of a button: its label when set, else the command's second
// comma-separated field; a command without a comma is its own caption.
std::string captionOf(const std::string &command, const std::string &label);

// Every device in file order, each with its commands in order.
std::vector<Device> readDeviceFile(const std::string &path);

} // namespace keystrel::media
