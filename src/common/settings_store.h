// The settings store: reads and writes INI files (Keystrel.ini, skin.ini,
// Orvanta.ini) with the rules of the classic private-profile functions.
// Every call goes to the file; nothing is cached.
#pragma once

#include <string>

namespace keystrel {

// Longest value a read returns; longer values are cut.
inline constexpr std::size_t kMaxSettingLength = 254;

// Returns the value of key in section, or def when the file, the section or
// the key is absent. A key present with nothing after '=' gives "".
std::string ReadSetting(const std::string &file, const std::string &section, const std::string &key,
                        const std::string &def);

enum class WriteResult {
    Written,
    NoFile,       // the file does not exist (it is never created)
    BadName,      // section or key holds a line break or a character the format reserves
    IoError,      // the temporary file could not be written or renamed; the old file is untouched
};

// Stores value under section/key, adding the section at the end of the file or
// the key at the end of its section when missing. Every other line stays byte
// for byte. Line breaks in the value are replaced by blanks, so a value can
// never add lines to the file. The file is replaced atomically.
WriteResult WriteSetting(const std::string &file, const std::string &section, const std::string &key,
                         const std::string &value);

// Writes the empty value: the key stays as "Key=".
WriteResult ClearSetting(const std::string &file, const std::string &section, const std::string &key);

const char *writeResultText(WriteResult r);

} // namespace keystrel
