// The panel's JSON: the common reader with the panel's depth bound, and the
// writer of its strings.
#include "device/flat_json.h"

#include "common/utf8.h"

namespace keystrel::device {

// No command of the panel nests at all; the bound only limits the check.
constexpr int kMaxDepth = 16;

std::optional<std::map<std::string, JsonValue>> readJsonObject(std::string_view text)
{
    std::map<std::string, JsonValue> members;
    const bool whole = readJsonMembers(text, { kMaxDepth }, [&](std::string &&name, JsonValue &&value) {
        members.emplace(std::move(name), std::move(value));
    });
    if (!whole)
        return std::nullopt;
    return members;
}

std::string jsonString(std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t n = decodeUtf8(text, i).length;
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        ++i;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

} // namespace keystrel::device
