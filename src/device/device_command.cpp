// Reading commands and the allowed-address rule.
#include "device/device_command.h"

#include "device/flat_json.h"

#include <charconv>

namespace keystrel::device {

namespace {

// Turns a JSON payload from the house into a DeviceCommand and decides which addresses may be
// opened. parseCommand checks the size, has readJsonObject split the payload, then puts each known
// member through its own check; the first bad one ends the parse with an error and no command.
// allowedUrlPrefixes builds the list that urlAllowed matches an address against. parseCommand only
// bounds the length of a url, so matching it against that list is a separate step.
constexpr const char *kSectionNames[] = {"lights", "music", "web", "media"};

bool asciiEqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// A whole number within [low, high]: written as an integer ("60"), or as a
// number with nothing after the point ("60.0"), never a fraction.
std::optional<int> wholeNumber(const JsonValue &v, int low, int high)
{
    if (v.kind != JsonValue::Kind::Number)
        return std::nullopt;
    std::string_view t = v.text;
    const auto point = t.find_first_of(".eE");
    if (point != std::string_view::npos) {
        // An exponent is refused even where the value is whole: "6e1" fails, "60.0" is cut to "60"
        // and "60.5" fails on its 5.
        if (t[point] != '.' || t.find_first_not_of('0', point + 1) != std::string_view::npos)
            return std::nullopt;
        t = t.substr(0, point);
    }
    long long n = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // A number too big for long long comes back as an error in ec, and the end test refuses
    // leftover characters. The bounds are ints, so the cast below cannot lose anything.
    if (ec != std::errc() || end != t.data() + t.size() || n < low || n > high)
        return std::nullopt;
    return static_cast<int>(n);
}

std::optional<bool> flag(const JsonValue &v)
{
    if (v.kind != JsonValue::Kind::Bool)
        return std::nullopt;
    return v.text == "true";
}

// The part of a quick link's address that names its site, with a '/' after it.
std::string siteOf(const std::string &url)
{
    const auto scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    const std::string name = url.substr(0, scheme);
    if (!asciiEqualNoCase(name, "http") && !asciiEqualNoCase(name, "https"))
        return {};
    const auto end = url.find_first_of("/?#", scheme + 3);
    std::string authority = url.substr(scheme + 3, end == std::string::npos ? std::string::npos : end - scheme - 3);
    // Credentials in a link are the link's own business, not part of its site.
    if (const auto at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    if (authority.empty())
        return {};
    // The closing '/' is the boundary urlAllowed relies on: without it the host's name could run
    // on into a longer one. The scheme keeps its case as written, and urlAllowed compares case
    // exactly.
    return name + "://" + authority + "/";
}

} // namespace

const char *sectionName(PanelSection s)
{
    // The enum counts from 1 and the table from 0, so Web, 3, reads entry 2. The order of
    // kSectionNames must follow PanelSection, here and in sectionFromName, and s must be one of
    // its four values.
    return kSectionNames[static_cast<int>(s) - 1];
}

std::optional<PanelSection> sectionFromName(std::string_view name)
{
    for (int i = 0; i < 4; ++i)
        if (asciiEqualNoCase(name, kSectionNames[i]))
            return static_cast<PanelSection>(i + 1);
    return std::nullopt;
}

CommandParse parseCommand(std::string_view payload)
{
    CommandParse out;
    if (payload.size() > kMaxCommandBytes) {
        out.error = "a command larger than " + std::to_string(kMaxCommandBytes) + " bytes";
        return out;
    }
    const auto members = readJsonObject(payload);
    if (!members) {
        out.error = "a command that is not a JSON object";
        return out;
    }
    DeviceCommand c;
    // Returns a copy of out, whose command is still unset because it is filled only after the last
    // check. That is what keeps a refused message from running in part.
    auto bad = [&out](const std::string &field) {
        out.error = "a command with a bad \"" + field + "\"";
        return out;
    };
    for (const auto &[name, v] : *members) {
        if (name == "screen") {
            if (v.kind == JsonValue::Kind::String && asciiEqualNoCase(v.text, "ON"))
                c.screen = true;
            else if (v.kind == JsonValue::Kind::String && asciiEqualNoCase(v.text, "OFF"))
                c.screen = false;
            else
                return bad(name);
        } else if (name == "brightness") {
            // The condition tests whether the optional holds a value, not the value itself, so a
            // brightness of 0 is accepted. The same goes for a wake of 0.
            if (!(c.brightness = wholeNumber(v, 0, 255)))
                return bad(name);
        } else if (name == "wake") {
            if (!(c.wakeSeconds = wholeNumber(v, 0, kMaxSeconds)))
                return bad(name);
        } else if (name == "section") {
            if (v.kind != JsonValue::Kind::String || !(c.section = sectionFromName(v.text)))
                return bad(name);
        } else if (name == "url") {
            if (v.kind != JsonValue::Kind::String || v.text.empty() || v.text.size() > kMaxUrlBytes)
                return bad(name);
            c.url = v.text;
        } else if (name == "for") {
            if (!(c.forSeconds = wholeNumber(v, 1, kMaxSeconds)))
                return bad(name);
        } else if (name == "reload") {
            const auto f = flag(v);
            if (!f)
                return bad(name);
            c.reload = *f;
        } else if (name == "nowplaying") {
            const auto f = flag(v);
            if (!f)
                return bad(name);
            c.nowPlaying = *f;
        }
    }
    // Tested after the loop because "for" may stand before "url" in the message.
    if (c.forSeconds && !c.url)
        return bad("for");
    out.command = std::move(c);
    return out;
}

std::vector<std::string> allowedUrlPrefixes(const std::string &setting, const std::string &startPage,
                                            const std::vector<std::string> &quickLinks)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < setting.size()) {
        // Skips a whole run of separators, so "a, b" gives "a" and "b" with no empty entry between
        // them, and a setting of blanks and commas alone counts as empty.
        const auto from = setting.find_first_not_of(" \t,", i);
        if (from == std::string::npos)
            break;
        const auto to = setting.find_first_of(" \t,", from);
        out.push_back(setting.substr(from, to == std::string::npos ? std::string::npos : to - from));
        i = to == std::string::npos ? setting.size() : to;
    }
    // Addresses in the setting replace the defaults altogether; the start page and quick links are
    // not added to them.
    if (!out.empty())
        return out;
    if (!startPage.empty())
        out.push_back(startPage);
    for (const std::string &link : quickLinks)
        if (std::string site = siteOf(link); !site.empty())
            out.push_back(std::move(site));
    return out;
}

bool urlAllowed(std::string_view url, const std::vector<std::string> &prefixes)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // taken for control bytes.
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return false;
    for (const std::string &p : prefixes) {
        // An empty prefix would match every address, and back() may not be called on an empty
        // string.
        if (p.empty())
            continue;
        if (url.substr(0, p.size()) == p) {
            // The size test also guards the read of url[p.size()] below, which needs a character
            // after the prefix.
            if (p.back() == '/' || url.size() == p.size())
                return true;
            const char next = url[p.size()];
            if (next == '/' || next == '?' || next == '#')
                return true;
        } else if (p.back() == '/' && url.size() + 1 == p.size() && p.compare(0, url.size(), url) == 0
                   && url.find("://") != std::string_view::npos &&
                   url.find('/', url.find("://") + 3) == std::string_view::npos) {
            // A site's address without its last '/': "http://cam" for "http://cam/".
            return true;
        }
    }
    // With no prefixes at all, no address passes.
    return false;
}

} // namespace keystrel::device
