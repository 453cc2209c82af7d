// The one reading of a password file (the MPD password of
// keystrel-music-server, the brokers' of keystrel-house-server and of the
// panel's own MQTT client):
// its first line, from a regular file of a few KiB at most, so a device or a
// pipe named by mistake cannot hold up or exhaust the server.
#pragma once

#include <optional>
#include <string>

namespace keystrel {

// Larger than any password; a bigger file is another file named by mistake.
inline constexpr std::size_t kMaxSecretFileBytes = 4096;

struct SecretFile
{
    std::string secret; // the first line, without its LF or CR LF
    // Set when the file's group or others may read it: said in the log, the
    // secret still used (the owner may have meant it).
    std::string warning;
};

// The secret in file; nothing, with error set to why, when it is not a
// regular file, is larger than kMaxSecretFileBytes, is empty or cannot be
// read. The buffers the file passed through are wiped.
std::optional<SecretFile> readSecretFile(const std::string &file, std::string &error);

} // namespace keystrel
