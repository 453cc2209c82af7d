// Fuzz target: the device file read whole from arbitrary content. Every
// device has a name, and the commands stay within the cap however large the
// counts the file claims.
#include "fuzz_input.h"
#include "sections/media/device_file.h"

using namespace keystrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string &path = fuzz::scratchFile("devices.ini");
    fuzz::writeFile(path, std::string_view(reinterpret_cast<const char *>(data), size));
    std::size_t commands = 0;
    for (const media::Device &d : media::readDeviceFile(path)) {
        FUZZ_CHECK(!d.name.empty());
        commands += d.commands.size();
    }
    FUZZ_CHECK(commands <= static_cast<std::size_t>(media::kMaxCommands));
    const auto f = fuzz::fields(data, size, 2);
    FUZZ_CHECK(media::deviceCount(f[0]) >= 0);
    (void)media::captionOf(f[0], f[1]);
    return 0;
}
