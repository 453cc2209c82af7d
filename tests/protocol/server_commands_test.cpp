// The music and house servers' command vocabulary: the spellings the
// builders make, how a server reads a command, and the panel's readers of
// the answers.
#include "protocol/music_commands.h"

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

using namespace keystrel::protocol;

namespace {

using music::MusicCommand;
using music::MusicQuery;
using music::PlayState;

MusicCommand read(MusicQuery query, std::optional<long long> number = std::nullopt)
{
    return MusicCommand { query, number };
}

} // namespace

TEST(MusicCommands, BuildersSpellWhatTheServersRead)
{
    const struct
    {
        std::string built, wire;
        MusicQuery query;
        long long number;
    } cases[] = {
        { music::playSongCommand(12), "winamp:play:playlist:12", MusicQuery::PlaySong, 12 },
        { music::playSongCommand(1), "winamp:play:playlist:1", MusicQuery::PlaySong, 1 },
        { music::playerSetVolumeCommand(255), "winamp:setvolume:255", MusicQuery::PlayerSetVolume, 255 },
        { music::playerSetVolumeCommand(0), "winamp:setvolume:0", MusicQuery::PlayerSetVolume, 0 },
        { music::serverSetVolumeCommand(40), "cmd:setvolume:40", MusicQuery::ServerSetVolume, 40 },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.built, c.wire);
        EXPECT_EQ(music::parseMusicCommand(c.built), read(c.query, c.number)) << c.built;
    }
    // A song and what goes on the same request.
    EXPECT_EQ(music::playSongCommand(3, "~winamp:current:num"), "winamp:play:playlist:3~winamp:current:num");
}

TEST(MusicCommands, ServersReadEachCommandWhole)
{
    const std::pair<std::string, std::optional<MusicCommand>> cases[] = {
        { "winamp:playlist:length", read(MusicQuery::PlaylistLength) },
        { "winamp:playlist:file:all", read(MusicQuery::PlaylistFiles) },
        { "winamp:playlist:title:all", read(MusicQuery::PlaylistTitles) },
        { "winamp:current:num", read(MusicQuery::CurrentNumber) },
        { "winamp:current:status", read(MusicQuery::CurrentStatus) },
        { "winamp:current:length", read(MusicQuery::CurrentLength) },
        { "winamp:current:position", read(MusicQuery::CurrentPosition) },
        { "winamp:current:file", read(MusicQuery::CurrentFile) },
        { "winamp:current:title", read(MusicQuery::CurrentTitle) },
        { "winamp:play", read(MusicQuery::Play) },
        { "winamp:pause", read(MusicQuery::Pause) },
        { "winamp:stop", read(MusicQuery::Stop) },
        { "winamp:stop:after", read(MusicQuery::StopAfter) },
        { "winamp:previous", read(MusicQuery::Previous) },
        { "winamp:next", read(MusicQuery::Next) },
        { "winamp:plugin", read(MusicQuery::Plugin) },
        { "winamp:getvolume", read(MusicQuery::PlayerGetVolume) },
        { "cmd:getvolume", read(MusicQuery::ServerGetVolume) },
        // The prefixed ones: a number that is not whole is no number, and
        // bounds are the player's.
        { "winamp:play:playlist:7", read(MusicQuery::PlaySong, 7) },
        { "winamp:play:playlist:0", read(MusicQuery::PlaySong, 0) },
        { "winamp:play:playlist:", read(MusicQuery::PlaySong) },
        { "winamp:play:playlist:2.5", read(MusicQuery::PlaySong) },
        { "winamp:setvolume:300", read(MusicQuery::PlayerSetVolume, 300) },
        { "winamp:setvolume:-4", read(MusicQuery::PlayerSetVolume, -4) },
        { "cmd:setvolume:+40", read(MusicQuery::ServerSetVolume, 40) },
        { "cmd:setvolume:loud", read(MusicQuery::ServerSetVolume) },
        // Anything else is no music command: matched whole, case and all.
        { "winamp:play ", std::nullopt },
        { "winamp:playx", std::nullopt },
        { "Winamp:play", std::nullopt },
        { "winamp:", std::nullopt },
        { "cmd:", std::nullopt },
        { "winamp:setvolume", std::nullopt },
        { "winamp:current:num~winamp:current:status", std::nullopt }, // joined ones are split first
        { "keystrel:features", std::nullopt },
        { "keystrel:seek:5", std::nullopt },
        { "stA1", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto &[command, expected] : cases) {
        EXPECT_EQ(music::parseMusicCommand(command), expected) << command;
        // Whatever a server reads as one is sent as a music command.
        if (expected) {
            EXPECT_TRUE(music::isMusicCommand(command)) << command;
        }
    }
}

TEST(MusicCommands, KnowsTheLongListsAndTheMusicServersCommands)
{
    const struct
    {
        const char *command;
        bool music, list;
    } cases[] = {
        { "winamp:playlist:file:all", true, true },
        { "winamp:playlist:title:all", true, true },
        { "winamp:playlist:length", true, false },
        { "winamp:playlist:file:all~winamp:current:num", true, false },
        { "cmd:getvolume", true, false },
        { "cmd:anything", true, false },
        { "keystrel:features", false, false },
        { "stA1", false, false },
        { "device:count", false, false },
        { "", false, false },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(music::isMusicCommand(c.command), c.music) << c.command;
        EXPECT_EQ(music::isPlaylistList(c.command), c.list) << c.command;
    }
}

TEST(MusicCommands, StatusWordsAreReadAsTheyAreWritten)
{
    const std::pair<PlayState, const char *> words[] = { { PlayState::Playing, "PLAYING" },
        { PlayState::Paused, "PAUSED" }, { PlayState::Stopped, "STOPPED" } };
    for (const auto &[state, word] : words) {
        EXPECT_EQ(music::statusWord(state), word);
        for (const PlayState before : { PlayState::Playing, PlayState::Paused, PlayState::Stopped })
            EXPECT_EQ(music::ParseStatus(music::statusWord(state), before), state) << word;
    }
    const struct
    {
        const char *word;
        PlayState before, after;
    } read[] = {
        { " PAUSED\r\n", PlayState::Playing, PlayState::Paused },
        { "playing", PlayState::Stopped, PlayState::Stopped },
        { "BUFFERING", PlayState::Paused, PlayState::Paused },
        { "", PlayState::Playing, PlayState::Playing },
    };
    for (const auto &r : read)
        EXPECT_EQ(music::ParseStatus(r.word, r.before), r.after) << r.word;
}
