// Fuzz target: the settings store on an arbitrary file. Input: section NUL
// key NUL value NUL file content. A read never returns more than the cut; a
// write changes only the one key's line (or adds its section or key), keeps
// every other line byte for byte and reads back what was written.
#include "common/settings_store.h"
#include "fuzz_input.h"

#include <string>
#include <vector>

namespace {

using keystrel::fuzz::fields;

// Lines as the store sees them: text and ending together, endings being
// CR LF, LF or a lone CR.
std::vector<std::string> linesOf(std::string_view data)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = data.size();
        else if (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n')
            end += 2;
        else
            end += 1;
        out.emplace_back(data.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

bool plainValue(const std::string &v)
{
    if (v.empty() || v.size() > keystrel::kMaxSettingLength)
        return false;
    for (unsigned char c : v)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == ','))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto f = fields(data, size, 4);
    const std::string &section = f[0], &key = f[1], &value = f[2], &content = f[3];
    const std::string &path = keystrel::fuzz::scratchFile("settings.ini");
    keystrel::fuzz::writeFile(path, content);

    const std::string read = keystrel::ReadSetting(path, section, key, "\x01");
    FUZZ_CHECK(read == "\x01" || read.size() <= keystrel::kMaxSettingLength);

    const keystrel::WriteResult r = keystrel::WriteSetting(path, section, key, value);
    const std::string after = keystrel::fuzz::readFile(path);
    if (r != keystrel::WriteResult::Written) {
        FUZZ_CHECK(after == content);
        return 0;
    }
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    FUZZ_CHECK(std::string_view(after).starts_with(bom) == std::string_view(content).starts_with(bom));
    const auto oldLines = linesOf(content), newLines = linesOf(after);
    std::size_t prefix = 0, suffix = 0;
    while (prefix < oldLines.size() && prefix < newLines.size() && oldLines[prefix] == newLines[prefix])
        ++prefix;
    while (suffix + prefix < oldLines.size() && suffix + prefix < newLines.size() &&
           oldLines[oldLines.size() - 1 - suffix] == newLines[newLines.size() - 1 - suffix])
        ++suffix;
    // One line rewritten, or a key added (its line, and an ending for a last
    // line that had none), or a section added (a blank line, its header and
    // the key).
    FUZZ_CHECK(oldLines.size() - prefix - suffix <= 1);
    FUZZ_CHECK(newLines.size() - prefix - suffix <= 4);
    if (plainValue(value))
        FUZZ_CHECK(keystrel::ReadSetting(path, section, key, "\x01") == value);
    return 0;
}
