// Volume scaling, settings and bar geometry. Scaling uses whole-number
// arithmetic so that halves are found exactly and go to the even neighbour.
#include "sections/music/music_volume.h"

#include "common/text_rules.h"
#include "protocol/music_commands.h"

#include <algorithm>
#include <limits>

namespace keystrel::music {

namespace {

// num / den rounded to the nearest, halves to even; den > 0, num >= 0.
long long divideHalfEven(long long num, long long den)
{
    long long q = num / den;
    // Comparing the doubled remainder with den finds an exact half without fractions. Level 50 on
    // the player scale is 12750 / 100: 127, remainder 50, a tie on an odd quotient, so 128. Level
    // 30 gives 76, remainder 50, and stays 76.
    long long twice = 2 * (num % den);
    if (twice > den || (twice == den && q % 2 != 0))
        ++q;
    return q;
}

// Empty only when parseNumber finds no number; a value beyond the range of int ends at its limit,
// so the cast cannot overflow.
std::optional<int> wholeNumberOf(std::string_view text)
{
    std::optional<double> v = parseNumber(text);
    if (!v)
        return std::nullopt;
    long long n = roundHalfEven(*v);
    return static_cast<int>(std::clamp<long long>(n, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

} // namespace

VolumeDialect volumeDialectOf(std::string_view volumeType)
{
    std::optional<int> type = wholeNumberOf(volumeType);
    return !type || *type == 1 ? VolumeDialect::Player : VolumeDialect::Server;
}

int volumeSpeedOf(std::string_view volumeSpeed)
{
    std::optional<int> speed = wholeNumberOf(volumeSpeed);
    return speed && *speed > 0 ? *speed : kDefaultVolumeSpeed;
}

int clampLevel(int level) { return std::clamp(level, 0, kMaxLevel); }

int levelToPlayer(int level)
{
    return static_cast<int>(divideHalfEven(static_cast<long long>(clampLevel(level)) * kMaxPlayerLevel, kMaxLevel));
}

int playerToLevel(double player)
{
    // The result is held to the range of int, not to 0..100, so that levelFromReply can still tell
    // a reply that is out of range: 300 becomes 118.
    long long v = roundHalfEven(player * kMaxLevel / kMaxPlayerLevel);
    return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

std::string getVolumeCommand(VolumeDialect dialect)
{
    return std::string(dialect == VolumeDialect::Player ? protocol::music::kPlayerGetVolume
                                                        : protocol::music::kServerGetVolume);
}

std::string setVolumeCommand(VolumeDialect dialect, int level)
{
    level = clampLevel(level);
    if (dialect == VolumeDialect::Player)
        return protocol::music::playerSetVolumeCommand(levelToPlayer(level));
    return protocol::music::serverSetVolumeCommand(level);
}

std::optional<int> levelFromReply(std::string_view reply, VolumeDialect dialect)
{
    std::optional<double> v = parseNumber(reply);
    if (!v)
        return std::nullopt;
    // The range is checked after rounding, so a player reply of 256 (100.39) still counts as 100,
    // while 257 (100.78) becomes 101 and is refused.
    long long level = dialect == VolumeDialect::Player ? playerToLevel(*v) : roundHalfEven(*v);
    if (level < 0 || level > kMaxLevel)
        return std::nullopt;
    return static_cast<int>(level);
}

void VolumeState::toggleMute()
{
    if (level != 0) {
        savedVolume = level;
        level = 0;
    } else {
        level = savedVolume;
    }
}

void VolumeState::press(bool up)
{
    // Muted at a saved 40, a press up gives 41 and a press down 39.
    if (level == 0)
        level = savedVolume;
    step(up);
}

bool VolumeState::step(bool up)
{
    if (up && level < kMaxLevel)
        ++level;
    else if (!up && level > 0)
        --level;
    // This follows the level down to 0 as well; after that toggleMute() has only 0 to return to.
    savedVolume = level;
    return up ? level < kMaxLevel : level > 0;
}

VolumeBar volumeBarFor(int level, double x0, double segmentLength)
{
    level = clampLevel(level);
    const double s = segmentLength;
    VolumeBar bar;
    if (level == 0)
        return bar;
    bar.low.visible = true;
    if (level <= 33) {
        bar.low.x2 = x0 + level / 33.0 * s;
        return bar;
    }
    bar.low.x2 = x0 + s;
    bar.middle.visible = true;
    if (level <= 67) {
        // Measured from x0 over two segments, not from the end of the low line: level 50 ends at
        // about 1.49 segments, level 67 at exactly 2.
        bar.middle.x2 = x0 + level / 67.0 * 2 * s;
        return bar;
    }
    bar.middle.x2 = x0 + 2 * s;
    bar.high.visible = true;
    // The same over three segments: level 68 ends at 2.04, level 100 at 3.
    bar.high.x2 = x0 + level / 100.0 * 3 * s;
    return bar;
}

} // namespace keystrel::music
