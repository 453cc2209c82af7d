// The settings store: reads and writes INI files (Keystrel.ini, skin.ini,
// Orvanta.ini) with the rules of the classic private-profile functions.
// Every call goes to the file: a read reuses an earlier parse only while the
// file on disk is provably the same one (device, inode, size, times).
#pragma once

#include <string>

namespace keystrel {

// Longest value a read returns; longer values are cut.
inline constexpr std::size_t kMaxSettingLength = 254;

// Returns the value of key in section, or def when the file, the section or
// the key is absent. A key present with nothing after '=' gives "". A UTF-8
// byte-order mark at the start of the file is not part of the first line.
// Safe to call from several threads.
std::string ReadSetting(const std::string &file, const std::string &section, const std::string &key,
                        const std::string &def);

enum class WriteResult {
    Written,
    NoFile,       // the file does not exist (it is never created)
    BadName,      // section or key holds a line break or a character the format reserves,
                  // or the key would read back as something else (a leading '[')
    NotWritable,  // the caller may not change the file in place (read-only, another owner),
                  // or its owner and group could not be kept; nothing changed
    Busy,         // another writer kept the file locked for too long; nothing changed
    IoError,      // the temporary file could not be written or renamed; the old file is untouched
};

// Stores value under section/key, adding the section at the end of the file or
// the key at the end of its section when missing. Every other line stays byte
// for byte. Line breaks in the value are replaced by blanks, so a value can
// never add lines to the file. The file is replaced atomically, keeping its
// mode, owner and group and a leading byte-order mark; writers in several
// processes are serialised, so none of their changes is lost.
WriteResult WriteSetting(const std::string &file, const std::string &section, const std::string &key,
                         const std::string &value);

// Writes the empty value: the key stays as "Key=".
WriteResult ClearSetting(const std::string &file, const std::string &section, const std::string &key);

const char *writeResultText(WriteResult r);

} // namespace keystrel
