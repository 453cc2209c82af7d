// The extensions of the music and the light protocol.
#include "protocol/extensions.h"

#include "common/blanks.h"
#include "protocol/command_text.h"

#include <charconv>
#include <limits>
#include <vector>

namespace keystrel::protocol {

namespace {

// Plain decimal digits (no sign, no blank) that fit a T.
template <class T> std::optional<T> digits(std::string_view text)
{
    // std::from_chars would accept a "-" for a signed T, so anything but digits is turned away
    // first.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    T value {};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still overflow: "99999999999" does not fit a 32-bit int and gives nothing.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// An answer's items may carry the line breaks of the peer that wrote them.
std::string_view trimmed(std::string_view text)
{
    return trimBlanks(text, kLineBlanks);
}

// A number of plain digits within [low, high].
std::optional<int> bounded(std::string_view text, int low, int high)
{
    const auto value = digits<int>(text);
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return value;
}

// One row serves both directions: parseLightCommand matches the prefix and lightCommand finds it
// by query, so a new query needs a row in the table below.
struct LightPrefix
{
    LightQuery query;
    std::string_view prefix;
};
// Longest first where one starts another: none does, but the sets are
// tried before the questions all the same.
constexpr LightPrefix kLightPrefixes[] = {
    { LightQuery::SetLevel, "keystrel:setlevel:" },
    { LightQuery::SetColorTemp, "keystrel:setcolortemp:" },
    { LightQuery::Level, "keystrel:level:" },
    { LightQuery::ColorTemp, "keystrel:colortemp:" },
    { LightQuery::Caps, "keystrel:caps:" },
};

// Tells the queries whose command carries a value after the code. Parsing and building both ask
// here, which keeps the two forms in step.
bool isSet(LightQuery query)
{
    return query == LightQuery::SetLevel || query == LightQuery::SetColorTemp;
}

} // namespace

std::string featuresAnswer(Features features)
{
    std::vector<std::string> items;
    if (features.cover)
        items.emplace_back(kFeatureCover);
    if (features.seek)
        items.emplace_back(kFeatureSeek);
    if (features.level)
        items.emplace_back(kFeatureLevel);
    if (features.colortemp)
        items.emplace_back(kFeatureColorTemp);
    return items.empty() ? std::string("none") : joinList(items);
}

Features parseFeatures(std::string_view answer)
{
    Features features;
    // Flags are only switched on, so order and repeats do not matter: "seek<BR>cover<BR>seek"
    // reads like "cover<BR>seek". "none" matches no name and leaves them all off.
    for (const auto item : splitList(answer)) {
        const auto name = trimmed(item);
        if (name == kFeatureCover)
            features.cover = true;
        else if (name == kFeatureSeek)
            features.seek = true;
        else if (name == kFeatureLevel)
            features.level = true;
        else if (name == kFeatureColorTemp)
            features.colortemp = true;
    }
    return features;
}

std::optional<std::optional<long long>> parseSeek(std::string_view command)
{
    if (!command.starts_with(kSeekPrefix))
        return std::nullopt;
    // Wrapping the result keeps a bad number apart from a different command: "keystrel:seek:90"
    // holds 90, "keystrel:seek:x" holds an empty inner optional, and "cover/3" has already left
    // with an empty outer one.
    return std::optional<long long>(digits<long long>(command.substr(kSeekPrefix.size())));
}

std::string seekCommand(long long second)
{
    return std::string(kSeekPrefix) + std::to_string(second);
}

std::optional<int> coverSong(std::string_view command)
{
    if (!command.starts_with(kCoverPrefix))
        return std::nullopt;
    const auto number = command.substr(kCoverPrefix.size());
    // One spelling per song: "cover/01" is not song 1.
    if (number.starts_with('0'))
        return std::nullopt;
    // "cover/12" gives 12. "cover/0" was refused by the test above, so a result is at least 1, and
    // a bare "cover/" fails in digits because nothing is left to read.
    return digits<int>(number);
}

std::string coverTarget(int song)
{
    return "/" + std::string(kCoverPrefix) + std::to_string(song);
}

std::optional<LightCommand> parseLightCommand(std::string_view command)
{
    for (const auto &[query, prefix] : kLightPrefixes) {
        if (!command.starts_with(prefix))
            continue;
        std::string_view rest = command.substr(prefix.size());
        LightCommand light { query, {}, std::nullopt };
        if (isSet(query)) {
            // Codes may hold a colon; the value never does.
            const auto colon = rest.rfind(':');
            if (colon == std::string_view::npos)
                return std::nullopt;
            // For "keystrel:setlevel:a:b:50" rest is "a:b:50", and the last colon parts the code
            // "a:b" from the value "50". The questions are not split, so "keystrel:level:a:50"
            // asks about the code "a:50".
            const std::string_view value = rest.substr(colon + 1);
            rest = rest.substr(0, colon);
            // A value out of bounds leaves light.value empty but does not reject the command, so
            // the caller can tell a bad value (level 150, say) from a text that is no light
            // command.
            light.value = query == LightQuery::SetLevel ? bounded(value, 0, kMaxLevel)
                                                        : bounded(value, kMinKelvin, kMaxKelvin);
        }
        // Tested after the value is cut off, so "keystrel:setlevel::50" is refused just as
        // "keystrel:level:" is.
        if (rest.empty())
            return std::nullopt;
        light.code = std::string(rest);
        return light;
    }
    return std::nullopt;
}

// The value is written as given, with no bounds check: a level of 150 goes out as such, and
// parseLightCommand reads it back without a value. For the questions it is ignored.
std::string lightCommand(LightQuery query, std::string_view code, int value)
{
    for (const auto &[q, prefix] : kLightPrefixes) {
        if (q == query)
            return std::string(prefix) + std::string(code) + (isSet(query) ? ":" + std::to_string(value) : "");
    }
    return {};
}

std::string lightValueAnswer(std::optional<int> value)
{
    return value ? std::to_string(*value) : std::string(kUnknownAnswer);
}

std::optional<int> parseLevel(std::string_view answer)
{
    return bounded(trimmed(answer), 0, kMaxLevel);
}

std::optional<int> parseKelvin(std::string_view answer)
{
    return bounded(trimmed(answer), kMinKelvin, kMaxKelvin);
}

std::string capsAnswer(const LightCaps &caps)
{
    std::vector<std::string> items;
    if (caps.level)
        items.emplace_back(kFeatureLevel);
    if (caps.colortemp)
        items.push_back(std::string(kFeatureColorTemp) + ":" + std::to_string(caps.minKelvin) + ":"
                        + std::to_string(caps.maxKelvin));
    return items.empty() ? std::string("none") : joinList(items);
}

LightCaps parseCaps(std::string_view answer)
{
    LightCaps caps;
    for (const auto item : splitList(answer)) {
        const auto name = trimmed(item);
        if (name == kFeatureLevel) {
            caps.level = true;
            continue;
        }
        const std::string colortemp = std::string(kFeatureColorTemp) + ":";
        if (!name.starts_with(colortemp))
            continue;
        // "colortemp:2200:6500" leaves "2200:6500", split at its first colon. A further colon
        // would end up in the upper part, where bounded refuses it.
        const std::string_view range = name.substr(colortemp.size());
        const auto colon = range.find(':');
        if (colon == std::string_view::npos)
            continue;
        const auto low = bounded(range.substr(0, colon), kMinKelvin, kMaxKelvin);
        const auto high = bounded(range.substr(colon + 1), kMinKelvin, kMaxKelvin);
        // Nothing is stored until both ends hold and are in order, so a bad item such as
        // "colortemp:6500:2200" leaves what earlier items set. A later good range replaces an
        // earlier one.
        if (!low || !high || *low > *high)
            continue;
        caps.colortemp = true;
        caps.minKelvin = *low;
        caps.maxKelvin = *high;
    }
    return caps;
}

std::string_view pictureType(std::string_view bytes)
{
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (bytes.starts_with("\xff\xd8\xff"))
        return "image/jpeg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return "image/gif";
    // RIFF is a container for other formats too, so the four bytes from offset 8 decide. The size
    // is tested first because substr throws when its start lies past the end.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    return {};
}

} // namespace keystrel::protocol
