// A secret (a broker's password) kept in a file of its own, so that it is
// never in the settings file, the log or the command line. The file must be
// a regular file of a few KiB at most; its last line's CR LF are not part of
// the secret.
#pragma once

#include <string>

namespace keystrel {

inline constexpr std::size_t kMaxSecretFileBytes = 4096;

struct SecretFile
{
    bool ok = false;
    std::string secret;
    // Why the file cannot be used (ok is false); never the secret itself.
    std::string error;
    // A reason for concern that does not stop its use (group or others may
    // read the file); names the file.
    std::string warning;
};

SecretFile ReadSecretFile(const std::string &path);

} // namespace keystrel
