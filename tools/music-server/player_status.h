// One reading of MPD's player: its status and the current song, taken in one
// command list so that the two belong together.
#pragma once

#include "protocol/music_commands.h"

#include <chrono>
#include <optional>
#include <string>

struct mpd_connection;

namespace keystrel::musicserver {

using protocol::music::PlayState;

struct CurrentSong
{
    std::string uri; // empty when there is none
    int seconds = 0; // its length; 0 when MPD does not know it
};

struct PlayerStatus
{
    using Clock = std::chrono::steady_clock;

    PlayState state = PlayState::Stopped;
    int song = -1; // position in the queue, -1 for none
    int queueLength = 0;
    unsigned queueVersion = 0;
    std::chrono::milliseconds elapsed { 0 }; // as MPD said it at readAt
    int total = 0;
    int volume = -1; // -1: MPD has no mixer
    bool oneshot = false;
    Clock::time_point readAt {};
    CurrentSong current;

    // Whole seconds into the song now.
    int positionAt(Clock::time_point now) const;
};

// Reads MPD's status and current song in one round trip. An empty result
// leaves the failure on the connection, for the caller to settle.
std::optional<PlayerStatus> readPlayerStatus(mpd_connection *c);

} // namespace keystrel::musicserver
