// keystrel-config: reads and writes a panel's settings file from scripts,
// through the same store the panel uses.
#include "common/settings_store.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

int usage(const char *why)
{
    if (why)
        std::fprintf(stderr, "keystrel-config: %s\n", why);
    std::fprintf(stderr,
                 "usage: keystrel-config get FILE SECTION KEY [DEFAULT]\n"
                 "       keystrel-config set FILE SECTION KEY VALUE\n"
                 "       keystrel-config clear FILE SECTION KEY\n");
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
