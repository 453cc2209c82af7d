// What a server offers beyond the classic command set, and how both ends
// speak of it: the list of extensions it announces; for a music server,
// moving the current song to a second and the picture of a song fetched by
// its number; for a house server, the brightness and colour temperature of
// the lights.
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
inline constexpr std::string_view kFeatureLevel = "level";
inline constexpr std::string_view kFeatureColorTemp = "colortemp";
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
    bool level = false;
    bool colortemp = false;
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

// The light commands, each naming a device by its code (what the panel
// takes from a button's off command):
//   "keystrel:level:<code>"            -> 0 to 100, or "unknown"
//   "keystrel:setlevel:<code>:<N>"     N from 0 (off) to 100
//   "keystrel:colortemp:<code>"        -> kelvin, or "unknown"
//   "keystrel:setcolortemp:<code>:<K>" K in kelvin, clamped by the server
//   "keystrel:caps:<code>"             -> which of the two the device has
enum class LightQuery { Level, SetLevel, ColorTemp, SetColorTemp, Caps };
inline constexpr int kMaxLevel = 100;
// Beyond what any white light makes: a set outside is no colour temperature
// at all, refused before any device's own range is looked at.
inline constexpr int kMinKelvin = 1000;
inline constexpr int kMaxKelvin = 20000;
inline constexpr std::string_view kUnknownAnswer = "unknown";

struct LightCommand
{
    LightQuery query = LightQuery::Level;
    std::string code;
    // The two sets: the value, or nothing when it is not plain digits within
    // its bounds (0 to kMaxLevel, kMinKelvin to kMaxKelvin).
    std::optional<int> value;
    bool operator==(const LightCommand &) const = default;
};

// A light command: nothing when command is not one, or names no code.
std::optional<LightCommand> parseLightCommand(std::string_view command);

// A light command in its one spelling (value only for the two sets).
std::string lightCommand(LightQuery query, std::string_view code, int value = 0);

// An answer to a level or colour temperature question: the number, or
// "unknown".
std::string lightValueAnswer(std::optional<int> value);
// Reads those answers: nothing for "unknown", an error, or a number out of
// its bounds.
std::optional<int> parseLevel(std::string_view answer);
std::optional<int> parseKelvin(std::string_view answer);

// What one device has: a level, and a colour temperature within a range.
struct LightCaps
{
    bool level = false;
    bool colortemp = false;
    int minKelvin = 0, maxKelvin = 0; // with colortemp
    bool operator==(const LightCaps &) const = default;
};
// "level<BR>colortemp:2200:6500" (the range in kelvin), either item alone,
// or "none".
std::string capsAnswer(const LightCaps &caps);
// Items it does not know, and a colour temperature without a range within
// the bounds, are passed over.
LightCaps parseCaps(std::string_view answer);

// The content type a picture's first bytes show (PNG, JPEG, GIF, WebP);
// empty when they show none of these.
std::string_view pictureType(std::string_view bytes);

} // namespace keystrel::protocol
