// What a scenario file describes: the automation server's devices, commands
// and events, and the music servers with their playlists and players.
#pragma once

#include "protocol/house_commands.h"
#include "protocol/music_commands.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace keystrel::sim {

// Bounds on the numbers of a scenario, so that a typing slip (1e8 songs, a
// port of 70000) is refused with a message instead of exhausting memory or
// wrapping around.
namespace limits {
inline constexpr int kMaxPort = 65535;
inline constexpr int kMaxSongs = 1000000;   // generated songs, per server and in the whole scenario
inline constexpr int kMaxArtists = 1000000; // generated artist names, likewise
inline constexpr int kMaxFolders = 1000000;
inline constexpr long long kMaxSeed = 4294967295LL;
inline constexpr int kMaxSongLength = 1000000; // seconds
inline constexpr double kMaxSpeed = 1000000;   // song seconds per real second
inline constexpr double kMaxPosition = 1000000000; // seconds
inline constexpr int kMaxLevel = 1000000000;    // volume, systemVolume, current: clamped or ignored later
inline constexpr int kMaxFaultTimes = 1000000000; // either sign: negative means until cleared
inline constexpr int kMaxFaultMs = 3600000;       // one hour
inline constexpr long long kMaxScenarioBytes = 64LL * 1024 * 1024;
} // namespace limits

enum class FaultKind { Delay, Close, Silent, Garbage, Status500, Short, Split };

struct Fault
{
    FaultKind kind = FaultKind::Delay;
    int times = 1;     // requests still to get the fault; negative: until cleared
    int ms = 0;        // delay, or pause between the pieces of a split reply
    std::string match; // only commands containing this text; empty: every command
};

struct Device
{
    std::string code;
    std::string name;
    std::string location;
    std::string state{protocol::house::kOff}; // answered verbatim to its state command
    // A dimmer: its level from 0 to 100; with a colour temperature too, in
    // kelvin within its range.
    std::optional<int> level;
    std::optional<int> kelvin;
    int minKelvin = 2200, maxKelvin = 6500;
};

struct Event
{
    std::string name;
    std::vector<std::string> turnsOn; // device codes
    std::vector<std::string> turnsOff;
};

struct HouseScenario
{
    std::string name = "house";
    int port = 0;
    std::vector<Device> devices;
    // Command text -> device codes it switches. Devices without an entry get
    // their default switch commands ("ex" + code + "on"/"off").
    std::map<std::string, std::vector<std::string>> onCommands;
    std::map<std::string, std::vector<std::string>> offCommands;
    std::map<std::string, std::string> info; // command text -> answer
    std::vector<Event> events;
    std::vector<Fault> faults;
    // Whether it answers the light extensions (levels, colour temperature).
    bool extensions = true;
};

struct Song
{
    std::string path; // Windows path with '\'
    std::string title;
    int length = 180; // seconds
};

struct PlaylistRecipe
{
    int songs = 200;
    int folders = 8;
    int artists = 30;
    unsigned seed = 1;
};

struct MusicScenario
{
    std::string name;
    int port = 0;
    double speed = 1.0;              // song seconds per real second
    std::vector<Song> playlist;
    std::optional<PlaylistRecipe> generate; // used when playlist is empty
    int volume = 128;                // player's own level, 0 to 255
    std::optional<int> systemVolume; // server's level, 0 to 100; derived from volume when absent
    int current = 0;                 // song number, from 0
    std::string status{protocol::music::kStoppedWord}; // or kPlayingWord, kPausedWord
    double position = 0;             // seconds into the current song
    bool stopAfter = false;
    std::vector<Fault> faults;
    // Whether it answers the extensions (features, seek, covers) or plays a
    // server that has none.
    bool extensions = true;
    // Where the picture files are; relative to the scenario file's folder.
    std::string coverFolder;
    // Picture files in the cover folder ("" none): a song's own, by its
    // number from 1, else covers[(N - 1) % size].
    std::map<int, std::string> songCovers;
    std::vector<std::string> covers;
    // Every picture named, read when the scenario is loaded: file name -> bytes.
    std::map<std::string, std::string> pictures;
};

struct Scenario
{
    std::optional<HouseScenario> house;
    std::vector<MusicScenario> music;
};

std::optional<FaultKind> faultKindFromName(const std::string &name);

} // namespace keystrel::sim
