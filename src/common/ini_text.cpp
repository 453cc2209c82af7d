// The INI text model: lines, sections and keys, and edits that keep every
// byte they do not change.
#include "common/ini_text.h"
#include "common/settings_store.h"
#include "common/text_rules.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace keystrel::ini {

std::string_view trim(std::string_view s)
{
    return trimBlanks(s, kSettingBlanks);
}

namespace {

// One line of the file without its ending, and the ending as it was.
struct Line
{
    std::string_view text;
    std::string_view ending;
};

template <typename Fn> void forEachLine(std::string_view data, Fn &&fn)
{
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = pos;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r')
            ++end;
        std::size_t endingLen = 0;
        if (end < data.size()) {
            if (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n')
                endingLen = 2;
            else
                endingLen = 1;
        }
        fn(Line { data.substr(pos, end - pos), data.substr(end, endingLen) });
        pos = end + endingLen;
    }
}

std::vector<Line> splitLines(std::string_view data)
{
    std::vector<Line> lines;
    forEachLine(data, [&](const Line &l) { lines.push_back(l); });
    return lines;
}

// Editors on other systems start UTF-8 files with a byte-order mark; it
// belongs to no line and is written back as it was.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view byteOrderMark(std::string_view data)
{
    return data.substr(0, data.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0);
}

// The section name of a "[Name]" line, if it is one.
std::optional<std::string_view> sectionName(std::string_view line)
{
    std::string_view t = trim(line);
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    std::size_t close = t.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return trim(t.substr(1, close - 1));
}

// The key of a "Key=Value" line, if it is one.
std::optional<std::string_view> keyName(std::string_view line, std::string_view *value = nullptr)
{
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    if (value)
        *value = line.substr(eq + 1);
    return trim(line.substr(0, eq));
}

} // namespace

std::string_view uncutValue(std::string_view raw)
{
    std::string_view v = trim(raw);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

std::string cleanValue(std::string_view raw)
{
    std::string_view v = uncutValue(raw);
    if (v.size() > kMaxSettingLength)
        v = v.substr(0, kMaxSettingLength);
    return std::string(v);
}

bool nameIsWritable(std::string_view name, char reserved)
{
    if (trim(name).empty())
        return false;
    // "[B]=x" would read back as a section header and hide section B; a key
    // beginning with '[' cannot be told from one whatever its value is.
    // Blanks around a name are dropped on both sides and ';' is no comment
    // marker to the reader, so those names come back as written.
    if (reserved == '=' && trim(name).front() == '[')
        return false;
    for (char c : name)
        if (c == '\r' || c == '\n' || c == '\0' || c == reserved)
            return false;
    return true;
}

std::string flattenValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
            continue; // CRLF becomes one blank
        out += (c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
    }
    return out;
}

std::shared_ptr<const detail::ParsedFile> parse(std::string data)
{
    // Shared, never moved: the names point into the data.
    auto parsed = std::make_shared<detail::ParsedFile>();
    parsed->data = std::move(data);
    std::string_view body = parsed->data;
    body.remove_prefix(byteOrderMark(body).size());
    std::unordered_map<std::string, std::string_view> *current = nullptr;
    forEachLine(body, [&](const Line &line) {
        if (auto name = sectionName(line.text)) {
            auto [it, isNew] = parsed->sections.try_emplace(asciiLower(*name));
            current = isNew ? &it->second : nullptr; // only the first section of that name counts
            if (isNew)
                parsed->headers.emplace(it->first, *name);
            return;
        }
        std::string_view value;
        if (auto k = keyName(line.text, &value); k && current)
            current->try_emplace(asciiLower(*k), value);
    });
    return parsed;
}

namespace {

// The last line of text (without its ending), as forEachLine would give it.
std::string_view lastLine(std::string_view text)
{
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    else if (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    const std::size_t start = text.find_last_of("\r\n");
    return start == std::string_view::npos ? text : text.substr(start + 1);
}

} // namespace

// The file's new content with every edit applied in order, exactly as if
// each had been written on its own: a key present in its section (the first
// section of that name) gets its new value, a missing key goes after the
// section's last non-blank line, a missing section goes at the end. The
// sections and keys are found in one pass however many edits there are.
std::string applyEdits(std::string_view data, const std::vector<Edit> &edits)
{
    const std::string_view bom = byteOrderMark(data);
    const std::string_view body = data.substr(bom.size());
    const auto lines = splitLines(body);

    std::string eol = "\n";
    for (const Line &l : lines)
        if (!l.ending.empty()) {
            eol = std::string(l.ending);
            break;
        }
    // A last line ended by a lone CR makes one CRLF with the line break put
    // after it for a new section, which changes the lines the later edits
    // find: such a file takes its edits one at a time.
    if (edits.size() > 1 && eol == "\n" && body.ends_with('\r')) {
        std::string out(data);
        for (const Edit &e : edits)
            out = applyEdits(out, { e });
        return out;
    }

    // A section as the edits see it: its key lines in the file, and the keys
    // added after its last non-blank line (or, for a new section, under its
    // header at the end of the file).
    struct Section
    {
        std::string_view name; // spelling of a new section's header
        std::optional<std::size_t> line; // header line; none for a new section
        std::size_t lastContent = 0;
        std::unordered_map<std::string, std::size_t> keyLines;
        std::vector<std::pair<std::string_view, std::string>> added;
        std::unordered_map<std::string, std::size_t> addedKeys;
    };
    std::vector<Section> sections;
    std::unordered_map<std::string, std::size_t> byName;
    std::optional<std::size_t> current;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto name = sectionName(lines[i].text)) {
            // Only the first section of a name is read, so only it is written.
            auto [it, isNew] = byName.try_emplace(asciiLower(*name), sections.size());
            current.reset();
            if (isNew) {
                current = sections.size();
                sections.push_back({ *name, i, i, {}, {}, {} });
            }
            continue;
        }
        if (!current)
            continue;
        Section &sec = sections[*current];
        if (!trim(lines[i].text).empty())
            sec.lastContent = i;
        if (auto k = keyName(lines[i].text))
            sec.keyLines.try_emplace(asciiLower(*k), i);
    }

    std::vector<std::optional<std::string>> newValue(lines.size());
    std::vector<std::size_t> newSections;
    for (const Edit &e : edits) {
        auto [it, isNew] = byName.try_emplace(asciiLower(e.section), sections.size());
        if (isNew) {
            newSections.push_back(sections.size());
            sections.push_back({ e.section, std::nullopt, 0, {}, {}, {} });
        }
        Section &sec = sections[it->second];
        const std::string key = asciiLower(e.key);
        if (auto line = sec.keyLines.find(key); line != sec.keyLines.end()) {
            newValue[line->second] = e.value;
        } else if (auto added = sec.addedKeys.find(key); added != sec.addedKeys.end()) {
            sec.added[added->second].second = e.value;
        } else {
            sec.addedKeys.emplace(key, sec.added.size());
            sec.added.emplace_back(e.key, e.value);
        }
    }

    std::size_t extra = 0;
    for (const Edit &e : edits)
        extra += e.section.size() + e.key.size() + e.value.size() + 8;
    std::string out(bom);
    out.reserve(data.size() + extra);
    auto appendKeys = [&](const Section &sec) {
        for (const auto &[k, v] : sec.added) {
            out += k;
            out += '=';
            out += v;
            out += eol;
        }
    };
    // Where each existing section gets its added keys.
    std::vector<const Section *> addAfter(lines.size(), nullptr);
    for (const Section &sec : sections)
        if (sec.line && !sec.added.empty())
            addAfter[sec.lastContent] = &sec;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (newValue[i]) {
            out += *keyName(lines[i].text); // keep the file's spelling of the key
            out += '=';
            out += *newValue[i];
        } else {
            out += lines[i].text;
        }
        out += lines[i].ending;
        if (addAfter[i]) {
            if (lines[i].ending.empty())
                out += eol;
            appendKeys(*addAfter[i]);
        }
    }
    for (std::size_t index : newSections) {
        const std::string_view written = std::string_view(out).substr(bom.size());
        const bool unended = !written.empty() && written.back() != '\n' && written.back() != '\r';
        const bool separate = !written.empty() && !trim(lastLine(written)).empty();
        if (unended)
            out += eol;
        if (separate)
            out += eol; // a blank line between sections, as people write them
        out += '[';
        out += sections[index].name;
        out += ']';
        out += eol;
        appendKeys(sections[index]);
    }
    return out;
}

} // namespace keystrel::ini
