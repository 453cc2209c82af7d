// INI reading and writing. The file is parsed afresh on every call; writes go
// to a temporary file beside the original, which is then renamed over it.
#include "common/settings_store.h"
#include "common/text_rules.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keystrel {
namespace {

namespace fs = std::filesystem;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// One line of the file without its ending, and the ending as it was.
struct Line
{
    std::string_view text;
    std::string_view ending;
};

std::vector<Line> splitLines(std::string_view data)
{
    std::vector<Line> lines;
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
        lines.push_back({data.substr(pos, end - pos), data.substr(end, endingLen)});
        pos = end + endingLen;
    }
    return lines;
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

bool isRegularFile(const std::string &file)
{
    std::error_code ec;
    return !file.empty() && fs::is_regular_file(file, ec);
}

std::optional<std::string> readWhole(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(ss).str();
}

// Where section/key stand in the parsed file.
struct Location
{
    std::optional<std::size_t> section; // index of the "[Section]" line
    std::optional<std::size_t> key;     // index of the "Key=" line
    std::size_t lastContent = 0;        // last non-blank line of the section (the header at least)
};

Location locate(const std::vector<Line> &lines, std::string_view section, std::string_view key)
{
    Location loc;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto name = sectionName(lines[i].text)) {
            if (inSection)
                break; // only the first section of that name counts
            if (equalsNoCase(*name, section)) {
                inSection = true;
                loc.section = i;
                loc.lastContent = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!trim(lines[i].text).empty())
            loc.lastContent = i;
        if (!loc.key) {
            if (auto k = keyName(lines[i].text); k && equalsNoCase(*k, key))
                loc.key = i;
        }
    }
    return loc;
}

std::string cleanValue(std::string_view raw)
{
    std::string_view v = trim(raw);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    if (v.size() > kMaxSettingLength)
        v = v.substr(0, kMaxSettingLength);
    return std::string(v);
}

bool nameIsWritable(std::string_view name, char reserved)
{
    if (trim(name).empty())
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

// Writes data to a fresh file in the folder of target and renames it over
// target, keeping target's permission bits.
WriteResult replaceFile(const std::string &target, const std::string &data)
{
    std::error_code ec;
    fs::path real = fs::canonical(target, ec); // write beside the real file, not over a link
    if (ec)
        return WriteResult::IoError;
    std::string tmpl = real.string() + ".XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0)
        return WriteResult::IoError;
    struct stat st;
    if (stat(real.c_str(), &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    const char *p = data.data();
    std::size_t left = data.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (ok && fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (ok && std::rename(tmpl.c_str(), real.c_str()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(tmpl.c_str());
        return WriteResult::IoError;
    }
    return WriteResult::Written;
}

} // namespace

std::string ReadSetting(const std::string &file, const std::string &section, const std::string &key,
                        const std::string &def)
{
    if (!isRegularFile(file))
        return def;
    auto data = readWhole(file);
    if (!data)
        return def;
    auto lines = splitLines(*data);
    Location loc = locate(lines, trim(section), trim(key));
    if (!loc.key)
        return def;
    std::string_view raw;
    keyName(lines[*loc.key].text, &raw);
    return cleanValue(raw);
}

WriteResult WriteSetting(const std::string &file, const std::string &section, const std::string &key,
                         const std::string &value)
{
    if (!nameIsWritable(section, ']') || !nameIsWritable(key, '='))
        return WriteResult::BadName;
    if (!isRegularFile(file))
        return WriteResult::NoFile;
    auto data = readWhole(file);
    if (!data)
        return WriteResult::IoError;

    const std::string_view sec = trim(section);
    const std::string_view k = trim(key);
    const std::string v = flattenValue(value);
    auto lines = splitLines(*data);

    std::string eol = "\n";
    for (const Line &l : lines)
        if (!l.ending.empty()) {
            eol = std::string(l.ending);
            break;
        }

    Location loc = locate(lines, sec, k);
    std::string out;
    out.reserve(data->size() + k.size() + v.size() + sec.size() + 8);
    auto append = [&](std::size_t i) {
        out += lines[i].text;
        out += lines[i].ending;
    };

    if (loc.key) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i == *loc.key) {
                std::string_view ignored;
                out += *keyName(lines[i].text, &ignored); // keep the file's spelling of the key
                out += '=';
                out += v;
                out += lines[i].ending;
            } else {
                append(i);
            }
        }
    } else if (loc.section) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            append(i);
            if (i == loc.lastContent) {
                if (lines[i].ending.empty())
                    out += eol;
                out += k;
                out += '=';
                out += v;
                out += eol;
            }
        }
    } else {
        out = *data;
        if (!out.empty() && out.back() != '\n' && out.back() != '\r')
            out += eol;
        if (!out.empty() && !lines.empty() && !trim(lines.back().text).empty())
            out += eol; // a blank line between sections, as people write them
        out += '[';
        out += sec;
        out += ']';
        out += eol;
        out += k;
        out += '=';
        out += v;
        out += eol;
    }
    return replaceFile(file, out);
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
        return "section or key name is empty or holds a line break or a reserved character";
    case WriteResult::IoError:
        return "the settings file could not be written";
    }
    return "unknown";
}

} // namespace keystrel
