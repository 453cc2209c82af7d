// What a music server offers beyond the classic command set, and how both
// ends speak of it: the list of extensions it announces, moving the current
// song to a second, and the picture of a song fetched by its number.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace keystrel::protocol {

// Asks a server which extensions it has; it answers them as "<BR>" items.
// A server without any answers "none" or an error.
inline constexpr std::string_view kFeaturesCommand = "keystrel:features";
inline constexpr std::string_view kFeatureCover = "cover";
inline constexpr std::string_view kFeatureSeek = "seek";
// "keystrel:seek:S" moves the current song to second S.
inline constexpr std::string_view kSeekPrefix = "keystrel:seek:";
// The command a cover request carries: "cover/N", N the song number from 1.
inline constexpr std::string_view kCoverPrefix = "cover/";
// The biggest picture a server hands out: larger ones are answered as none.
inline constexpr std::size_t kMaxCoverBytes = 8 * 1024 * 1024;

struct Features
{
    bool cover = false;
    bool seek = false;
    bool operator==(const Features &) const = default;
};

// The answer to kFeaturesCommand for a server with these extensions
// ("none" when it has none).
std::string featuresAnswer(Features features);

// Reads a server's answer to kFeaturesCommand (the text inside the reply
// page). Items it does not know are ignored; "none", an error or an empty
// answer mean no extensions.
Features parseFeatures(std::string_view answer);

// A seek command: nothing when command is not one; otherwise the second to
// move to, or nothing inside when S is not whole seconds from 0 in plain
// digits (a server answers that with its error). Leading zeros are read as
// digits ("02" is second 2). Clamping to the song is the player's.
std::optional<std::optional<long long>> parseSeek(std::string_view command);

// The seek command for a second, in its one spelling: no leading zero.
std::string seekCommand(long long second);

// The song a request's command asks the picture of (the command as
// parseRequestLine takes it from either target form): "cover/N" with N
// plain digits from 1 that fit an int. Nothing for anything else, which
// stays an ordinary command.
std::optional<int> coverSong(std::string_view command);

// The request target of a song's picture: "/cover/N".
std::string coverTarget(int song);

// The content type a picture's first bytes show (PNG, JPEG, GIF, WebP);
// empty when they show none of these.
std::string_view pictureType(std::string_view bytes);

} // namespace keystrel::protocol
