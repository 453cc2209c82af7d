// The music server's commands and the readers of their answers.
#include "protocol/music_commands.h"

#include "common/text_rules.h"
#include "protocol/command_text.h"

#include <cmath>
#include <limits>
#include <vector>

namespace keystrel::protocol::music {

// Writes the music commands that carry a number, recognises the commands a server receives, and
// reads replies into checked values. parseMusicCommand finds the query by table. The numeric
// readers get a double from parseNumber and check its range before narrowing it to an integer, and
// parseStatusReply combines secondsFromReply with ParseStatus. No state is kept between calls:
// what the caller already knows comes in as songCount or unchanged.
std::string playSongCommand(long long song, std::string_view tail)
{
    return std::string(kPlaySongPrefix) + std::to_string(song) + std::string(tail);
}

std::string playerSetVolumeCommand(int level)
{
    return std::string(kPlayerSetVolumePrefix) + std::to_string(level);
}

std::string serverSetVolumeCommand(int level)
{
    return std::string(kServerSetVolumePrefix) + std::to_string(level);
}

std::optional<MusicCommand> parseMusicCommand(std::string_view command)
{
    // A row of either table below: command is the full text in kWhole, but only its beginning in
    // kNumbered.
    struct Whole
    {
        std::string_view command;
        MusicQuery query;
    };
    static constexpr Whole kWhole[] = {
        {kPlaylistLength, MusicQuery::PlaylistLength},
        {kPlaylistFiles, MusicQuery::PlaylistFiles},
        {kPlaylistTitles, MusicQuery::PlaylistTitles},
        {kCurrentNumber, MusicQuery::CurrentNumber},
        {kCurrentStatus, MusicQuery::CurrentStatus},
        {kCurrentLength, MusicQuery::CurrentLength},
        {kCurrentPosition, MusicQuery::CurrentPosition},
        {kCurrentFile, MusicQuery::CurrentFile},
        {kCurrentTitle, MusicQuery::CurrentTitle},
        {kPlay, MusicQuery::Play},
        {kPause, MusicQuery::Pause},
        {kStop, MusicQuery::Stop},
        {kStopAfter, MusicQuery::StopAfter},
        {kPrevious, MusicQuery::Previous},
        {kNext, MusicQuery::Next},
        {kPlugin, MusicQuery::Plugin},
        {kPlayerGetVolume, MusicQuery::PlayerGetVolume},
        {kServerGetVolume, MusicQuery::ServerGetVolume},
    };
    static constexpr Whole kNumbered[] = {
        {kPlaySongPrefix, MusicQuery::PlaySong},
        {kPlayerSetVolumePrefix, MusicQuery::PlayerSetVolume},
        {kServerSetVolumePrefix, MusicQuery::ServerSetVolume},
    };
    // Exact matches go first, so a full command wins even if it also begins with one of the
    // numbered prefixes.
    for (const Whole &w : kWhole)
        if (command == w.command)
            return MusicCommand{w.query, std::nullopt};
    // A tail that is not a whole number still gives the query, with an empty number, so the caller
    // can tell a bad argument from an unknown command.
    for (const Whole &n : kNumbered)
        if (command.starts_with(n.command))
            return MusicCommand{n.query, parseWhole(command.substr(n.command.size()))};
    return std::nullopt;
}

bool isMusicCommand(std::string_view command)
{
    // Looks at the prefix alone, so true does not promise that parseMusicCommand knows the
    // command.
    return command.starts_with(kPlayerPrefix) || command.starts_with(kServerPrefix);
}

bool isPlaylistList(std::string_view command)
{
    return command == kPlaylistFiles || command == kPlaylistTitles;
}

int playlistLength(std::string_view reply)
{
    std::optional<double> v = parseNumber(reply);
    if (!v || *v < 0)
        return 0;
    long long n = roundHalfEven(*v);
    // Compared as long long before the cast, so a reply of 3000000000 gives the largest int
    // instead of wrapping.
    return n > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(n);
}

std::optional<std::size_t> songNumberFromReply(std::string_view reply, std::size_t songCount)
{
    std::optional<double> v = parseNumber(reply);
    // Song numbers count from 0 here: with 10 songs "9" is taken, while "10", "-1" and "2.5" are
    // not, and an empty list accepts nothing. The floor test also stops a NaN, which passes both
    // comparisons before it.
    if (!v || *v < 0 || *v >= static_cast<double>(songCount) || std::floor(*v) != *v)
        return std::nullopt;
    return static_cast<std::size_t>(*v);
}

std::string_view statusWord(PlayState state)
{
    switch (state) {
    case PlayState::Playing:
        return kPlayingWord;
    case PlayState::Paused:
        return kPausedWord;
    // Leaves the switch so that Stopped and a value outside the enum share the return below.
    case PlayState::Stopped:
        break;
    }
    return kStoppedWord;
}

PlayState ParseStatus(std::string_view word, PlayState unchanged)
{
    word = trimBlanks(word, kLineBlanks);
    if (word == kPlayingWord)
        return PlayState::Playing;
    if (word == kPausedWord)
        return PlayState::Paused;
    if (word == kStoppedWord)
        return PlayState::Stopped;
    // An unknown word keeps the state the caller passed in, so an odd reply does not look like a
    // stop.
    return unchanged;
}

std::optional<int> secondsFromReply(std::string_view reply)
{
    const std::optional<double> v = parseNumber(reply);
    // The bounds are tested before the cast because converting a double that does not fit an int
    // is undefined. Negative whole numbers within int are let through.
    if (!v || std::floor(*v) != *v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*v);
}

std::optional<StatusReply> parseStatusReply(std::string_view reply, PlayState unchanged)
{
    std::vector<std::string_view> parts;
    // "7<BR>word<BR>240" gives three parts: song 7, the state word, length 240. Unlike splitList,
    // a separator at the end adds an empty fourth part, and the reply is refused.
    for (std::size_t start = 0;;) {
        const std::size_t at = reply.find(kListSeparator, start);
        parts.push_back(reply.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            break;
        // Stops a long reply early: a separator after the fourth part already rules out the three
        // that are wanted, so the rest is not collected.
        if (parts.size() > 3)
            return std::nullopt;
        start = at + kListSeparator.size();
    }
    if (parts.size() != 3)
        return std::nullopt;
    const std::optional<int> song = secondsFromReply(parts[0]);
    const std::optional<int> length = secondsFromReply(parts[2]);
    if (!song || !length)
        return std::nullopt;
    // Only the numbers can reject a reply; an unknown state word falls back to unchanged, and the
    // song and length still count.
    return StatusReply{*song, ParseStatus(parts[1], unchanged), *length};
}

} // namespace keystrel::protocol::music
