// Tests of the simulated house's command logic: the automation server, the
// music player on a fake clock, generated playlists and fault bookkeeping.
#include "faults.h"
#include "house.h"
#include "music_player.h"
#include "playlist.h"
#include "scenario_loader.h"

#include <gtest/gtest.h>
#include <set>

namespace keystrel::sim {
namespace {

using namespace std::chrono_literals;

// Builds the house the SimHouse tests start from. "A1" is the start of "A12" and the two begin in
// opposite states, so a lookup that mixed up the codes would give a wrong answer instead of
// passing by luck.
HouseScenario smallHouse()
{
    HouseScenario h;
    h.devices = {{"A1", "Hall", "", "off", {}, {}}, {"A12", "Porch", "", "on", {}, {}}, {"C", "Garage", "", "off", {}, {}}};
    h.onCommands["Scene"] = {"A1", "C"};
    h.offCommands["exA1on"] = {"A1"}; // a configured text wins over the default meaning
    // The second list holds the devices the event switches off: after "evAway", A12 is "off".
    h.events = {{"Away", {}, {"A12"}}};
    return h;
}

// A status query may carry a piece of the on/off suffix after the code: "stA1o" still finds A1 and
// "stCof" finds C. A13 must not fall back to A1, the lower-case "sta1" is a different code, and a
// bare "st" names no device; all three answer "unknown".
TEST(SimHouse, StatusQueriesMatchTheCodeThePanelDerives)
{
    House house(smallHouse());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"stA1", "off"}, {"stA12", "on"}, {"stA1o", "off"}, {"stA13", "unknown"},
        {"stCof", "off"}, {"sta1", "unknown"}, {"st", "unknown"},
    };
    for (const auto &[command, answer] : cases)
        EXPECT_EQ(house.answer(command, {}), answer) << command;
}

// The steps share one house, so each starts from the state the step before left, and their order
// matters.
TEST(SimHouse, CommandsAndEventsSwitchDevices)
{
    House house(smallHouse());
    EXPECT_EQ(house.answer("Scene", {}), "ok");
    EXPECT_EQ(house.stateOf("A1", {}), "on");
    EXPECT_EQ(house.stateOf("C", {}), "on");
    // A1 is on since "Scene", and the text that looks like its "on" command switches it off,
    // because smallHouse() lists it among the off commands.
    EXPECT_EQ(house.answer("exA1on", {}), "ok");
    EXPECT_EQ(house.stateOf("A1", {}), "off");
    // No configured text matches this one, so it takes the default meaning: "ex", the device code,
    // then "on" or "off".
    EXPECT_EQ(house.answer("exA12off", {}), "ok");
    EXPECT_EQ(house.stateOf("A12", {}), "off");
    // Puts A12 back on; without this the event below would find it off already and the check after
    // it would prove nothing.
    EXPECT_EQ(house.answer("exA12on", {}), "ok");
    EXPECT_EQ(house.answer("evAway", {}), "ok");
    EXPECT_EQ(house.stateOf("A12", {}), "off");
    EXPECT_EQ(house.answer("evNobody", {}), "none");
    // One event is configured, yet index 0 has no name: the count is 1 while position 0 is outside
    // the list.
    EXPECT_EQ(house.answer("et:count", {}), "1");
    EXPECT_EQ(house.answer("et:name:0", {}), "none");
    EXPECT_EQ(house.answer("device:location:1", {}), "none");
    EXPECT_EQ(house.answer("device:count", {}), "3");
}

TEST(SimHouse, DimmersAnswerTheLightExtensionsUnlessTheHouseHasNone)
{
    // Gives A1 a level and a colour temperature, A12 a level only, and leaves C a plain switch, so
    // the three kinds of capability answer can be told apart.
    HouseScenario h = smallHouse();
    h.devices[0].level = 60;
    h.devices[0].kelvin = 2700;
    h.devices[1].level = 30;
    // The cases run in order on one house. A1 starts off, so its stored 60 reads as 0; setting 45
    // also switches it on, and setting 0 switches it off again. Level 101 is refused, while 9000
    // kelvin is accepted and cut to the 6500 limit. A device lacking a feature answers "error" to
    // a set and "unknown" to a query.
    struct Case
    {
        std::string command, answer;
    } cases[] = {
        {"keystrel:features", "level<BR>colortemp"},
        {"keystrel:caps:A1o", "level<BR>colortemp:2200:6500"},
        {"keystrel:caps:A12", "level"},
        {"keystrel:caps:Cof", "none"},
        {"keystrel:level:A1o", "0"}, // off
        {"keystrel:level:A12", "30"},
        {"keystrel:setlevel:A1o:45", "ok"},
        {"stA1o", "on"},
        {"keystrel:level:A1o", "45"},
        {"keystrel:setcolortemp:A1o:9000", "ok"},
        {"keystrel:colortemp:A1o", "6500"}, // clamped to its range
        {"keystrel:setlevel:A1o:0", "ok"},
        {"stA1o", "off"},
        {"keystrel:setlevel:A1o:101", "error"},
        {"keystrel:setlevel:Cof:50", "error"},
        {"keystrel:setcolortemp:A12:3000", "error"},
        {"keystrel:level:Cof", "unknown"},
        {"keystrel:colortemp:A12", "unknown"},
    };
    House house(h);
    for (const auto &c : cases)
        EXPECT_EQ(house.answer(c.command, {}), c.answer) << c.command;

    // The same devices with the extensions off: the levels are still configured, but the keystrel
    // commands get the "none" of an unknown command.
    h.extensions = false;
    House classic(h);
    for (const char *command : {"keystrel:features", "keystrel:caps:A1o", "keystrel:setlevel:A1o:45"})
        EXPECT_EQ(classic.answer(command, {}), "none") << command;
    // A1 starts off in this fresh house, so "off" shows that the refused setlevel did not act
    // behind its "none".
    EXPECT_EQ(classic.stateOf("A1", {}), "off");
}

// At speed 10 a second of clock time is ten song seconds, so the songs of 30, 60 and 90 seconds
// last 3, 6 and 9 seconds on the test's clock. The timings in the tests below rest on these
// numbers.
MusicScenario threeSongs()
{
    MusicScenario m;
    m.name = "m";
    m.speed = 10;
    m.playlist = {{"C:\\M\\A\\X - One.mp3", "X - One", 30}, {"C:\\M\\B\\Y - Two.mp3", "Y - Two", 60},
                  {"C:\\M\\B\\Y - Three.mp3", "Y - Three", 90}};
    return m;
}

// The player on a clock the test moves.
class SimPlayerTest : public ::testing::Test
{
protected:
    // Several commands can be joined with "~"; their answers come back in the same order, joined
    // with "<BR>". All of them are answered for the same moment, m_now.
    std::string ask(const std::string &command) { return answerJoined(m_player, command, m_now); }
    // Only moves the test's time; nothing sleeps and the player is not told. It works out what
    // happened in between when the next ask() hands it the new time.
    void wait(Clock::duration d) { m_now += d; }

    // Must stay declared before m_player: members are initialised in declaration order, and the
    // player is built with this time.
    Clock::time_point m_now = Clock::time_point() + 1h;
    MusicPlayer m_player {threeSongs(), m_now};
};

// 1.5 s at speed 10 is position 15. The 10 s spent paused add nothing, and the second
// "winamp:pause" resumes, so one more second gives 25, still inside the 30-second first song.
// Songs are started by a number from 1 but reported from 0, hence "0" for song 1.
TEST_F(SimPlayerTest, PositionFollowsTheClockTimesTheSpeed)
{
    ask("winamp:play:playlist:1");
    wait(1500ms);
    EXPECT_EQ(ask("winamp:current:position"), "15");
    ask("winamp:pause");
    wait(10s);
    EXPECT_EQ(ask("winamp:current:position"), "15");
    ask("winamp:pause");
    wait(1s);
    EXPECT_EQ(ask("winamp:current:num~winamp:current:status~winamp:current:position"), "0<BR>PLAYING<BR>25");
}

TEST_F(SimPlayerTest, PlaysOnIntoTheNextSongAndStopsAfterTheLast)
{
    ask("winamp:play:playlist:1");
    wait(4s); // 40 song seconds: 10 into song 2
    EXPECT_EQ(ask("winamp:current:num~winamp:current:position"), "1<BR>10");
    // An hour is 36000 song seconds, far more than is left of the playlist, so a single query has
    // to carry the player over the end of song 2 and then of song 3. It stays on the last song,
    // index 2, at position 0.
    wait(1h);
    EXPECT_EQ(ask("winamp:current:num~winamp:current:status~winamp:current:position"), "2<BR>STOPPED<BR>0");
}

TEST_F(SimPlayerTest, StopAfterEndsTheCurrentSongOnce)
{
    ask("winamp:play:playlist:2~winamp:stop:after");
    // Song 2 lasts 6 s here, so this is 59 song seconds in, just before its end; the next 200 ms
    // take it to 61, just past.
    wait(5900ms);
    EXPECT_EQ(ask("winamp:current:status"), "PLAYING");
    wait(200ms);
    EXPECT_EQ(ask("winamp:current:num~winamp:current:status"), "1<BR>STOPPED");
    // Plays the same song again. The 7 s that follow are 70 song seconds, more than its whole 60,
    // so reaching index 2 shows that its end no longer stops the player.
    ask("winamp:play");
    wait(7s);
    EXPECT_EQ(ask("winamp:current:num~winamp:current:status"), "2<BR>PLAYING") << "the flag was used up";
}

TEST_F(SimPlayerTest, TransportCommands)
{
    // Each command is followed by a query that shows its effect, and the state carries over from
    // pair to pair. Stopping keeps the current song, which is why the length and title asked for
    // afterwards are still those of song 2.
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"winamp:pause", "ok"},        {"winamp:current:status", "STOPPED"}, // pausing a stopped player does nothing
        {"winamp:play", "ok"},         {"winamp:current:status", "PLAYING"},
        {"winamp:play:playlist:9", "ok"}, {"winamp:current:num", "0"},       // outside the playlist: ignored
        {"winamp:play:playlist:3", "ok"}, {"winamp:current:num", "2"},
        {"winamp:previous", "ok"},     {"winamp:current:num", "1"},
        {"winamp:stop", "ok"},         {"winamp:current:status", "STOPPED"},
        {"winamp:current:length", "60"}, {"winamp:plugin", "ok"},
        {"winamp:current:title", "Y - Two"}, {"winamp:bogus", "none"},
    };
    for (const auto &[command, answer] : steps)
        EXPECT_EQ(ask(command), answer) << command;
}

// A seek lands within the current song: past its end is its end; a second
// that is not whole from 0 is refused and moves nothing.
TEST_F(SimPlayerTest, SeekIsClampedToTheCurrentSong)
{
    EXPECT_EQ(ask("keystrel:seek:5"), "error") << "nothing plays";
    // Paused in the 60-second song 2, so that a position changes by seeking alone.
    ask("winamp:play:playlist:2~winamp:pause");
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"keystrel:seek:0", "0"},   {"keystrel:seek:42", "42"}, {"keystrel:seek:60", "60"},
        {"keystrel:seek:61", "60"}, {"keystrel:seek:9223372036854775807", "60"},
    };
    // The song number is asked along with the position because a seek to 60 or beyond must stay at
    // the end of song 2, not slip into song 3. The last value is the largest signed 64-bit number,
    // which has to be clamped without overflowing.
    for (const auto &[seek, position] : steps) {
        EXPECT_EQ(ask(seek), "ok") << seek;
        EXPECT_EQ(ask("winamp:current:num~winamp:current:position"), "1<BR>" + position) << seek;
    }
    // A known position away from both 0 and the end, so a refused seek that moved the player
    // anyway would show.
    ask("keystrel:seek:20");
    for (const char *bad : {"keystrel:seek:-1", "keystrel:seek:", "keystrel:seek:2.5", "keystrel:seek:x"}) {
        EXPECT_EQ(ask(bad), "error") << bad;
        EXPECT_EQ(ask("winamp:current:position"), "20") << bad;
    }
    // Resumes from the seek position: 20 plus one second at speed 10 is 30.
    ask("winamp:pause");
    wait(1s);
    EXPECT_EQ(ask("winamp:current:position"), "30") << "plays on from where it was moved to";
}

TEST(SimPlayer, CoversComeFromTheSongElseTheCycle)
{
    MusicScenario m = threeSongs();
    m.playlist.push_back({"C:\\M\\D.mp3", "D", 10});
    // Keys count songs from 1. Song 3 gets its own cover in place of the cycle's "b.png"; song 4
    // has an empty entry, which means no cover and also keeps the cycle from supplying "a.png".
    m.songCovers = {{3, "own.png"}, {4, ""}};
    // An empty name in the cycle leaves its song without a cover: here that is song 2.
    m.covers = {"a.png", "", "b.png"};
    m.pictures = {{"a.png", "A"}, {"b.png", "B"}, {"own.png", "O"}};
    const MusicPlayer p(m, Clock::now());
    EXPECT_TRUE(p.servesCovers());
    // Besides the four songs, the numbers just outside the playlist and a negative one must give a
    // null pointer.
    const std::vector<std::pair<int, const char *>> cases = {
        {1, "A"}, {2, nullptr}, {3, "O"}, {4, nullptr}, {0, nullptr}, {5, nullptr}, {-1, nullptr},
    };
    for (const auto &[song, bytes] : cases) {
        const std::string *cover = p.coverOf(song);
        if (bytes) {
            // ASSERT rather than EXPECT: it ends the test on a null pointer, which the next line
            // would dereference.
            ASSERT_NE(cover, nullptr) << song;
            EXPECT_EQ(*cover, bytes) << song;
        } else {
            EXPECT_EQ(cover, nullptr) << song;
        }
    }
}

TEST(SimPlayer, WithoutExtensionsAnswersAsAnyOtherServer)
{
    MusicScenario with = threeSongs();
    with.status = "PLAYING";
    with.covers = {"a.png"};
    with.pictures = {{"a.png", "A"}};
    // A copy, so the two players differ in the extensions switch alone and the cover configured
    // for both cannot explain a different answer.
    MusicScenario without = with;
    without.extensions = false;
    MusicPlayer on(with, Clock::now());
    MusicPlayer off(without, Clock::now());
    EXPECT_EQ(on.answer("keystrel:features", Clock::now()), "cover<BR>seek");
    EXPECT_EQ(off.answer("keystrel:features", Clock::now()), "none");
    EXPECT_EQ(off.answer("keystrel:seek:10", Clock::now()), "none");
    // The ordinary player commands still work without the extensions.
    EXPECT_EQ(off.answer("winamp:current:position", Clock::now()), "0");
    EXPECT_FALSE(off.servesCovers());
    EXPECT_EQ(off.coverOf(1), nullptr);
}

TEST(SimPlayer, VolumeDialectsAndDefaults)
{
    MusicScenario m = threeSongs();
    // The same volume reads differently in the two dialects: "winamp:" gives the raw 200, "cmd:"
    // gives 78, which agrees with 200 * 100 / 255 = 78.4 cut to a whole number.
    m.volume = 200;
    MusicPlayer p(m, Clock::now());
    EXPECT_EQ(p.answer("winamp:getvolume", Clock::now()), "200");
    EXPECT_EQ(p.answer("cmd:getvolume", Clock::now()), "78") << "derived from the player's level";
    // A volume that is not a number is still acknowledged with "ok"; the query after it shows that
    // nothing changed.
    EXPECT_EQ(p.answer("cmd:setvolume:abc", Clock::now()), "ok");
    EXPECT_EQ(p.answer("cmd:getvolume", Clock::now()), "78");
}

TEST(SimPlayer, EmptyPlaylistAnswersSafely)
{
    MusicScenario m;
    // Asks for playing with nothing to play; the player must report STOPPED. The empty file list
    // still takes its place in the joined answer, which gives the two "<BR>" in a row.
    m.status = "PLAYING";
    MusicPlayer p(m, Clock::now());
    EXPECT_EQ(answerJoined(p, "winamp:playlist:length~winamp:playlist:file:all~winamp:current:status~winamp:play",
                           Clock::now()),
              "0<BR><BR>STOPPED<BR>ok");
}

// The distinct folders holding the songs and the distinct artists of their titles.
std::pair<std::set<std::string>, std::set<std::string>> foldersAndArtists(const std::vector<Song> &songs)
{
    std::set<std::string> folders, artists;
    for (const auto &s : songs) {
        // The folder is the text between the last two backslashes. In "C:\M\A\X - One.mp3" they
        // are at 6 and 4, so one character from 5 is taken: "A".
        auto last = s.path.rfind('\\');
        auto before = s.path.rfind('\\', last - 1);
        folders.insert(s.path.substr(before + 1, last - before - 1));
        // A title without " - " counts whole as the artist, since substr then runs to the end.
        artists.insert(s.title.substr(0, s.title.find(" - ")));
    }
    return {folders, artists};
}

TEST(SimPlaylist, GeneratesTheAskedShapeTheSameWayEachTime)
{
    // In order: songs, folders, artists and seed.
    PlaylistRecipe recipe {500, 12, 40, 7};
    auto songs = generatePlaylist(recipe);
    // ASSERT, because the test indexes song 123 further down.
    ASSERT_EQ(songs.size(), 500u);
    auto [folders, artists] = foldersAndArtists(songs);
    for (const auto &s : songs) {
        EXPECT_EQ(titleFromPath(s.path), s.title);
        EXPECT_GE(s.length, 90);
        EXPECT_LE(s.length, 480);
    }
    EXPECT_EQ(folders.size(), 12u);
    EXPECT_EQ(artists.size(), 40u);
    // The same recipe must give the same list, while changing only the seed must change it. One
    // song from the middle stands for the whole list in both checks.
    auto again = generatePlaylist(recipe);
    EXPECT_EQ(again[123].path, songs[123].path);
    recipe.seed = 8;
    EXPECT_NE(generatePlaylist(recipe)[123].path, songs[123].path);
    // More folders and artists than the name lists hold still gives distinct names.
    auto [bigFolders, bigArtists] = foldersAndArtists(generatePlaylist({2000, 60, 900, 1}));
    // The sets drop repeats, so a name used for two folders or two artists would make the count
    // fall short.
    EXPECT_EQ(bigFolders.size(), 60u);
    EXPECT_EQ(bigArtists.size(), 900u);
}

TEST(SimFaults, ParsesControlSpellings)
{
    // The spelling is kind, times, then milliseconds.
    auto f = parseFault("delay:2:150");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, FaultKind::Delay);
    EXPECT_EQ(f->times, 2);
    EXPECT_EQ(f->ms, 150);
    // The pause may be left out; for "split" it is then 20 ms.
    ASSERT_TRUE(parseFault("split:1"));
    EXPECT_EQ(parseFault("split:1")->ms, 20);
    EXPECT_EQ(parseFault("silent:-1")->times, -1);
    // The longest pause accepted; one millisecond more is among the refused spellings below.
    EXPECT_EQ(parseFault("delay:1:3600000")->ms, 3600000);
    EXPECT_EQ(parseFault("close:-1000000000")->times, -1000000000);
    // Beyond the limits a count or pause would wrap around when narrowed.
    for (const char *bad : {"delay", "delay:x", "delay:0", "delay:1:-5", "nap:1", "", "delay:1:3600001",
                            "delay:1:99999999999", "close:4294967296", "close:1000000001", "close:-1000000001"})
        EXPECT_FALSE(parseFault(bad)) << bad;
}

TEST(SimFaults, ApplyInOrderToMatchingCommandsUntilUsedUp)
{
    // take() gives the first armed fault whose prefix begins the command and uses up one of its
    // times. An empty prefix matches any command, and -1 times never runs out.
    FaultList list;
    list.arm({FaultKind::Close, 1, 0, "winamp:play"});
    list.arm({FaultKind::Garbage, 2, 0, ""});
    list.arm({FaultKind::Silent, -1, 0, "stB"});
    // Close is armed first but does not match "stA1", so Garbage gives its first of two. The play
    // command then takes the only Close, the next play falls through to the last Garbage, and the
    // second "stA1" finds nothing left.
    EXPECT_EQ(list.take("stA1")->kind, FaultKind::Garbage);
    EXPECT_EQ(list.take("winamp:play:playlist:2")->kind, FaultKind::Close);
    EXPECT_EQ(list.take("winamp:play")->kind, FaultKind::Garbage);
    EXPECT_FALSE(list.take("stA1"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.take("stB2")->kind, FaultKind::Silent);
    // Removes even the fault that would never be used up.
    list.clear();
    EXPECT_FALSE(list.take("stB2"));
}

TEST(SimScenario, NumbersAtTheirLimitsPassAndBeyondAreRefusedWithTheRange)
{
    struct Case
    {
        std::string json;
        std::string error; // empty: accepted
    };
    // Limits are tested on both sides where it matters: 600000 and 400000 songs make exactly the
    // million allowed in all, and one song more is refused although each server alone is within
    // its range. Speed 0 has a message of its own because it lies inside the stated range but is
    // still not allowed.
    const std::vector<Case> cases = {
        {R"({"house": {"port": 65535}})", ""},
        {R"({"house": {"port": 70000}})", "house.port must be from 0 to 65535 (got 70000)"},
        {R"({"house": {"port": -1}})", "house.port must be from 0 to 65535 (got -1)"},
        {R"({"house": {"port": 8888.5}})", "house.port must be a whole number (got 8888.5)"},
        {R"({"music": [{"port": 1e300}]})", "music[0].port must be from 0 to 65535"},
        // Parsing generates nothing, so the largest playlist costs nothing here.
        {R"({"music": [{"generate": {"songs": 1000000, "artists": 1000000, "folders": 1000000}}]})", ""},
        {R"({"music": [{"generate": {"songs": 1e8}}]})",
         "music[0].generate.songs must be from 0 to 1000000 (got 100000000)"},
        {R"({"music": [{"generate": {"songs": 1000001}}]})", "generate.songs must be from 0 to 1000000"},
        {R"({"music": [{"generate": {"songs": -1}}]})", "generate.songs must be from 0 to 1000000"},
        {R"({"music": [{"generate": {"artists": 1e9}}]})", "generate.artists must be from 0 to 1000000"},
        {R"({"music": [{"generate": {"folders": 2e9}}]})", "generate.folders must be from 0 to 1000000"},
        {R"({"music": [{"generate": {"seed": 4294967295}}]})", ""},
        {R"({"music": [{"generate": {"seed": 5e9}}]})", "generate.seed must be from 0 to 4294967295"},
        {R"({"music": [{"generate": {"songs": 600000}}, {"name": "b", "generate": {"songs": 400000}}]})", ""},
        {R"({"music": [{"generate": {"songs": 600000}}, {"name": "b", "generate": {"songs": 400001}}]})",
         "the music servers generate 1000001 songs in all; at most 1000000"},
        {R"({"music": [{"generate": {"artists": 600000}}, {"name": "b", "generate": {"artists": 600000}}]})",
         "1200000 artist names in all"},
        // A given playlist is not generated, so its generate block does not count.
        {R"({"music": [{"playlist": ["a.mp3"], "generate": {"songs": 1000000}}, {"name": "b", "generate": {"songs": 1}}]})", ""},
        {R"({"music": [{"playlist": [{"path": "a.mp3", "length": 1e12}]}]})",
         "music[0].playlist[].length must be from 0 to 1000000"},
        {R"({"music": [{"speed": 1e300}]})", "music[0].speed must be from 0 to 1000000"},
        {R"({"music": [{"speed": 0}]})", "music[0].speed must be above 0"},
        {R"({"music": [{"position": -1e300}]})", "music[0].position must be from -1000000000 to 1000000000"},
        {R"({"music": [{"volume": 300, "current": -5}]})", ""}, // clamped and ignored by the player
        {R"({"music": [{"volume": 1e12}]})", "music[0].volume must be from -1000000000 to 1000000000"},
        {R"({"music": [{"systemVolume": -3e9}]})", "music[0].systemVolume must be from"},
        {R"({"music": [{"current": 3e9}]})", "music[0].current must be from"},
        {R"({"house": {"faults": [{"kind": "delay", "ms": 3600001}]}})", "house.faults[].ms must be from 0 to 3600000"},
        {R"({"house": {"faults": [{"kind": "close", "times": 1e10}]}})", "house.faults[].times must be from"},
    };
    for (const auto &c : cases) {
        std::string error;
        const auto scenario = parseScenario(c.json, error);
        if (c.error.empty()) {
            EXPECT_TRUE(scenario) << c.json << ": " << error;
        } else {
            EXPECT_FALSE(scenario) << c.json;
            // Looks for the expected text anywhere in the message, so a case may give just the
            // part that matters to it.
            EXPECT_NE(error.find(c.error), std::string::npos) << c.json << " gave: " << error;
        }
    }
}

} // namespace
} // namespace keystrel::sim
