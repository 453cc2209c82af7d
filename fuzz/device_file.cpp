// Fuzz target: the device file read whole from arbitrary content. Names and
// commands are single values of the store (never longer than its cut), and
// the commands stay within the cap however large the counts the file claims.
#include "common/settings_store.h"
#include "fuzz_input.h"
#include "sections/media/device_file.h"

using namespace keystrel;

namespace {

// The file read key by key, as the reader's rules state it; used where the
// counts are small enough to afford it.
std::vector<media::Device> readKeyByKey(const std::string &path)
{
    const SettingsSnapshot file(path);
    std::vector<media::Device> devices;
    const int n = std::min(media::deviceCount(file.value("DeviceList", "NumberofDevices", "0")), media::kMaxDevices);
    int total = 0;
    for (int i = 1; i <= n; ++i) {
        const std::string section = "Device" + std::to_string(i);
        media::Device d;
        d.name = file.value("DeviceList", section, "err");
        const int m = std::min(media::deviceCount(file.value(section, "NumberofCommands", "0")),
                               media::kMaxCommands - total);
        total += m;
        for (int k = 1; k <= m; ++k) {
            std::string command = file.value(section, "Command" + std::to_string(k), "");
            std::string caption = media::captionOf(command, file.value(section, "Label" + std::to_string(k), ""));
            d.commands.push_back({std::move(command), std::move(caption)});
        }
        devices.push_back(std::move(d));
    }
    return devices;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string &path = fuzz::scratchFile("devices.ini");
    fuzz::writeFile(path, std::string_view(reinterpret_cast<const char *>(data), size));
    std::size_t commands = 0;
    const std::vector<media::Device> devices = media::readDeviceFile(path);
    for (const media::Device &d : devices) {
        FUZZ_CHECK(d.name.size() <= kMaxSettingLength);
        for (const media::DeviceCommand &c : d.commands)
            FUZZ_CHECK(c.command.size() <= kMaxSettingLength && c.caption.size() <= kMaxSettingLength);
        commands += d.commands.size();
    }
    FUZZ_CHECK(commands <= static_cast<std::size_t>(media::kMaxCommands));
    FUZZ_CHECK(devices.size() <= static_cast<std::size_t>(media::kMaxDevices));
    if (devices.size() + commands <= 100) {
        const std::vector<media::Device> reference = readKeyByKey(path);
        FUZZ_CHECK(reference.size() == devices.size());
        for (std::size_t i = 0; i < devices.size(); ++i) {
            FUZZ_CHECK(reference[i].name == devices[i].name);
            FUZZ_CHECK(reference[i].commands.size() == devices[i].commands.size());
            for (std::size_t k = 0; k < devices[i].commands.size(); ++k) {
                FUZZ_CHECK(reference[i].commands[k].command == devices[i].commands[k].command);
                FUZZ_CHECK(reference[i].commands[k].caption == devices[i].commands[k].caption);
            }
        }
    }
    const auto f = fuzz::fields(data, size, 2);
    FUZZ_CHECK(media::deviceCount(f[0]) >= 0);
    (void)media::captionOf(f[0], f[1]);
    return 0;
}
