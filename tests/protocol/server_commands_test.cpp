// The music and house servers' command vocabulary: the spellings the
// builders make, how a server reads a command, and the panel's readers of
// the answers.
#include "protocol/house_commands.h"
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
using music::StatusReply;

// Builds the expected result for the tables of parsed commands. Leaving out the number means the
// parser must recognise the command but report no number, which is not the same as refusing it:
// read(MusicQuery::PlaySong) is a play command with an empty number, while std::nullopt in a table
// is text that is no command.
MusicCommand read(MusicQuery query, std::optional<long long> number = std::nullopt)
{
    return MusicCommand{query, number};
}

} // namespace

// Takes the builders' output round the whole loop: the text must equal the spelling written out by
// hand, and parsing it must give back the query and number it was built from. Without the literal
// spelling, a builder and parser that changed together would still agree with each other.
TEST(MusicCommands, BuildersSpellWhatTheServersRead)
{
    const struct
    {
        std::string built, wire;
        MusicQuery query;
        long long number;
    } cases[] = {
        {music::playSongCommand(12), "winamp:play:playlist:12", MusicQuery::PlaySong, 12},
        {music::playSongCommand(1), "winamp:play:playlist:1", MusicQuery::PlaySong, 1},
        {music::playerSetVolumeCommand(255), "winamp:setvolume:255", MusicQuery::PlayerSetVolume, 255},
        {music::playerSetVolumeCommand(0), "winamp:setvolume:0", MusicQuery::PlayerSetVolume, 0},
        {music::serverSetVolumeCommand(40), "cmd:setvolume:40", MusicQuery::ServerSetVolume, 40},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.built, c.wire);
        // playSongCommand(12) gives "winamp:play:playlist:12", which must read as PlaySong with
        // 12. The parser returns an optional, and an empty one is unequal to a command, so a
        // refusal fails here as well.
        EXPECT_EQ(music::parseMusicCommand(c.built), read(c.query, c.number)) << c.built;
    }
    // A song and what goes on the same request.
    EXPECT_EQ(music::playSongCommand(3, "~winamp:current:num"), "winamp:play:playlist:3~winamp:current:num");
}

// The parser keeps three outcomes apart: "winamp:setvolume:300" is a command with the number 300,
// "cmd:setvolume:loud" is a command without a number, and "winamp:setvolume" without its last
// colon is no command. Values such as 300 and -4 come through unchanged, so whoever acts on the
// command has to check the range.
TEST(MusicCommands, ServersReadEachCommandWhole)
{
    const std::pair<std::string, std::optional<MusicCommand>> cases[] = {
        {"winamp:playlist:length", read(MusicQuery::PlaylistLength)},
        {"winamp:playlist:file:all", read(MusicQuery::PlaylistFiles)},
        {"winamp:playlist:title:all", read(MusicQuery::PlaylistTitles)},
        {"winamp:current:num", read(MusicQuery::CurrentNumber)},
        {"winamp:current:status", read(MusicQuery::CurrentStatus)},
        {"winamp:current:length", read(MusicQuery::CurrentLength)},
        {"winamp:current:position", read(MusicQuery::CurrentPosition)},
        {"winamp:current:file", read(MusicQuery::CurrentFile)},
        {"winamp:current:title", read(MusicQuery::CurrentTitle)},
        {"winamp:play", read(MusicQuery::Play)},
        {"winamp:pause", read(MusicQuery::Pause)},
        {"winamp:stop", read(MusicQuery::Stop)},
        {"winamp:stop:after", read(MusicQuery::StopAfter)},
        {"winamp:previous", read(MusicQuery::Previous)},
        {"winamp:next", read(MusicQuery::Next)},
        {"winamp:plugin", read(MusicQuery::Plugin)},
        {"winamp:getvolume", read(MusicQuery::PlayerGetVolume)},
        {"cmd:getvolume", read(MusicQuery::ServerGetVolume)},
        // The prefixed ones: a number that is not whole is no number, and
        // bounds are the player's.
        {"winamp:play:playlist:7", read(MusicQuery::PlaySong, 7)},
        {"winamp:play:playlist:0", read(MusicQuery::PlaySong, 0)},
        {"winamp:play:playlist:", read(MusicQuery::PlaySong)},
        {"winamp:play:playlist:2.5", read(MusicQuery::PlaySong)},
        {"winamp:setvolume:300", read(MusicQuery::PlayerSetVolume, 300)},
        {"winamp:setvolume:-4", read(MusicQuery::PlayerSetVolume, -4)},
        {"cmd:setvolume:+40", read(MusicQuery::ServerSetVolume, 40)},
        {"cmd:setvolume:loud", read(MusicQuery::ServerSetVolume)},
        // Anything else is no music command: matched whole, case and all.
        {"winamp:play ", std::nullopt},
        {"winamp:playx", std::nullopt},
        {"Winamp:play", std::nullopt},
        {"winamp:", std::nullopt},
        {"cmd:", std::nullopt},
        {"winamp:setvolume", std::nullopt},
        {"winamp:current:num~winamp:current:status", std::nullopt}, // joined ones are split first
        {"keystrel:features", std::nullopt},
        {"keystrel:seek:5", std::nullopt},
        {"stA1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[command, expected] : cases) {
        EXPECT_EQ(music::parseMusicCommand(command), expected) << command;
        // Whatever a server reads as one is sent as a music command.
        if (expected) {
            // This is asked in one direction. The reverse does not follow, because isMusicCommand
            // looks at less than the full spelling: the next test has it accept "cmd:anything".
            EXPECT_TRUE(music::isMusicCommand(command)) << command;
        }
    }
}

// isMusicCommand accepts an unknown word after "cmd:" and a joined request, while isPlaylistList
// wants one of the two list requests on its own. With "~winamp:current:num" joined on,
// "winamp:playlist:file:all" still goes to the music server but no longer counts as a list.
TEST(MusicCommands, KnowsTheLongListsAndTheMusicServersCommands)
{
    const struct
    {
        const char *command;
        bool music, list;
    } cases[] = {
        {"winamp:playlist:file:all", true, true}, {"winamp:playlist:title:all", true, true},
        {"winamp:playlist:length", true, false},  {"winamp:playlist:file:all~winamp:current:num", true, false},
        {"cmd:getvolume", true, false},           {"cmd:anything", true, false},
        {"keystrel:features", false, false},      {"stA1", false, false},
        {"device:count", false, false},           {"", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(music::isMusicCommand(c.command), c.music) << c.command;
        EXPECT_EQ(music::isPlaylistList(c.command), c.list) << c.command;
    }
}

// statusWord and ParseStatus must undo each other for the three states. ParseStatus also takes the
// state known before, which is its answer when the word tells it nothing.
TEST(MusicCommands, StatusWordsAreReadAsTheyAreWritten)
{
    const std::pair<PlayState, const char *> words[] = {
        {PlayState::Playing, "PLAYING"}, {PlayState::Paused, "PAUSED"}, {PlayState::Stopped, "STOPPED"}};
    for (const auto &[state, word] : words) {
        EXPECT_EQ(music::statusWord(state), word);
        // Trying the three earlier states in turn shows that a known word wins over what came
        // before; a parser that just handed back the earlier state fails in two of the three
        // rounds.
        for (const PlayState before : {PlayState::Playing, PlayState::Paused, PlayState::Stopped})
            EXPECT_EQ(music::ParseStatus(music::statusWord(state), before), state) << word;
    }
    // " PAUSED\r\n" after Playing gives Paused, so white space around the word is dropped.
    // "playing" after Stopped stays Stopped, so case counts, and an unknown or empty word keeps
    // the earlier state instead of being taken for a stop.
    const struct
    {
        const char *word;
        PlayState before, after;
    } read[] = {
        {" PAUSED\r\n", PlayState::Playing, PlayState::Paused},
        {"playing", PlayState::Stopped, PlayState::Stopped},
        {"BUFFERING", PlayState::Paused, PlayState::Paused},
        {"", PlayState::Playing, PlayState::Playing},
    };
    for (const auto &r : read)
        EXPECT_EQ(music::ParseStatus(r.word, r.before), r.after) << r.word;
}

// A status reply is exactly three fields split at <BR>: song, state word and length. Two fields or
// four give no reply at all, and neither does a song or length that is not a whole number. An
// unknown state word is treated more mildly: the numbers are kept and the state falls back to the
// one passed in.
TEST(MusicReplies, StatusReplies)
{
    using music::parseStatusReply;
    struct Case
    {
        std::string reply;
        bool parsed;
        int song;
        // In rows that must not parse, the song, state and length are fillers and are not
        // compared.
        PlayState state;
        int length;
    } const cases[] = {
        {"12<BR>PLAYING<BR>245", true, 12, PlayState::Playing, 245},
        {"0<BR>PAUSED<BR>10", true, 0, PlayState::Paused, 10},
        {"3<BR>STOPPED<BR>0", true, 3, PlayState::Stopped, 0},
        {"3<BR>BUFFERING<BR>100", true, 3, PlayState::Paused, 100}, // the state before stays
        {"12<BR>PLAYING", false, 0, {}, 0},
        {"1<BR>PLAYING<BR>2<BR>3", false, 0, {}, 0},
        {"x<BR>PLAYING<BR>10", false, 0, {}, 0},
        {"3<BR>PLAYING<BR>abc", false, 0, {}, 0},
        {"3.5<BR>PLAYING<BR>10", false, 0, {}, 0},
        {"", false, 0, {}, 0},
    };
    for (const Case &c : cases) {
        // Paused is passed as the earlier state for the whole table, which is why the BUFFERING
        // row expects Paused.
        const std::optional<StatusReply> r = parseStatusReply(c.reply, PlayState::Paused);
        // A mismatch ends the test here, so the comparisons below run just where parser and table
        // agree that there is a reply.
        ASSERT_EQ(r.has_value(), c.parsed) << c.reply;
        if (r) {
            EXPECT_EQ(r->song, c.song) << c.reply;
            EXPECT_EQ(r->state, c.state) << c.reply;
            EXPECT_EQ(r->length, c.length) << c.reply;
        }
    }
}

// The limits are those of int: 2147483647 is kept, and 2147483648, one more, gives nothing instead
// of wrapping round to a negative number. A minus sign is accepted, so a caller can be handed -3
// and must allow for it.
TEST(MusicReplies, SecondsOnlyFromWholeNumbersWithinAnInt)
{
    const std::pair<std::string, std::optional<int>> cases[] = {
        {"245", 245},
        {"0", 0},
        {"-3", -3},
        {"2147483647", INT_MAX},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"2.5", std::nullopt},
        {"1e300", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[reply, seconds] : cases)
        EXPECT_EQ(music::secondsFromReply(reply), seconds) << reply;
}

// Unlike secondsFromReply, playlistLength cannot say that a reply was unreadable: 0 stands for
// "abc" and "" just as it does for an empty list. A fraction is cut, so "2.5" counts as 2, but "7
// songs" is 0 because trailing text spoils the number. "-2" becomes 0, so a caller gets no
// negative length from it.
TEST(MusicReplies, PlaylistLengthCountsOnlyNumbers)
{
    using music::playlistLength;
    const std::pair<std::string, int> cases[] = {
        {"3", 3}, {" 12 ", 12}, {"2.5", 2}, {"abc", 0}, {"", 0}, {"-2", 0}, {"7 songs", 0},
    };
    for (const auto &[reply, length] : cases)
        EXPECT_EQ(playlistLength(reply), length) << reply;
}

// Song numbers count from 0, so with 5 songs the range is 0 to 4 and "5" is already past the end.
// Unreadable and out-of-range replies both give nothing, which lets the result serve as an index
// into a list of the length passed in.
TEST(MusicReplies, CurrentSongOnlyWithinTheList)
{
    using music::songNumberFromReply;
    const std::pair<std::string, std::optional<std::size_t>> cases[] = {
        {"0", 0},
        {" 4 ", 4},
        {"5", std::nullopt},
        {"-1", std::nullopt},
        {"2.5", std::nullopt},
        {"1e300", std::nullopt},
        {"none", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[reply, song] : cases)
        EXPECT_EQ(songNumberFromReply(reply, 5), song) << reply;
    // In an empty list even 0 names no song; accepting it would point at an entry that is not
    // there.
    EXPECT_EQ(songNumberFromReply("0", 0), std::nullopt);
}

// A parsed house command carries the text after its prefix as the argument, and also a number when
// that text is a whole one. "device:name:3" gives the argument "3" and the number 3, while "stA1o"
// gives the argument "A1o" and no number.
TEST(HouseCommands, BuildersSpellWhatTheServersRead)
{
    using house::DeviceField;
    using house::HouseQuery;
    const struct
    {
        std::string built, wire;
        HouseQuery query;
        std::string argument;
        std::optional<long long> number;
    } cases[] = {
        {house::stateCommand("A1o"), "stA1o", HouseQuery::State, "A1o", std::nullopt},
        {house::eventCommand("Good Night"), "evGood Night", HouseQuery::Event, "Good Night", std::nullopt},
        {house::deviceFieldCommand(DeviceField::Name, 3), "device:name:3", HouseQuery::DeviceName, "3", 3},
        {house::deviceFieldCommand(DeviceField::Code, 1), "device:code:1", HouseQuery::DeviceCode, "1", 1},
        {house::deviceFieldCommand(DeviceField::Location, 10000), "device:location:10000", HouseQuery::DeviceLocation,
         "10000", 10000},
        {house::eventNameCommand(2), "et:name:2", HouseQuery::EventName, "2", 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.built, c.wire);
        const auto read = house::parseHouseCommand(c.built);
        // The lines below dereference the result, so a refused command has to end the test here.
        ASSERT_TRUE(read) << c.built;
        EXPECT_EQ(read->query, c.query) << c.built;
        EXPECT_EQ(read->argument, c.argument) << c.built;
        EXPECT_EQ(read->number, c.number) << c.built;
    }
    // A device's own commands: a server finds them among its devices, not
    // among these.
    for (const auto &[on, wire] : {std::pair{true, "exA1on"}, {false, "exA1off"}}) {
        // The switch command wraps the device code: "ex", then the code, then "on" or "off", so
        // "A1" with true gives "exA1on".
        EXPECT_EQ(house::deviceSwitchCommand("A1", on), wire);
        EXPECT_EQ(house::parseHouseCommand(wire), std::nullopt) << wire;
    }
}

// The argument is kept exactly as sent, spaces and sign included: "et:name:+2" has the argument
// "+2" and the number 2. A missing or unreadable number does not refuse the command, and -1 is
// passed on as it is, since HouseCommand::entry is what compares a number with the length of a
// list.
TEST(HouseCommands, ServersReadTheClassicCommands)
{
    using house::HouseQuery;
    const struct
    {
        const char *command;
        // An empty query marks text that must be refused; the argument and number in such a row
        // are fillers.
        std::optional<HouseQuery> query;
        const char *argument;
        std::optional<long long> number;
    } cases[] = {
        {"device:count", HouseQuery::DeviceCount, "", std::nullopt},
        {"et:count", HouseQuery::EventCount, "", std::nullopt},
        {"device:name:x", HouseQuery::DeviceName, "x", std::nullopt},
        {"device:code:", HouseQuery::DeviceCode, "", std::nullopt},
        {"device:location:-1", HouseQuery::DeviceLocation, "-1", -1},
        {"et:name:+2", HouseQuery::EventName, "+2", 2},
        {"et:name:1.0", HouseQuery::EventName, "1.0", std::nullopt},
        // "st" and "ev" are prefixes: whatever follows is the code or name.
        {"st", HouseQuery::State, "", std::nullopt},
        {"stdevice:count", HouseQuery::State, "device:count", std::nullopt},
        {"st A1 ", HouseQuery::State, " A1 ", std::nullopt},
        {"ev", HouseQuery::Event, "", std::nullopt},
        {"evet:count", HouseQuery::Event, "et:count", std::nullopt},
        // The counts are matched whole; the rest are no classic command.
        {"device:count ", std::nullopt, "", std::nullopt},
        {"device:counts", std::nullopt, "", std::nullopt},
        {"et:count~et:count", std::nullopt, "", std::nullopt},
        {"device:", std::nullopt, "", std::nullopt},
        {"et:", std::nullopt, "", std::nullopt},
        {"St", std::nullopt, "", std::nullopt},
        {"EVNight", std::nullopt, "", std::nullopt},
        {"keystrel:level:A1", std::nullopt, "", std::nullopt},
        {"keystrel:features", std::nullopt, "", std::nullopt},
        {"winamp:play", std::nullopt, "", std::nullopt},
        {"", std::nullopt, "", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto read = house::parseHouseCommand(c.command);
        // This must come before *c.query is used: it proves that the result and the expected query
        // are both there or both absent, and the skip below then leaves out the rows where both
        // are absent.
        ASSERT_EQ(read.has_value(), c.query.has_value()) << c.command;
        if (!read)
            continue;
        EXPECT_EQ(read->query, *c.query) << c.command;
        EXPECT_EQ(read->argument, c.argument) << c.command;
        EXPECT_EQ(read->number, c.number) << c.command;
    }
}

// entry turns the one-based number of a command into a zero-based index, or nothing outside 1 to
// count: 3 of 3 is index 2, 4 of 3 is nothing, and 1 of 0 is nothing. LLONG_MIN is in the table
// because subtracting 1 before the range check would overflow, which is undefined for signed
// numbers.
TEST(HouseCommands, ListNumbersNameEntriesFromOne)
{
    const struct
    {
        std::optional<long long> number;
        std::size_t count;
        std::optional<std::size_t> entry;
    } cases[] = {
        {1, 3, 0},
        {3, 3, 2},
        {4, 3, std::nullopt},
        {0, 3, std::nullopt},
        {-1, 3, std::nullopt},
        {1, 0, std::nullopt},
        {std::nullopt, 3, std::nullopt},
        {LLONG_MAX, 3, std::nullopt},
        {LLONG_MIN, 3, std::nullopt},
    };
    for (const auto &c : cases) {
        // The argument stays empty, so entry has to work from the number alone.
        const house::HouseCommand command{house::HouseQuery::DeviceName, {}, c.number};
        // The value_or(0) serves the failure message: a row without a number prints as 0, like the
        // row whose number really is 0.
        EXPECT_EQ(command.entry(c.count), c.entry) << c.number.value_or(0) << " of " << c.count;
    }
}

// countOf answers from 0 to 10000, whatever the text. "10001" becomes 10000, and so does "1e300",
// which lies far beyond an int, while words and negative numbers become 0. A loop bounded by the
// result therefore stays short even after a nonsense reply.
TEST(HouseReplies, CountsAreCappedNotLoopedOver)
{
    using house::countOf;
    // Counts from the house: a wrong answer is capped, not looped over.
    for (auto [answer, count] : std::initializer_list<std::pair<const char *, int>>{{"12", 12},
                                                                                    {"none", 0},
                                                                                    {"-3", 0},
                                                                                    {"10000", 10000},
                                                                                    {"10001", 10000},
                                                                                    {"2147483647", 10000},
                                                                                    {"1e300", 10000}})
        EXPECT_EQ(countOf(answer), count) << answer;
}
