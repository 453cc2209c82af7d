// Where the playing song is, from one reading of MPD's elapsed time: MPD's
// own figure moves only when it is asked, so between readings the time that
// has passed since is added while the song plays.
#pragma once

#include <chrono>

namespace keystrel::musicserver {

// Whole seconds into the song: elapsed as read, plus sinceRead while playing,
// never past totalSeconds when MPD knows the length (a stream has none).
int positionSeconds(
    bool playing, std::chrono::milliseconds elapsed, int totalSeconds, std::chrono::milliseconds sinceRead);

} // namespace keystrel::musicserver
