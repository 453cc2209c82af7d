// What plays next: filters, queue, history, the status reply, the position
// text, and the decisions of the poll and the transport buttons per mode.
#include "sections/music/play_logic.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace keystrel::music;
using Kind = PlayAction::Kind;

PlayAction sent(std::string command)
{
    return PlayAction{Kind::Send, std::move(command), 0};
}
PlayAction level(int value)
{
    return PlayAction{Kind::SendLevel, {}, value};
}

// Songs 0..5: two categories whose names contain one another, and two
// artists likewise; songs 4 and 5 share a title.
SongTable smallTable()
{
    return buildSongTable({
        "C:\\Music\\Rock\\Band - One.mp3",           // 0 Rock, Band
        "C:\\Music\\Hard Rock\\Big Band - Two.mp3",  // 1 Hard Rock, Big Band
        "C:\\Music\\Rock\\Big Band - Three.mp3",     // 2 Rock, Big Band
        "C:\\Music\\Hard Rock\\Band - Four.mp3",     // 3 Hard Rock, Band
        "C:\\Music\\Jazz\\Trio - Same.mp3",          // 4 Jazz, Trio
        "C:\\Music\\Jazz\\Trio - Same.mp3",          // 5 Jazz, Trio
    });
}

int categoryRow(const SongTable &t, const std::string &name)
{
    const auto &names = t.categoryList.names;
    return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
}
int artistRow(const SongTable &t, const std::string &name)
{
    return static_cast<int>(std::find(t.artists.begin(), t.artists.end(), name) - t.artists.begin());
}

struct Engine
{
    SongTable table = smallTable();
    PlayEngine engine;
    VolumeState volume{40, 40};
    Engine()
    {
        engine.listLoaded(&table, true);
        engine.setPicker(SongPicker(7));
    }
    PlayDecision poll(const std::string &reply) { return engine.PollStatus(reply, volume); }
    void queue(std::initializer_list<std::string> entries)
    {
        for (const std::string &e : entries)
            engine.queue().append(e);
    }
};

TEST(MusicPlayLogic, PositionTexts)
{
    const std::tuple<int, int, std::string> times[] = {
        {185, 200, "03:05 of 03:20"},
        {3599, 3599, "59:59 of 59:59"},
        {0, 3600, "00:00:00 of 01:00:00"},
        {3725, 7200, "01:02:05 of 02:00:00"},
        {-4, 0, "00:00 of 00:00"},
    };
    for (const auto &[position, length, text] : times)
        EXPECT_EQ(positionText(position, length), text);
}

TEST(MusicPlayLogic, FiltersCompareWholeNames)
{
    const SongTable t = smallTable();
    FilterSet f;
    f.setCategories(t, {categoryRow(t, "Hard Rock")});
    EXPECT_EQ(f.FilterSongs(t), (std::vector<std::size_t>{1, 3}));
    f.setArtists(t, {artistRow(t, "Band")});
    EXPECT_EQ(f.FilterSongs(t), (std::vector<std::size_t>{3}));
    EXPECT_EQ(f.categoryText(t), "Hard Rock~~");
    f.setCategories(t, {});
    EXPECT_EQ(f.FilterSongs(t), (std::vector<std::size_t>{0, 3}));
    f.setArtists(t, {artistRow(t, "Big Band"), artistRow(t, "Trio")});
    EXPECT_EQ(f.FilterSongs(t), (std::vector<std::size_t>{1, 2, 4, 5}));
    // Rows outside the lists select nothing.
    f.setArtists(t, {-1, 999});
    EXPECT_FALSE(f.hasArtists());
}

TEST(MusicPlayLogic, HistoryPushAndPop)
{
    History h;
    EXPECT_EQ(h.PopHistory(3), -1);
    h.PushHistory(-1);
    EXPECT_FALSE(h.InHistory(-1));
    for (int s : {9, 4, 7})
        h.PushHistory(s);
    History other = h;
    EXPECT_EQ(h.PopHistory(7), 4);
    EXPECT_EQ(h.songs()[0], 9);
    EXPECT_EQ(h.songs()[1], -1);
    EXPECT_EQ(other.PopHistory(5), 7);
    EXPECT_EQ(other.songs()[0], 4);
    EXPECT_EQ(other.songs()[1], 9);
    EXPECT_EQ(other.songs()[2], -1);
    for (int s = 0; s < 25; ++s)
        h.PushHistory(s);
    EXPECT_EQ(h.songs()[0], 24);
    EXPECT_EQ(h.songs()[History::kSize - 1], 5);
}

TEST(MusicPlayLogic, QueueEditsAndPreviousUnmarking)
{
    PlayQueue q;
    for (const char *e : {"(Sent) X", "Y", "Z"})
        q.append(e);
    ASSERT_TRUE(q.moveToFront(2));
    EXPECT_EQ(q.entries(), (std::vector<std::string>{"Z", "Y", "(Sent) X"}));
    EXPECT_FALSE(q.remove(3));
    EXPECT_FALSE(q.moveToFront(5));

    struct Case
    {
        std::vector<std::string> before;
        PlayState state;
        std::vector<std::string> after;
    } const cases[] = {
        {{"(Sent) A", "(Sent) B", "C"}, PlayState::Playing, {"A", "B", "C"}},
        {{"(Sent) A", "(Sent) B", "(Sent) C"}, PlayState::Playing, {"(Sent) A", "B", "C"}},
        {{"(Sent) A", "(Sent) B", "(Sent) C"}, PlayState::Stopped, {"(Sent) A", "B", "C"}},
        {{"(Sent) A", "B"}, PlayState::Playing, {"A", "B"}},
        {{"(Sent) A", "B"}, PlayState::Stopped, {"(Sent) A", "B"}},
        {{"(Sent) A"}, PlayState::Paused, {"A"}},
        {{"A", "B"}, PlayState::Playing, {"A", "B"}},
    };
    for (const Case &c : cases) {
        PlayQueue p;
        for (const std::string &e : c.before)
            p.append(e);
        p.unmarkForPrevious(c.state);
        EXPECT_EQ(p.entries(), c.after) << c.before.size() << " " << static_cast<int>(c.state);
    }
}

TEST(MusicPlayLogic, QueuePlayAdvancesAndMarks)
{
    Engine e;
    e.queue({"(Sent) 0001.  Band - One", "0003.  Big Band - Three"});
    PlayDecision d = e.poll("0<BR>STOPPED<BR>0");
    EXPECT_EQ(d.actions, (std::vector<PlayAction>{sent("winamp:play:playlist:3~winamp:stop:after")}));
    EXPECT_EQ(d.line, "Playing: Big Band - Three");
    EXPECT_EQ(e.engine.shownSong(), 2);
    EXPECT_EQ(e.engine.queue().entries()[1], "(Sent) 0003.  Big Band - Three");
    EXPECT_EQ(d.selectQueueEntry, 1u);

    // Every entry marked: nothing starts, the line says so.
    d = e.poll("2<BR>STOPPED<BR>0");
    EXPECT_TRUE(d.actions.empty());
    EXPECT_EQ(d.line, "Stopped.");
    EXPECT_TRUE(d.clearTrackLength);

    // Previous with the second song playing puts both back in line.
    e.poll("2<BR>PLAYING<BR>200");
    d = e.engine.previous();
    EXPECT_EQ(d.actions, (std::vector<PlayAction>{sent("winamp:stop")}));
    EXPECT_EQ(e.engine.queue().entries()[0], "0001.  Band - One");
    d = e.poll("2<BR>STOPPED<BR>0");
    EXPECT_EQ(d.actions, (std::vector<PlayAction>{sent("winamp:play:playlist:1~winamp:stop:after")}));

    // The queue ran dry and the player stopped: a song added now starts at
    // the next poll, although the player still names the same song.
    e.poll("0<BR>PLAYING<BR>100");
    e.engine.queue().clear();
    e.engine.queue().append("(Sent) 0001.  Band - One");
    e.poll("0<BR>STOPPED<BR>0");
    EXPECT_TRUE(e.poll("0<BR>STOPPED<BR>0").actions.empty());
    e.engine.doubleClickSong(4);
    d = e.poll("0<BR>STOPPED<BR>0");
    EXPECT_EQ(d.actions, (std::vector<PlayAction>{sent("winamp:play:playlist:5~winamp:stop:after")}));
}

TEST(MusicPlayLogic, SongNumbersFromTenThousandPlayThemselves)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 10005; ++i)
        paths.push_back("C:\\M\\Pop\\Artist - Song " + std::to_string(i) + ".mp3");
    const SongTable t = buildSongTable(paths);
    PlayEngine engine(&t);
    engine.listLoaded(&t, true);
    VolumeState v;
    engine.doubleClickSong(10002);
    EXPECT_EQ(engine.queue().entries()[0], "10003.  Artist - Song 10002");
    const PlayDecision d = engine.PollStatus("0<BR>STOPPED<BR>0", v);
    EXPECT_EQ(d.actions, (std::vector<PlayAction>{sent("winamp:play:playlist:10003~winamp:stop:after")}));
    EXPECT_EQ(d.line, "Playing: Artist - Song 10002");
}

TEST(MusicPlayLogic, SteadySongIsNotRewrittenAndNotesHistory)
{
    Engine e;
    e.engine.setRandomPlay(true);
    EXPECT_EQ(e.poll("5<BR>PLAYING<BR>100").line, "Playing: Trio - Same");
    EXPECT_FALSE(e.poll("5<BR>PLAYING<BR>100").line.has_value());
    e.poll("1<BR>PLAYING<BR>100");
    EXPECT_FALSE(e.poll("1<BR>PLAYING<BR>100").line.has_value());
    EXPECT_FALSE(e.poll("1<BR>PLAYING<BR>100").line.has_value());
    // The new song first, the one before it second: Previous skips the first.
    EXPECT_EQ(e.engine.history().songs()[0], 1);
    EXPECT_EQ(e.engine.history().songs()[1], 5);
    const PlayDecision d = e.engine.previous();
    EXPECT_EQ(d.actions, (std::vector<PlayAction>{sent("winamp:play:playlist:6~winamp:play~winamp:stop:after")}));

    // Paused and back: Play makes the next poll rewrite the line.
    e.poll("1<BR>PAUSED<BR>100");
    EXPECT_EQ(e.engine.play().actions, (std::vector<PlayAction>{sent("winamp:play")}));
    EXPECT_EQ(e.poll("1<BR>PLAYING<BR>100").line, "Playing: Big Band - Two");
    // A song number outside the list ends the tick.
    EXPECT_FALSE(e.poll("99<BR>PLAYING<BR>100").line.has_value());
}

TEST(MusicPlayLogic, RandomPlayOverAllSongsStartsOneInTheSameTick)
{
    Engine e;
    e.engine.setRandomPlay(true);
    const PlayDecision d = e.poll("3<BR>STOPPED<BR>0");
    ASSERT_EQ(d.actions.size(), 1u);
    EXPECT_TRUE(d.actions[0].command.starts_with("winamp:play:playlist:"));
    EXPECT_TRUE(d.actions[0].command.ends_with("~winamp:stop:after"));
    EXPECT_EQ(d.line, ""); // the next tick names the new song
    EXPECT_EQ(e.engine.playState(), PlayState::Playing);
}

TEST(MusicPlayLogic, FilteredRandomEnforcesAndPicksOnlyPassingSongs)
{
    Engine e;
    e.engine.setRandomPlay(true);
    e.poll("0<BR>PLAYING<BR>100"); // Rock, Band
    e.engine.setCategoryRows({categoryRow(e.table, "Hard Rock")});
    std::set<std::string> started;
    for (int round = 0; round < 40; ++round) {
        const PlayDecision d = e.poll("0<BR>PLAYING<BR>100");
        // The song fails: paused, muted, another picked, the level restored.
        ASSERT_EQ(d.actions.size(), 4u);
        EXPECT_EQ(d.actions[0], sent("winamp:pause"));
        EXPECT_EQ(d.actions[1], level(0));
        EXPECT_EQ(d.actions[3], level(40));
        started.insert(d.actions[2].command);
        EXPECT_EQ(e.volume.level, 40);
        e.poll("0<BR>PLAYING<BR>100");
    }
    EXPECT_EQ(started, (std::set<std::string>{"winamp:play:playlist:2~winamp:play~winamp:stop:after",
                                              "winamp:play:playlist:4~winamp:play~winamp:stop:after"}));

    // A song that passes plays on.
    e.poll("1<BR>PLAYING<BR>100");
    EXPECT_TRUE(e.poll("1<BR>PLAYING<BR>100").actions.empty());

    // Filters no song passes: nothing starts, the line says so, no spin.
    e.engine.setArtistRows({artistRow(e.table, "Trio")});
    const PlayDecision none = e.poll("1<BR>PLAYING<BR>100");
    EXPECT_EQ(none.line, std::string(kNoMatchLine));
    EXPECT_EQ(none.actions, (std::vector<PlayAction>{sent("winamp:pause"), level(0), level(40)}));
    const PlayDecision again = e.poll("1<BR>STOPPED<BR>100");
    EXPECT_EQ(again.line, std::string(kNoMatchLine));
    EXPECT_TRUE(again.actions.empty());
    // Deselecting every entry leaves filtered play on, over every song.
    e.engine.setCategoryRows({});
    e.engine.setArtistRows({});
    EXPECT_FALSE(e.engine.allSongs());
    const PlayDecision any = e.poll("1<BR>STOPPED<BR>100");
    ASSERT_EQ(any.actions.size(), 4u);
    EXPECT_TRUE(any.line->starts_with("Playing: "));
}

// A title search narrows what the list shows, together with the filters;
// random play picks only from what is listed, but a search never stops the
// song that plays. All Songs and a new list end the search.
TEST(MusicPlayLogic, SearchNarrowsTheListAndRandomPicks)
{
    Engine e;
    e.engine.setSearchMatches(std::vector<std::size_t>{1, 2, 4});
    EXPECT_TRUE(e.engine.searching());
    EXPECT_EQ(e.engine.visibleSongs(), (std::vector<std::size_t>{1, 2, 4}));
    e.engine.setCategoryRows({categoryRow(e.table, "Rock")});
    EXPECT_EQ(e.engine.visibleSongs(), std::vector<std::size_t>{2});

    // Filtered random play: a playing song outside the search plays on (it
    // passes the filter); when it ends, the pick is the one listed song.
    e.engine.setRandomPlay(true);
    e.poll("0<BR>PLAYING<BR>100");
    EXPECT_TRUE(e.poll("0<BR>PLAYING<BR>100").actions.empty());
    for (int round = 0; round < 10; ++round) {
        const PlayDecision d = e.poll("0<BR>STOPPED<BR>100");
        ASSERT_EQ(d.actions.size(), 4u);
        EXPECT_EQ(d.actions[2], sent("winamp:play:playlist:3~winamp:play~winamp:stop:after"));
        e.poll("2<BR>PLAYING<BR>100");
    }

    // Random play over all songs: only searched songs start, by Next too.
    e.engine.ShowAllSongs();
    EXPECT_FALSE(e.engine.searching());
    e.engine.setSearchMatches(std::vector<std::size_t>{3, 5});
    std::set<std::string> started;
    for (int round = 0; round < 40; ++round) {
        const PlayDecision d = round % 2 ? e.poll("0<BR>STOPPED<BR>0") : e.engine.next();
        ASSERT_EQ(d.actions.size(), 1u);
        started.insert(d.actions[0].command);
        e.poll("3<BR>PLAYING<BR>100");
    }
    EXPECT_EQ(started, (std::set<std::string>{"winamp:play:playlist:4~winamp:stop:after",
                                              "winamp:play:playlist:6~winamp:stop:after"}));
    // A search that lists nothing starts nothing.
    e.engine.setSearchMatches(std::vector<std::size_t>{});
    EXPECT_TRUE(e.engine.visibleSongs().empty());
    EXPECT_TRUE(e.poll("0<BR>STOPPED<BR>0").actions.empty());

    e.engine.setSearchMatches(std::nullopt);
    EXPECT_EQ(e.engine.visibleSongs().size(), 6u);
    e.engine.setSearchMatches(std::vector<std::size_t>{4});
    e.engine.listLoaded(&e.table, false);
    EXPECT_FALSE(e.engine.searching());
    EXPECT_EQ(e.engine.visibleSongs().size(), 6u);
}

TEST(MusicPlayLogic, NextAndDoubleClickPerMode)
{
    struct Case
    {
        bool random;
        bool filtered;
        bool queued;
        bool startsHere; // a random song started at once, else "winamp:stop"
    } const cases[] = {
        {false, false, false, true},
        {false, false, true, false},
        {true, false, true, true},
        {true, true, false, false},
    };
    for (const Case &c : cases) {
        Engine e;
        e.engine.setRandomPlay(c.random);
        if (c.filtered)
            e.engine.setCategoryRows({0});
        if (c.queued)
            e.queue({"0001.  Band - One"});
        e.engine.setShownSong(3);
        const PlayDecision d = e.engine.next();
        ASSERT_EQ(d.actions.size(), 1u);
        if (c.startsHere) {
            EXPECT_TRUE(d.actions[0].command.ends_with("~winamp:stop:after"));
            EXPECT_EQ(e.engine.shownSong(), -1);
        } else {
            EXPECT_EQ(d.actions[0], sent("winamp:stop"));
        }
    }

    // Random play: the double-clicked line's own song, even when another
    // song has the same title.
    Engine e;
    e.engine.setRandomPlay(true);
    PlayDecision d = e.engine.doubleClickSong(5);
    EXPECT_EQ(d.actions, (std::vector<PlayAction>{sent("winamp:play:playlist:6")}));
    EXPECT_EQ(d.line, "Playing: Trio - Same");
    // Queue play: appended.
    e.engine.setRandomPlay(false);
    d = e.engine.doubleClickSong(4);
    EXPECT_TRUE(d.actions.empty());
    EXPECT_EQ(e.engine.queue().entries(), (std::vector<std::string>{"0005.  Trio - Same"}));
    EXPECT_FALSE(e.engine.removeQueueEntry(std::nullopt).queueChanged);
    EXPECT_TRUE(e.engine.removeQueueEntry(0).queueChanged);

    // The pause toggle from Stopped sends nothing but believes Paused.
    EXPECT_TRUE(e.engine.pauseToggle().actions.empty());
    EXPECT_EQ(e.engine.playState(), PlayState::Paused);
    EXPECT_EQ(e.engine.pauseToggle().actions, (std::vector<PlayAction>{sent("winamp:pause")}));
    EXPECT_EQ(e.engine.playState(), PlayState::Playing);
    // Paused by the button, the next poll names the state.
    e.engine.setShownSong(4);
    e.poll("4<BR>PLAYING<BR>100");
    e.engine.pauseToggle();
    EXPECT_EQ(e.poll("4<BR>PAUSED<BR>100").line, "Paused: Trio - Same");
    // Previous in random play with no history.
    e.engine.setRandomPlay(true);
    EXPECT_EQ(e.engine.previous().actions, (std::vector<PlayAction>{sent("winamp:previous")}));
}

TEST(MusicPlayLogic, RandomSongsAreUniformAndIndependent)
{
    SongPicker picker;
    std::map<std::size_t, int> counts;
    int repeats = 0;
    std::size_t last = 99;
    for (int i = 0; i < 10000; ++i) {
        const std::size_t s = picker.RandomSong(10);
        ASSERT_LT(s, 10u);
        repeats += s == last;
        last = s;
        ++counts[s];
    }
    for (const auto &[song, count] : counts)
        EXPECT_NEAR(count, 1000, 150) << song;
    EXPECT_LT(repeats, 1300); // draws in quick succession are not the same song
    EXPECT_EQ(picker.RandomSong(0), 0u);
}

} // namespace
