// The panel's command line: where its program folder is, and the answers that
// need no window (version, help).
#pragma once

#include <string>
#include <vector>

namespace keystrel::kiosk {

// The environment variable that names the program folder when no option does.
inline constexpr const char *kProgramDirVariable = "KEYSTREL_PANEL_DIR";
// The house's program folder as the package installs it.
inline constexpr const char *kHouseProgramDir = "/var/lib/keystrel";

struct CommandLine
{
    enum class Action { Run, Version, Help, Error };
    Action action = Action::Run;
    std::string programDir; // empty: the executable's own folder
    std::string error;      // with Action::Error
};

// Reads the panel's own options: --program-dir DIR (or =DIR), --version,
// --help/-h. Everything else is the toolkit's (-platform xcb, -display :0)
// and is left to it. The option wins over `envProgramDir` (null when unset).
CommandLine parseCommandLine(const std::vector<std::string> &args, const char *envProgramDir);

// The folder the panel runs from, and what to tell the user about it.
struct ProgramFolder
{
    std::string path;
    bool hasSettings = false; // Keystrel.ini is there
    std::string note;         // one line for the log and the screen, or empty
};

// The folder named (option or environment) when there is one; otherwise the
// executable's own folder, unless that holds no settings and the house's
// folder does (the packaged panel's own folder holds only the program). A
// folder without settings is said, with how to name the house's.
ProgramFolder chooseProgramFolder(const CommandLine &cl, const std::string &ownFolder,
                                  const std::string &houseFolder = kHouseProgramDir);

std::string versionText();
std::string helpText();

} // namespace keystrel::kiosk
