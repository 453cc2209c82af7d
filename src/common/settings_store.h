// The settings store: reads and writes INI files (Keystrel.ini, skin.ini,
// Orvanta.ini) with the rules of the classic private-profile functions.
// Every call goes to the file: a read reuses an earlier parse only while the
// file on disk is provably the same one (device, inode, size, times), or
// within a SettingsReadScope.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace keystrel {

namespace detail {
struct ParsedFile;
}

// Longest value a read returns; longer values are cut.
inline constexpr std::size_t kMaxSettingLength = 254;

// Returns the value of key in section, or def when the file, the section or
// the key is absent. A key present with nothing after '=' gives "". A UTF-8
// byte-order mark at the start of the file is not part of the first line.
// Safe to call from several threads.
std::string ReadSetting(const std::string &file, const std::string &section, const std::string &key,
                        const std::string &def);

// One read of a file, for callers that look up many keys at once (a device
// file with thousands of commands): the file is opened and parsed once,
// however recently it changed, and every value() answers as ReadSetting
// would have at that moment. A missing or unreadable file answers def.
class SettingsSnapshot
{
public:
    explicit SettingsSnapshot(const std::string &file);
    ~SettingsSnapshot();
    SettingsSnapshot(const SettingsSnapshot &) = default;
    SettingsSnapshot &operator=(const SettingsSnapshot &) = default;

    std::string value(const std::string &section, const std::string &key, const std::string &def) const;

    // Calls fn(key, value) for every key of the section that value() would
    // find, the key in lower case and without blanks around it, the value as
    // value() gives it; in no particular order.
    void forEachValue(const std::string &section,
                      const std::function<void(std::string_view key, std::string value)> &fn) const;

    // Calls fn(name) for every section value() can read from, the name in
    // lower case and without blanks around it; in no particular order.
    void forEachSection(const std::function<void(std::string_view name)> &fn) const;

private:
    std::shared_ptr<const detail::ParsedFile> m_parsed;
};

// One step of work that reads many keys of a few files (a view's load, the
// start-up, a section's entry): while a scope lives, the calling thread's
// ReadSetting calls and snapshots answer each file from one read of it,
// taken at its first use in the scope, however recently the file changed.
// Changes made meanwhile by other programs are seen after the scope; a
// write through this store on the same thread is seen at once. Scopes nest
// (the outermost one decides); other threads are not affected.
class SettingsReadScope
{
public:
    SettingsReadScope();
    ~SettingsReadScope();
    SettingsReadScope(const SettingsReadScope &) = delete;
    SettingsReadScope &operator=(const SettingsReadScope &) = delete;
};

namespace detail {
// Whether a parse of a file taken at readAt may be reused for as long as the
// file's device, inode, size, modification and status change times stay as
// they were: only once no change in place could leave those times as they
// are. The window is the file system's time stamp granularity, told from
// the stamp itself: two seconds for times without a fraction of a second
// (FAT, file systems of whole seconds), else the kernel's clock tick.
bool stampOutlivesChanges(const timespec &modified, const timespec &changed, const timespec &readAt);
} // namespace detail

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

struct SettingEdit
{
    std::string section;
    std::string key;
    std::string value; // "" clears, as ClearSetting does
};

// Stores every edit, in order, as WriteSetting would one after another, but
// in one change of the file: one lock, one read, one rewrite and one rename.
// Either every edit is in the file afterwards or none is: a refused name in
// any edit, or any failure, leaves the file as it was. Safe to call from a
// thread of its own (a dialog's save must not hold up the screen).
WriteResult WriteSettings(const std::string &file, const std::vector<SettingEdit> &edits);

const char *writeResultText(WriteResult r);

} // namespace keystrel
