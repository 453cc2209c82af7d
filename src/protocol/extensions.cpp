// The extensions of the music protocol.
#include "protocol/extensions.h"

#include "protocol/command_text.h"

#include <charconv>
#include <limits>
#include <vector>

namespace keystrel::protocol {

namespace {

// Plain decimal digits (no sign, no blank) that fit a T.
template <class T> std::optional<T> digits(std::string_view text)
{
    // from_chars would accept a '-' and would stop quietly at the first other character, so the
    // text is checked in full beforehand.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    T value {};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still overflow: "2147483648" gives nothing for a 32-bit int.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // For " seek\r" first is 1 and the last kept position is 4, so the length is 4. The result is
    // a view into text.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

std::string featuresAnswer(Features features)
{
    std::vector<std::string> items;
    if (features.cover)
        items.emplace_back(kFeatureCover);
    if (features.seek)
        items.emplace_back(kFeatureSeek);
    // An empty list would join to an empty text, so the absence of extensions gets a word of its
    // own.
    return items.empty() ? std::string("none") : joinList(items);
}

Features parseFeatures(std::string_view answer)
{
    Features features;
    for (const auto item : splitList(answer)) {
        // Blanks and line ends around an item are dropped, so "cover<BR> seek\n" sets both flags.
        // "none" needs no case of its own, as it matches neither name.
        const auto name = trimmed(item);
        if (name == kFeatureCover)
            features.cover = true;
        else if (name == kFeatureSeek)
            features.seek = true;
    }
    return features;
}

std::optional<std::optional<long long>> parseSeek(std::string_view command)
{
    if (!command.starts_with(kSeekPrefix))
        return std::nullopt;
    // From here on the outer optional is always filled: "keystrel:seek:90" holds 90,
    // "keystrel:seek:-1" holds an empty inner optional. Callers must test both levels.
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
    return digits<int>(number);
}

std::string coverTarget(int song)
{
    // Must stay the inverse of coverSong: 7 gives "/cover/7", commandFromTarget drops the slash,
    // and coverSong returns 7.
    return "/" + std::string(kCoverPrefix) + std::to_string(song);
}

std::string_view pictureType(std::string_view bytes)
{
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (bytes.starts_with("\xff\xd8\xff"))
        return "image/jpeg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return "image/gif";
    // Bytes 4 to 7 hold the RIFF size, which varies, so they are skipped. The length test comes
    // first because substr throws when its start lies past the end.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    return {};
}

} // namespace keystrel::protocol
