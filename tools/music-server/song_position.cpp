// The position between two readings of MPD's status.
#include "song_position.h"

#include <algorithm>

namespace keystrel::musicserver {

int positionSeconds(
    bool playing, std::chrono::milliseconds elapsed, int totalSeconds, std::chrono::milliseconds sinceRead)
{
    using std::chrono::milliseconds;
    milliseconds at = std::max(elapsed, milliseconds(0));
    if (playing)
        at += std::max(sinceRead, milliseconds(0));
    long long seconds = std::chrono::duration_cast<std::chrono::seconds>(at).count();
    // At the end MPD moves on to the next song and says so; until that is
    // read the song stays at its end rather than running past it.
    if (totalSeconds > 0)
        seconds = std::min<long long>(seconds, totalSeconds);
    return static_cast<int>(seconds);
}

} // namespace keystrel::musicserver
