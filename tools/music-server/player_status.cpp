// MPD's status and current song in one command list.
#include "player_status.h"

#include "song_position.h"

#include <mpd/client.h>

namespace keystrel::musicserver {

namespace {

PlayState stateOf(const mpd_status *st)
{
    switch (mpd_status_get_state(st)) {
    case MPD_STATE_PLAY:
        return PlayState::Playing;
    case MPD_STATE_PAUSE:
        return PlayState::Paused;
    default:
        return PlayState::Stopped;
    }
}

} // namespace

int PlayerStatus::positionAt(Clock::time_point now) const
{
    // Reckoned from the time since readAt: with 61500 ms elapsed and a reading 2700 ms old, a
    // playing song is at 64, a paused one still at 61.
    return positionSeconds(state == PlayState::Playing, elapsed, total,
        std::chrono::duration_cast<std::chrono::milliseconds>(now - readAt));
}

std::optional<PlayerStatus> readPlayerStatus(mpd_connection *c)
{
    // The true asks MPD to close each command's answer separately; mpd_response_next() below
    // relies on that to step from the status to the song.
    if (!mpd_command_list_begin(c, true) || !mpd_send_status(c) || !mpd_send_current_song(c)
        || !mpd_command_list_end(c))
        return std::nullopt;
    mpd_status *st = mpd_recv_status(c);
    if (!st)
        return std::nullopt;
    PlayerStatus s;
    // Taken as soon as the status is in, before the song is received, so that it fits the elapsed
    // time.
    s.readAt = PlayerStatus::Clock::now();
    s.state = stateOf(st);
    s.song = mpd_status_get_song_pos(st);
    s.queueLength = static_cast<int>(mpd_status_get_queue_length(st));
    s.queueVersion = mpd_status_get_queue_version(st);
    s.elapsed = std::chrono::milliseconds(mpd_status_get_elapsed_ms(st));
    s.total = static_cast<int>(mpd_status_get_total_time(st));
    s.volume = mpd_status_get_volume(st);
    s.oneshot = mpd_status_get_single_state(st) == MPD_SINGLE_ONESHOT;
    mpd_status_free(st);
    if (!mpd_response_next(c))
        return std::nullopt;
    // No song is not an error: the uri then stays empty. If receiving failed instead,
    // mpd_response_finish() below reports it.
    if (mpd_song *song = mpd_recv_song(c)) {
        s.current.uri = mpd_song_get_uri(song);
        s.current.seconds = static_cast<int>(mpd_song_get_duration(song));
        mpd_song_free(song);
    }
    // Reads the list's answer to its end; the connection can't take another command, such as idle,
    // before that.
    if (!mpd_response_finish(c))
        return std::nullopt;
    return s;
}

} // namespace keystrel::musicserver
