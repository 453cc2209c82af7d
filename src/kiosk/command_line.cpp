// The panel's command line.
#include "kiosk/command_line.h"

#include "common/settings_keys.h"

#include <filesystem>
#include <system_error>

namespace keystrel::kiosk {

// Turns the arguments into an action and chooses the folder the panel takes its settings from.
// parseCommandLine starts with the environment's folder and lets the option replace it;
// chooseProgramFolder then takes that folder if there is one, else tries the executable's own and
// then the house's. Nothing here prints or exits: errors, notes and texts are returned to the
// caller.
CommandLine parseCommandLine(const std::vector<std::string> &args, const char *envProgramDir)
{
    CommandLine cl;
    // A std::string cannot be assigned from null, hence the test. An empty variable leaves
    // programDir empty, which chooseProgramFolder treats as no folder named.
    if (envProgramDir)
        cl.programDir = envProgramDir;
    const std::string dirOption = "--program-dir";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Version and help return at once, so later arguments are not looked at: "--version
        // --program-dir" gives the version, not an error about the lacking folder.
        if (a == "--version") {
            cl.action = CommandLine::Action::Version;
            return cl;
        }
        if (a == "--help" || a == "-h") {
            cl.action = CommandLine::Action::Help;
            return cl;
        }
        std::string value;
        if (a == dirOption) {
            if (i + 1 >= args.size()) {
                cl.action = CommandLine::Action::Error;
                cl.error = dirOption + " needs a folder";
                return cl;
            }
            // The next argument is taken whatever it looks like, so "--program-dir --version"
            // names a folder called "--version". Advancing i keeps it from being read again as an
            // option.
            value = args[++i];
        } else if (a.starts_with(dirOption + "=")) {
            // The option has 13 characters and the "=" is one more, so "--program-dir=/srv/p" is
            // cut at 14 and leaves "/srv/p".
            value = a.substr(dirOption.size() + 1);
        } else {
            continue;
        }
        // Catches both "--program-dir=" and an empty argument after the option; stored, an empty
        // value would pass for no folder named.
        if (value.empty()) {
            cl.action = CommandLine::Action::Error;
            cl.error = dirOption + " needs a folder";
            return cl;
        }
        // Parsing goes on, so when the option is repeated the last one wins.
        cl.programDir = value;
    }
    return cl;
}

namespace {

bool holdsSettings(const std::string &folder)
{
    std::error_code ec;
    // With ec, a missing or unreachable folder gives false instead of an exception.
    return std::filesystem::is_regular_file(std::filesystem::path(folder) / keys::kIniFileName, ec);
}

} // namespace

ProgramFolder chooseProgramFolder(const CommandLine &cl, const std::string &ownFolder, const std::string &houseFolder)
{
    const std::string howToName =
        std::string("name the house's program folder with --program-dir DIR or ") + kProgramDirVariable;
    ProgramFolder f;
    // A named folder is final: without a settings file it is still used, with a note, and no other
    // folder is tried in its place.
    if (!cl.programDir.empty()) {
        f.path = cl.programDir;
        f.hasSettings = holdsSettings(f.path);
        if (!f.hasSettings)
            f.note = "no settings file " + std::string(keys::kIniFileName) + " in " + f.path +
                     ": the panel runs on its defaults; " + howToName;
        return f;
    }
    // The own folder is set first and remains the answer when the house's folder does not serve
    // either.
    f.path = ownFolder;
    f.hasSettings = holdsSettings(ownFolder);
    if (f.hasSettings)
        return f;
    // The house's folder is taken only when it really holds the settings file, and the note then
    // says so, since the panel is not running from its own folder.
    if (!houseFolder.empty() && houseFolder != ownFolder && holdsSettings(houseFolder)) {
        f.path = houseFolder;
        f.hasSettings = true;
        f.note = "no settings file " + std::string(keys::kIniFileName) + " in " + ownFolder +
                 "; using the house's program folder " + houseFolder + " (another: --program-dir DIR or " +
                 kProgramDirVariable + ")";
        return f;
    }
    // The house's folder is mentioned only if it was tried above, that is, when it is not empty
    // and differs from the own folder.
    f.note = "no settings file " + std::string(keys::kIniFileName) + " in " + ownFolder +
             (houseFolder.empty() || houseFolder == ownFolder ? std::string() : " nor in " + houseFolder) +
             ": the panel runs on its defaults; " + howToName;
    return f;
}

std::string versionText()
{
    return std::string("keystrel ") + KEYSTREL_VERSION + "\n";
}

std::string helpText()
{
    // Starting from a std::string makes each + join text; two plain literals or char pointers
    // cannot be added.
    return std::string("Usage: keystrel [--program-dir DIR] [--version] [--help]\n"
                       "The home touch panel, full screen.\n"
                       "\n"
                       "  --program-dir DIR  the panel's program folder: Keystrel.ini, images/, skin/,\n"
                       "                     Orvanta.ini (default: ") +
           kProgramDirVariable +
           " when set, else the\n"
           "                     executable's own folder, or " + kHouseProgramDir + " when\n"
           "                     only that holds a Keystrel.ini)\n"
           "  --version          print the version and exit\n"
           "  -h, --help         print this help and exit\n"
           "\n"
           "Under systemd the panel reports itself ready after its first frame and\n"
           "keeps the watchdog fed from its event loop. One panel runs per display.\n"
           "[Options] in Keystrel.ini sets the screen's levels and times (Brightness,\n"
           "DimMinutes, DimBrightness, IdleMinutes, NightStart, NightEnd,\n"
           "NightBrightness, AwakeWhilePlaying, Backlight; see keystrel-config --help);\n"
           "the touch that wakes a dimmed or dark screen presses nothing.\n";
}

} // namespace keystrel::kiosk
