// The music section's volume, toolkit-free: the two dialects the servers
// speak (the player's 0..255, the server's 0..100), the settings that choose
// the dialect and the repeat speed, mute and button steps, and where the
// three lines of the volume bar end for a level.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace keystrel::music {

inline constexpr int kMaxLevel = 100;
inline constexpr int kMaxPlayerLevel = 255;
inline constexpr int kDefaultVolumeSpeed = 50;
inline constexpr int kDefaultSegmentLength = 37;

enum class VolumeDialect
{
    Player, // "winamp:getvolume" / "winamp:setvolume:", 0..255
    Server, // "cmd:getvolume" / "cmd:setvolume:", 0..100
};

// VolumeType as the settings hold it: a number rounded to a whole number
// selects the player at 1, the server otherwise; text that is not a number
// selects the player. (The settings' default "50" thus gives the server.)
VolumeDialect volumeDialectOf(std::string_view volumeType);

// VolumeSpeed, milliseconds per step while a button is held: a number
// rounded to a whole number; not a number, 0 or negative gives 50 (0 cannot
// divide the tick count and a negative speed never steps).
int volumeSpeedOf(std::string_view volumeSpeed);

// Level <-> player scale, each rounded to the nearest, halves to even
// (50 -> 128, 128 -> 50).
int levelToPlayer(int level);
int playerToLevel(double player);

int clampLevel(int level);

std::string getVolumeCommand(VolumeDialect dialect);
// "winamp:setvolume:" + the scaled level, or "cmd:setvolume:" + level;
// the level is clamped first.
std::string setVolumeCommand(VolumeDialect dialect, int level);

// A volume reply as a level: nothing when it is not a number or lies
// outside 0..100 after scaling (the poll then ends its tick).
std::optional<int> levelFromReply(std::string_view reply, VolumeDialect dialect);
// The level at section start: such a reply leaves it at 0.
inline int startLevelFromReply(std::string_view reply, VolumeDialect dialect)
{
    return levelFromReply(reply, dialect).value_or(0);
}

// The level and the level mute returns to.
struct VolumeState
{
    int level = 0;
    int savedVolume = 0;

    // Mute keeps the level to return to; unmute returns to it.
    void toggleMute();
    // The step taken as a button goes down: from the saved level when muted.
    void press(bool up);
    // One more step while held (the saved level follows); false once the
    // level is at its end (0 going down, 100 going up): the repetition stops.
    bool step(bool up);
};

// Where the bar's lines end for a level (clamped to 0..100); x0 is the start
// of the low line, every length is measured from it. A hidden line keeps its
// end point, so it carries none.
struct VolumeBarLine
{
    bool visible = false;
    std::optional<double> x2;
    bool operator==(const VolumeBarLine &) const = default;
};
struct VolumeBar
{
    VolumeBarLine low, middle, high;
    bool operator==(const VolumeBar &) const = default;
};
// What DrawVolumeBar draws.
VolumeBar volumeBarFor(int level, double x0, double segmentLength = kDefaultSegmentLength);

} // namespace keystrel::music
