// The music server's classic commands, written once for every program that
// speaks them: the panel asks with them, the simulator and the music server
// answer them. Also the readers of the answers the panel takes apart.
// Answers are bytes as the server sends them; decoding for the screen is the
// view's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace keystrel::protocol::music {

// The playlist: its length, and every entry's file or title as one "<BR>"
// list (the two long replies).
inline constexpr std::string_view kPlaylistLength = "winamp:playlist:length";
inline constexpr std::string_view kPlaylistFiles = "winamp:playlist:file:all";
inline constexpr std::string_view kPlaylistTitles = "winamp:playlist:title:all";
// The current song: its number from 0, "PLAYING"/"PAUSED"/"STOPPED", its
// length and position in seconds, its file and title.
inline constexpr std::string_view kCurrentNumber = "winamp:current:num";
inline constexpr std::string_view kCurrentStatus = "winamp:current:status";
inline constexpr std::string_view kCurrentLength = "winamp:current:length";
inline constexpr std::string_view kCurrentPosition = "winamp:current:position";
inline constexpr std::string_view kCurrentFile = "winamp:current:file";
inline constexpr std::string_view kCurrentTitle = "winamp:current:title";
// The poll's one request: number, status and length joined.
inline constexpr std::string_view kStatusPoll = "winamp:current:num~winamp:current:status~winamp:current:length";
// Transport.
inline constexpr std::string_view kPlay = "winamp:play";
inline constexpr std::string_view kPause = "winamp:pause";
inline constexpr std::string_view kStop = "winamp:stop";
inline constexpr std::string_view kStopAfter = "winamp:stop:after";
inline constexpr std::string_view kPrevious = "winamp:previous";
inline constexpr std::string_view kNext = "winamp:next";
// "winamp:play:playlist:N" plays song N, counted from 1.
inline constexpr std::string_view kPlaySongPrefix = "winamp:play:playlist:";
// The output plugin's name (asked once, for the debug log).
inline constexpr std::string_view kPlugin = "winamp:plugin";
// The two volume dialects: the player's 0..255 and the server's 0..100.
inline constexpr std::string_view kPlayerGetVolume = "winamp:getvolume";
inline constexpr std::string_view kPlayerSetVolumePrefix = "winamp:setvolume:";
inline constexpr std::string_view kServerGetVolume = "cmd:getvolume";
inline constexpr std::string_view kServerSetVolumePrefix = "cmd:setvolume:";
// Every music command starts with one of these.
inline constexpr std::string_view kPlayerPrefix = "winamp:";
inline constexpr std::string_view kServerPrefix = "cmd:";

// Song `song` counted from 1, in its one spelling, with what follows it on
// the same request (a joined "~" command, or nothing).
std::string playSongCommand(long long song, std::string_view tail = {});
std::string playerSetVolumeCommand(int level);
std::string serverSetVolumeCommand(int level);

// A music command as a server reads it.
enum class MusicQuery {
    PlaylistLength,
    PlaylistFiles,
    PlaylistTitles,
    CurrentNumber,
    CurrentStatus,
    CurrentLength,
    CurrentPosition,
    CurrentFile,
    CurrentTitle,
    Play,
    Pause,
    Stop,
    StopAfter,
    Previous,
    Next,
    PlaySong, // number: the song from 1
    Plugin,
    PlayerGetVolume,
    PlayerSetVolume, // number: the player's level
    ServerGetVolume,
    ServerSetVolume, // number: the server's level
};
struct MusicCommand
{
    MusicQuery query = MusicQuery::PlaylistLength;
    // The number of the three prefixed commands: nothing when it is not a
    // whole number (a server then leaves the player as it is).
    std::optional<long long> number;
    bool operator==(const MusicCommand &) const = default;
};
// Nothing for a command that is none of these (an extension's, or one no
// music server knows). Every other command is matched whole.
std::optional<MusicCommand> parseMusicCommand(std::string_view command);

// Whether a command is one of the music server's (a house server's commands
// share the channel's form but none of these prefixes).
bool isMusicCommand(std::string_view command);
// Whether it is one of the two playlist lists, the long replies.
bool isPlaylistList(std::string_view command);

// The reply to kPlaylistLength: a number, rounded halves to even; anything
// else, or a negative number, counts as 0.
int playlistLength(std::string_view reply);

// A reply naming a song (kCurrentNumber): a whole number from 0 below
// songCount, or nothing (then no line is selected).
std::optional<std::size_t> songNumberFromReply(std::string_view reply, std::size_t songCount);

enum class PlayState {
    Stopped = 0,
    Playing = 1,
    Paused = 3,
};

// The answers to kCurrentStatus.
inline constexpr std::string_view kPlayingWord = "PLAYING";
inline constexpr std::string_view kPausedWord = "PAUSED";
inline constexpr std::string_view kStoppedWord = "STOPPED";
std::string_view statusWord(PlayState state);

// kPlayingWord, kPausedWord, kStoppedWord (blanks around them aside); any
// other word keeps `unchanged`.
PlayState ParseStatus(std::string_view word, PlayState unchanged);

// The reply to kStatusPoll.
struct StatusReply
{
    int song = 0;
    PlayState state = PlayState::Stopped;
    int length = 0;
};
// Nothing unless the reply has exactly three parts whose first and last are
// whole numbers (the poll then ends its tick and changes nothing).
std::optional<StatusReply> parseStatusReply(std::string_view reply, PlayState unchanged);

// A whole number of seconds from a reply, or nothing.
std::optional<int> secondsFromReply(std::string_view reply);

} // namespace keystrel::protocol::music
