// The panel's command line.
#include "kiosk/command_line.h"

namespace keystrel::kiosk {

// Reads the arguments from left to right into a CommandLine, and supplies the version and help
// texts as strings for the caller to print. The environment's folder is stored first and each
// folder option overwrites it, so the last one given wins. A version or help option, or a missing
// folder, ends the scan at once; arguments it does not recognise are skipped without an error.
CommandLine parseCommandLine(const std::vector<std::string> &args, const char *envProgramDir)
{
    CommandLine cl;
    if (envProgramDir)
        cl.programDir = envProgramDir;
    const std::string dirOption = "--program-dir";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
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
            // Advancing i consumes the folder, so the loop does not read it as an option of its
            // own.
            value = args[++i];
        } else if (a.starts_with(dirOption + "=")) {
            value = a.substr(dirOption.size() + 1);
        } else {
            continue;
        }
        // Catches "--program-dir=" as well as an empty separate argument. An empty programDir
        // means the executable's own folder, so it must not result from an option by accident.
        if (value.empty()) {
            cl.action = CommandLine::Action::Error;
            cl.error = dirOption + " needs a folder";
            return cl;
        }
        cl.programDir = value;
    }
    return cl;
}

std::string versionText()
{
    return std::string("keystrel ") + KEYSTREL_VERSION + "\n";
}

std::string helpText()
{
    // The leading std::string makes each + join text; kProgramDirVariable is a plain pointer and
    // could not be added to a literal.
    return std::string("Usage: keystrel [--program-dir DIR] [--version] [--help]\n"
                       "The home touch panel, full screen.\n"
                       "\n"
                       "  --program-dir DIR  the panel's program folder: Keystrel.ini, images/, skin/,\n"
                       "                     Orvanta.ini (default: ") +
           kProgramDirVariable +
           " when set, else the\n"
           "                     executable's own folder)\n"
           "  --version          print the version and exit\n"
           "  -h, --help         print this help and exit\n"
           "\n"
           "Under systemd the panel reports itself ready after its first frame and\n"
           "keeps the watchdog fed from its event loop. One panel runs per display.\n"
           "[Options] IdleMinutes in Keystrel.ini blanks the screen after that many\n"
           "minutes without a touch; the touch that wakes it presses nothing.\n";
}

} // namespace keystrel::kiosk
