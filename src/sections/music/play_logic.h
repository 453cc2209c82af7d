// What plays next, toolkit-free: the category and artist filters, the play
// queue, the history that Previous goes back through, random picks, the
// status reply and the position text, and the decisions of the status poll
// and the transport buttons. The view carries out the commands these
// decisions return and shows the lines they write; it decides nothing itself.
#pragma once

#include "sections/music/music_volume.h"
#include "sections/music/song_table.h"

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace keystrel::music {

using protocol::music::ParseStatus;
using protocol::music::parseStatusReply;
using protocol::music::PlayState;
using protocol::music::secondsFromReply;
using protocol::music::StatusReply;

// "nn:ss of nn:ss" below an hour of length, "hh:nn:ss of hh:nn:ss" from it.
std::string positionText(int position, int length);

inline constexpr std::string_view kSearchingLine = "Searching for next song based on filters...";
inline constexpr std::string_view kNoMatchLine = "No song matches the filters.";
inline constexpr std::string_view kStoppedLine = "Stopped.";

// The selected entries of both filter lists, by their rows: categories index
// the table's category list, artists its artist list. A song passes when its
// category is one of the selected categories (or none is selected) and its
// artist is one of the selected artists (or none is); names are compared
// whole, so "Hard Rock" never admits "Rock".
class FilterSet
{
public:
    void setCategories(const SongTable &table, const std::vector<int> &rows);
    void setArtists(const SongTable &table, const std::vector<int> &rows);
    void clear();

    bool hasCategories() const { return m_categoryCount > 0; }
    bool hasArtists() const { return m_artistCount > 0; }
    bool passesCategory(const SongTable &table, std::size_t song) const;
    bool passesArtist(const SongTable &table, std::size_t song) const;
    bool passes(const SongTable &table, std::size_t song) const
    {
        return passesCategory(table, song) && passesArtist(table, song);
    }
    // Every song that passes, in song order.
    std::vector<std::size_t> FilterSongs(const SongTable &table) const;
    // The filter texts as they read in the debug lines: each selected name
    // followed by "~~".
    std::string categoryText(const SongTable &table) const;
    std::string artistText(const SongTable &table) const;

private:
    static void select(std::vector<char> &set, std::size_t size, const std::vector<int> &rows, int &count);
    std::vector<char> m_categories, m_artists;
    int m_categoryCount = 0, m_artistCount = 0;
};

// The last songs played in random play, most recent first.
class History
{
public:
    static constexpr int kSize = 20;
    History() { ClearHistory(); }
    void ClearHistory() { m_songs.fill(-1); }
    void PushHistory(int song);
    bool InHistory(int song) const;
    // The song to go back to from `shownSong`: the second entry when the
    // shown song is in the history (the first is the shown song itself), else
    // the first; the entries up to it are removed. -1 when empty.
    int PopHistory(int shownSong);
    const std::array<int, kSize> &songs() const { return m_songs; }

private:
    std::array<int, kSize> m_songs;
};

// The play queue: song list lines, those whose song was started carrying
// "(Sent) " in front.
class PlayQueue
{
public:
    const std::vector<std::string> &entries() const { return m_entries; }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    void append(std::string line) { m_entries.push_back(std::move(line)); }
    void clear() { m_entries.clear(); }
    // False when k is not an entry.
    bool remove(std::size_t k);
    // Double-click on entry k: it takes the place of the first entry, unmarked,
    // and the first entry (mark and all) takes its place.
    bool moveToFront(std::size_t k);
    // The first entry not marked, or nothing when all are.
    std::optional<std::size_t> firstUnsent() const;
    void mark(std::size_t k);
    void unmark(std::size_t k);
    static bool isMarked(std::string_view entry);
    // Previous in queue play: puts the playing song and the one before it
    // back in line by removing their marks.
    void unmarkForPrevious(PlayState state);

private:
    std::vector<std::string> m_entries;
};

// Uniform whole numbers below n from one generator seeded once from the
// system's random source, so draws in quick succession are independent.
class SongPicker
{
public:
    SongPicker();
    explicit SongPicker(std::uint64_t seed) : m_engine(seed) {}
    // A number from 0 to n - 1; 0 when n is 0.
    std::size_t RandomSong(std::size_t n);

private:
    std::mt19937_64 m_engine;
};

// Something the view does for a decision, in order.
struct PlayAction
{
    enum class Kind
    {
        Send,      // send `command` to the bound server
        SendLevel, // send the volume level `level` (the mute toggled it)
    };
    Kind kind = Kind::Send;
    std::string command;
    int level = 0;
    bool operator==(const PlayAction &) const = default;
};

// The outcome of a poll tick or a button.
struct PlayDecision
{
    std::vector<PlayAction> actions;
    // The current-song line: its new text (bytes as the server sent the
    // title), when the decision writes it.
    std::optional<std::string> line;
    bool clearTrackLength = false;
    // The queue's entries or marks changed; select this entry when set.
    bool queueChanged = false;
    std::optional<std::size_t> selectQueueEntry;
};

// The section's play state and the rules that change it. The song table is
// the one the view shows; it must outlive the engine's use of it.
class PlayEngine
{
public:
    explicit PlayEngine(const SongTable *table = nullptr) : m_table(table) {}

    // A new list (or a server change): filters, history and the state of the
    // current song start afresh. The queue is emptied only on a server change.
    void listLoaded(const SongTable *table, bool serverChanged);

    // Filter clicks: the rows selected in that list, top to bottom.
    void setCategoryRows(const std::vector<int> &rows);
    void setArtistRows(const std::vector<int> &rows);
    // All Songs and "Refresh": no filter, no search.
    void ShowAllSongs();
    // The songs the song list shows, in order (all when no filter is in force).
    std::vector<std::size_t> visibleSongs() const;
    // The songs a title search found (in song order), or nothing when no
    // search is in force. The list shows the songs that pass the filters and
    // are found; random play picks from them too, since what is listed is
    // what plays. A search does not stop the song that plays.
    void setSearchMatches(std::optional<std::vector<std::size_t>> songs);
    bool searching() const { return m_search.has_value(); }

    void setRandomPlay(bool on);

    // One status tick after its request: steps from the reply on. A decision
    // without a line leaves the current-song line as it is.
    PlayDecision PollStatus(std::string_view statusReply, VolumeState &volume);

    // Buttons and double-clicks.
    PlayDecision play();
    PlayDecision pauseToggle();
    PlayDecision next();
    PlayDecision previous();
    PlayDecision doubleClickSong(std::size_t song);
    PlayDecision doubleClickQueue(std::size_t entry);
    PlayDecision removeQueueEntry(std::optional<std::size_t> selected);
    PlayDecision clearQueue();

    PlayState playState() const { return m_playState; }
    int shownSong() const { return m_shownSong; }
    int lastSong() const { return m_lastSong; }
    int trackLength() const { return m_trackLength; }
    int currentSong() const { return m_currentSong; }
    bool allSongs() const { return m_allSongs; }
    bool randomPlay() const { return m_randomPlay; }
    const FilterSet &filters() const { return m_filters; }
    const History &history() const { return m_history; }
    History &history() { return m_history; }
    const PlayQueue &queue() const { return m_queue; }
    PlayQueue &queue() { return m_queue; }
    void setPlayState(PlayState state) { m_playState = state; }
    void setShownSong(int song) { m_shownSong = song; }
    void setPicker(SongPicker picker) { m_picker = picker; }

private:
    std::size_t songCount() const { return m_table ? m_table->songCount() : 0; }
    bool validSong(long long song) const { return song >= 0 && static_cast<std::size_t>(song) < songCount(); }
    std::string title(int song) const { return std::string(m_table->title(static_cast<std::size_t>(song))); }
    void StartRandomSong(PlayDecision &d);
    void EnforceFilters(PlayDecision &d, VolumeState &volume);
    // Both give the line's text and song; nothing when they start nothing.
    void AdvanceQueue(PlayDecision &d, std::string &text, int &lineSong);
    void PickFilteredSong(PlayDecision &d, VolumeState &volume, std::string &text, int &lineSong);
    // The mute of the volume buttons, sent as the decision's level.
    static void ToggleMute(PlayDecision &d, VolumeState &volume);

    const SongTable *m_table = nullptr;
    PlayState m_playState = PlayState::Stopped;
    int m_shownSong = -1;
    int m_lastSong = -1;
    int m_currentSong = -1;
    int m_trackLength = 0;
    bool m_allSongs = true;
    bool m_randomPlay = false;
    FilterSet m_filters;
    std::optional<std::vector<std::size_t>> m_search;
    History m_history;
    PlayQueue m_queue;
    SongPicker m_picker;
};

} // namespace keystrel::music
