// The panel's command line: where its program folder is, and the answers that
// need no window (version, help).
#pragma once

#include <string>
#include <vector>

namespace keystrel::kiosk {

// The environment variable that names the program folder when no option does.
inline constexpr const char *kProgramDirVariable = "KEYSTREL_PANEL_DIR";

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

std::string versionText();
std::string helpText();

} // namespace keystrel::kiosk
