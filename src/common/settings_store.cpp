// The settings store's operations on the INI text model (ini_text), the
// kept parses (settings_cache) and the file replaced in one step
// (atomic_file).
#include "common/settings_store.h"
#include "common/atomic_file.h"
#include "common/ini_text.h"
#include "common/settings_cache.h"
#include "common/text_rules.h"

namespace keystrel {

using ini::trim;

// Takes the parse once and shares its ownership, so every later lookup answers from the bytes as
// they stood here, even after the cache drops that parse or the file is replaced. A null parse
// stands for an unreadable file, so each method tests for it first.
SettingsSnapshot::SettingsSnapshot(const std::string &file)
    : m_parsed(detail::currentParse(file))
{
}

SettingsSnapshot::~SettingsSnapshot() = default;

std::string SettingsSnapshot::value(
    const std::string &section, const std::string &key, const std::string &def) const
{
    if (!m_parsed)
        return def;
    // The parse keys its maps by lower case names, so the caller's name is trimmed and lowered to
    // match: " Options " finds "options".
    auto sec = m_parsed->sections.find(asciiLower(trim(section)));
    if (sec == m_parsed->sections.end())
        return def;
    auto value = sec->second.find(asciiLower(trim(key)));
    if (value == sec->second.end())
        return def;
    // The map holds the raw text after the key, so quotes and length are dealt with at each
    // lookup.
    return ini::cleanValue(value->second);
}

void SettingsSnapshot::forEachValue(
    const std::string &section, const std::function<void(std::string_view key, std::string value)> &fn) const
{
    if (!m_parsed)
        return;
    auto sec = m_parsed->sections.find(asciiLower(trim(section)));
    if (sec == m_parsed->sections.end())
        return;
    // The key passed to fn is a view of the map's own string, valid only while the parse lives; fn
    // must copy it to keep it longer.
    for (const auto &[key, value] : sec->second)
        fn(key, ini::cleanValue(value));
}

void SettingsSnapshot::forEachSection(const std::function<void(std::string_view name)> &fn) const
{
    if (!m_parsed)
        return;
    for (const auto &section : m_parsed->sections)
        fn(section.first);
}

std::string ReadSetting(
    const std::string &file, const std::string &section, const std::string &key, const std::string &def)
{
    return SettingsSnapshot(file).value(section, key, def);
}

WriteResult WriteSettings(const std::string &file, const std::vector<SettingEdit> &edits)
{
    std::vector<ini::Edit> clean;
    clean.reserve(edits.size());
    for (const SettingEdit &e : edits) {
        // Names are checked before the file is touched, so a bad name in the last edit refuses the
        // earlier ones too.
        if (!ini::nameIsWritable(e.section, ']') || !ini::nameIsWritable(e.key, '='))
            return WriteResult::BadName;
        // The trimmed names are views into edits, so clean must not outlive it; the value is a
        // string of its own.
        clean.push_back({ trim(e.section), trim(e.key), ini::flattenValue(e.value) });
    }
    detail::ReplacedFile replaced;
    // The edits are applied to the content handed to the lambda, not to a kept parse, which could
    // be older than the file.
    const WriteResult r = detail::replaceContent(
        file, [&clean](std::string_view current) { return ini::applyEdits(current, clean); }, replaced);
    // Without this, a read scope open on this thread would go on answering with the values from
    // before the write.
    if (r == WriteResult::Written)
        detail::forgetReplaced(replaced.dev, replaced.ino);
    return r;
}

WriteResult WriteSetting(
    const std::string &file, const std::string &section, const std::string &key, const std::string &value)
{
    return WriteSettings(file, { { section, key, value } });
}

WriteResult ClearSetting(const std::string &file, const std::string &section, const std::string &key)
{
    return WriteSetting(file, section, key, std::string());
}

const char *writeResultText(WriteResult r)
{
    switch (r) {
    case WriteResult::Written:
        return "written";
    case WriteResult::NoFile:
        return "the settings file does not exist";
    case WriteResult::BadName:
        return "section or key name is empty, holds a line break or a reserved character, "
               "or the key begins with '['";
    case WriteResult::NotWritable:
        return "the settings file may not be changed by this user (it or its folder is read-only, "
               "or its owner and group could not be kept)";
    case WriteResult::Busy:
        return "another program kept the settings file locked";
    case WriteResult::IoError:
        return "the settings file could not be written";
    }
    return "unknown";
}

} // namespace keystrel
