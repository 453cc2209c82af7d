// keystrel-config: reads and writes a panel's settings file from scripts,
// through the same store the panel uses.
#include "common/settings_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

// Longest line a settings file written by people or by the panel holds; a
// longer one means the name points at something else (a log, a picture).
constexpr std::size_t kMaxLineLength = 64 * 1024;

// Why FILE is no settings file to read or change, or nothing when it is one
// (or absent: a read then gives the default and a write says so itself).
// Scripts get one line that names the reason instead of a default that hides
// a wrong path, and a binary file is never rewritten around one key.
std::optional<std::string> notASettingsFile(const std::string &path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st))
        return std::nullopt;
    if (fs::is_directory(st))
        return "is a folder, not a settings file";
    if (!fs::is_regular_file(st))
        return "is not a regular file";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string("cannot be read: ") + std::strerror(errno);
    char buf[65536];
    std::size_t line = 1, lineLength = 0;
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        const auto n = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < n; ++i) {
            const char c = buf[i];
            if (c == '\0')
                return "holds binary data (a NUL byte on line " + std::to_string(line) + "), not settings text";
            if (c == '\n' || c == '\r') {
                line += c == '\n';
                lineLength = 0;
            } else if (++lineLength > kMaxLineLength) {
                return "line " + std::to_string(line) + " is longer than " + std::to_string(kMaxLineLength) +
                       " bytes, not settings text";
            }
        }
    }
    return std::nullopt;
}

int usage(const char *why)
{
    if (why)
        std::fprintf(stderr, "keystrel-config: %s\n", why);
    std::fprintf(stderr,
                 "usage: keystrel-config get FILE SECTION KEY [DEFAULT]\n"
                 "       keystrel-config set FILE SECTION KEY VALUE\n"
                 "       keystrel-config clear FILE SECTION KEY\n"
                 "\n"
                 "The screen's keys in [Options] (the panel reads them at its start):\n"
                 "  Backlight          auto (the first device in /sys/class/backlight), none,\n"
                 "                     or a device's name (default auto)\n"
                 "  Brightness         percent 1-100 when awake (default 100)\n"
                 "  DimMinutes         minutes without a touch before dimming (default 0: never)\n"
                 "  DimBrightness      percent 1-100 when dimmed (default 30)\n"
                 "  IdleMinutes        minutes without a touch before dark (default 0: never)\n"
                 "  NightStart         HH:MM, the night's start, local time (default none)\n"
                 "  NightEnd           HH:MM, the night's end; it may run across midnight\n"
                 "  NightBrightness    percent 1-100 when awake at night (default 50)\n"
                 "  AwakeWhilePlaying  1: never dark while the music view's server plays\n"
                 "  Rotation           0, 90, 180 or 270 degrees clockwise, for the kiosk\n"
                 "                     units (default 0)\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    using namespace keystrel;
    if (argc < 2)
        return usage(nullptr);
    const std::string cmd = argv[1];
    if (cmd == "-h" || cmd == "--help") {
        usage(nullptr);
        return 0;
    }
    const bool wellFormed = (cmd == "get" && (argc == 5 || argc == 6)) || (cmd == "set" && argc == 6) ||
                            (cmd == "clear" && argc == 5);
    if (wellFormed) {
        if (auto why = notASettingsFile(argv[2])) {
            std::fprintf(stderr, "keystrel-config: %s: %s; nothing changed\n", argv[2], why->c_str());
            return 1;
        }
    }
    if (cmd == "get") {
        if (argc != 5 && argc != 6)
            return usage("get takes FILE SECTION KEY and an optional DEFAULT");
        std::string value = ReadSetting(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : "");
        std::printf("%s\n", value.c_str());
        return 0;
    }
    WriteResult r;
    if (cmd == "set") {
        if (argc != 6)
            return usage("set takes FILE SECTION KEY VALUE");
        r = WriteSetting(argv[2], argv[3], argv[4], argv[5]);
    } else if (cmd == "clear") {
        if (argc != 5)
            return usage("clear takes FILE SECTION KEY");
        r = ClearSetting(argv[2], argv[3], argv[4]);
    } else {
        std::string why = "unknown command '" + cmd + "'";
        return usage(why.c_str());
    }
    if (r == WriteResult::Written)
        return 0;
    std::fprintf(stderr, "keystrel-config: %s: %s; nothing changed\n", argv[2], writeResultText(r));
    return r == WriteResult::BadName ? 2 : 1;
}
