// Filters, queue, history, random picks and the decisions of the status poll
// and the transport buttons.
#include "sections/music/play_logic.h"

#include "common/blanks.h"
#include "common/text_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace keystrel::music {

namespace {
const std::string kPlayingPrefix = "Playing: ";

// Songs are counted from 0 in this code and from 1 in the command, so song 4 goes out as 5.
std::string playCommand(int song, std::string_view tail)
{
    return protocol::music::playSongCommand(song + 1, tail);
}

PlayAction send(std::string command)
{
    return PlayAction{PlayAction::Kind::Send, std::move(command), 0};
}
} // namespace

std::string positionText(int position, int length)
{
    // The length alone picks the format, so both halves have the same shape: 65 of 200 gives
    // "01:05 of 03:20", 65 of 3600 gives "00:01:05 of 01:00:00".
    const bool hours = length >= 3600;
    const auto format = [hours](int seconds) {
        seconds = std::max(seconds, 0);
        char buf[32];
        if (hours)
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
        else
            std::snprintf(buf, sizeof buf, "%02d:%02d", seconds / 60, seconds % 60);
        return std::string(buf);
    };
    return format(position) + " of " + format(length);
}

// --- filters -------------------------------------------------------------

void FilterSet::select(std::vector<char> &set, std::size_t size, const std::vector<int> &rows, int &count)
{
    set.assign(size, 0);
    count = 0;
    // Rows outside the list and repeated rows are skipped, so count equals the number of flags
    // set: rows {2, 2, 7} on a list of 5 give a count of 1. If no row is usable the count stays 0,
    // which means no filter at all.
    for (int row : rows)
        if (row >= 0 && static_cast<std::size_t>(row) < size && !set[static_cast<std::size_t>(row)]) {
            set[static_cast<std::size_t>(row)] = 1;
            ++count;
        }
}

// Replaces the earlier selection. The flags are positions in this table's list, so they mean
// nothing for another table; listLoaded clears them for that reason.
void FilterSet::setCategories(const SongTable &table, const std::vector<int> &rows)
{
    select(m_categories, table.categoryList.names.size(), rows, m_categoryCount);
}

void FilterSet::setArtists(const SongTable &table, const std::vector<int> &rows)
{
    select(m_artists, table.artists.size(), rows, m_artistCount);
}

void FilterSet::clear()
{
    m_categories.clear();
    m_artists.clear();
    m_categoryCount = m_artistCount = 0;
}

bool FilterSet::passesCategory(const SongTable &table, std::size_t song) const
{
    if (m_categoryCount == 0)
        return true;
    // A song without a category entry gets -1 and fails as soon as any category is selected.
    const int c = song < table.categoryList.categoryOf.size() ? table.categoryList.categoryOf[song] : -1;
    return c >= 0 && static_cast<std::size_t>(c) < m_categories.size() && m_categories[static_cast<std::size_t>(c)];
}

bool FilterSet::passesArtist(const SongTable &table, std::size_t song) const
{
    if (m_artistCount == 0)
        return true;
    const int a = song < table.artistOf.size() ? table.artistOf[song] : -1;
    return a >= 0 && static_cast<std::size_t>(a) < m_artists.size() && m_artists[static_cast<std::size_t>(a)];
}

std::vector<std::size_t> FilterSet::FilterSongs(const SongTable &table) const
{
    std::vector<std::size_t> songs;
    songs.reserve(table.songCount());
    for (std::size_t i = 0; i < table.songCount(); ++i)
        if (passes(table, i))
            songs.push_back(i);
    return songs;
}

namespace {
// Selecting the first and third of Rock, Pop and Jazz gives "Rock~~Jazz~~". The flags are empty
// after a clear, hence the bound on both sizes.
std::string joinedNames(const std::vector<std::string> &names, const std::vector<char> &selected)
{
    std::string text;
    for (std::size_t k = 0; k < selected.size() && k < names.size(); ++k)
        if (selected[k])
            text += names[k] + "~~";
    return text;
}
} // namespace

std::string FilterSet::categoryText(const SongTable &table) const
{
    return joinedNames(table.categoryList.names, m_categories);
}

std::string FilterSet::artistText(const SongTable &table) const
{
    return joinedNames(table.artists, m_artists);
}

// --- history -------------------------------------------------------------

void History::PushHistory(int song)
{
    // -1 stands for a free slot. Stored at the front it would make InHistory take the whole
    // history for empty.
    if (song == -1)
        return;
    // Moves everything one slot back, from the end so that nothing is overwritten before it has
    // moved; the oldest entry drops out.
    std::move_backward(m_songs.begin(), m_songs.end() - 1, m_songs.end());
    m_songs[0] = song;
}

bool History::InHistory(int song) const
{
    // Used slots lie together at the front, so the first -1 ends the search.
    for (int s : m_songs) {
        if (s == -1)
            return false;
        if (s == song)
            return true;
    }
    return false;
}

// With 7, 4, 9 in the history and 7 shown, this returns 4 and leaves 9. With -1 shown it returns 7
// and leaves 4, 9. A shown song found further back still skips just the first entry. If the shown
// song is the sole entry, the result is -1 and the history is empty afterwards.
int History::PopHistory(int shownSong)
{
    const std::size_t skip = InHistory(shownSong) ? 1 : 0;
    const int result = m_songs[skip];
    const std::size_t removed = skip + 1;
    std::move(m_songs.begin() + static_cast<long>(removed), m_songs.end(), m_songs.begin());
    // Refills the freed end with -1, which keeps the used slots together at the front.
    std::fill(m_songs.end() - static_cast<long>(removed), m_songs.end(), -1);
    return result;
}

// --- queue ---------------------------------------------------------------

bool PlayQueue::isMarked(std::string_view entry)
{
    return entry.substr(0, kSentMark.size()) == kSentMark;
}

bool PlayQueue::remove(std::size_t k)
{
    if (k >= m_entries.size())
        return false;
    m_entries.erase(m_entries.begin() + static_cast<long>(k));
    return true;
}

bool PlayQueue::moveToFront(std::size_t k)
{
    if (k >= m_entries.size())
        return false;
    std::string chosen = m_entries[k];
    m_entries[k] = m_entries[0];
    m_entries[0] = std::move(chosen);
    // Without its mark, entry 0 is what firstUnsent returns, so it is the next one AdvanceQueue
    // takes.
    unmark(0);
    return true;
}

std::optional<std::size_t> PlayQueue::firstUnsent() const
{
    for (std::size_t k = 0; k < m_entries.size(); ++k)
        if (!isMarked(m_entries[k]))
            return k;
    return std::nullopt;
}

// Expects an entry without a mark: a second mark would be put in front of the first, and unmark
// takes off just one.
void PlayQueue::mark(std::size_t k)
{
    if (k < m_entries.size())
        m_entries[k] = std::string(kSentMark) + m_entries[k];
}

void PlayQueue::unmark(std::size_t k)
{
    if (k < m_entries.size() && isMarked(m_entries[k]))
        m_entries[k].erase(0, kSentMark.size());
}

// With A, B and C marked and D not, the first unsent index is 3 and i is 2: C and B lose their
// marks, and B is next in line. When all are marked, i is set to n, a value the other case cannot
// reach, and the last two are unmarked whatever the state. An unmarked first entry gives i = -1
// and changes nothing.
void PlayQueue::unmarkForPrevious(PlayState state)
{
    const std::size_t n = m_entries.size();
    const std::optional<std::size_t> unsent = firstUnsent();
    // One before the first entry not yet started: the one playing.
    const long long i = unsent ? static_cast<long long>(*unsent) - 1 : static_cast<long long>(n);
    const bool running = state != PlayState::Stopped;
    if (i == static_cast<long long>(n)) {
        if (n >= 1)
            unmark(n - 1);
        if (n >= 2)
            unmark(n - 2);
    } else if (i > 0 && running) {
        unmark(static_cast<std::size_t>(i));
        unmark(static_cast<std::size_t>(i - 1));
    } else if (i == 0 && running) {
        unmark(0);
    }
}

// --- random --------------------------------------------------------------

SongPicker::SongPicker()
{
    std::random_device source;
    std::seed_seq seed{source(), source(), source(), source()};
    m_engine.seed(seed);
}

std::size_t SongPicker::RandomSong(std::size_t n)
{
    // n - 1 would wrap round to the largest size_t. The 0 returned is no valid index into an empty
    // list, so callers check for emptiness first.
    if (n == 0)
        return 0;
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_engine);
}

// --- the engine ----------------------------------------------------------

void PlayEngine::listLoaded(const SongTable *table, bool serverChanged)
{
    // Filters, history, search and the song members hold positions in the old table, so they go
    // with it. The queue holds lines of text and can outlive a reload from the same server. Play
    // state, random play and track length are left as they are.
    m_table = table;
    m_filters.clear();
    m_allSongs = true;
    m_history.ClearHistory();
    m_shownSong = -1;
    m_lastSong = -1;
    m_currentSong = -1;
    m_search.reset();
    if (serverChanged)
        m_queue.clear();
}

void PlayEngine::setCategoryRows(const std::vector<int> &rows)
{
    m_allSongs = false;
    if (m_table)
        m_filters.setCategories(*m_table, rows);
    // Makes the next poll that reports a song go past its "nothing new" return, so that
    // EnforceFilters judges the song already playing.
    if (m_filters.hasCategories())
        m_shownSong = -1;
}

void PlayEngine::setArtistRows(const std::vector<int> &rows)
{
    m_allSongs = false;
    if (m_table)
        m_filters.setArtists(*m_table, rows);
    if (m_filters.hasArtists())
        m_shownSong = -1;
}

void PlayEngine::ShowAllSongs()
{
    m_allSongs = true;
    m_filters.clear();
    m_search.reset();
}

// The positions must belong to the loaded table, since with all songs on they are used without a
// range check. An empty list means a search that found nothing; nullopt means no search.
void PlayEngine::setSearchMatches(std::optional<std::vector<std::size_t>> songs)
{
    m_search = std::move(songs);
}

std::vector<std::size_t> PlayEngine::visibleSongs() const
{
    if (!m_table)
        return {};
    if (m_search) {
        if (m_allSongs)
            return *m_search;
        std::vector<std::size_t> passing;
        for (std::size_t song : *m_search)
            if (song < m_table->songCount() && m_filters.passes(*m_table, song))
                passing.push_back(song);
        return passing;
    }
    if (m_allSongs) {
        std::vector<std::size_t> all(m_table->songCount());
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = i;
        return all;
    }
    return m_filters.FilterSongs(*m_table);
}

void PlayEngine::setRandomPlay(bool on)
{
    m_randomPlay = on;
    // Without this, a poll reporting the same song and state would return before it reaches the
    // random play branches.
    m_shownSong = -1;
}

void PlayEngine::ToggleMute(PlayDecision &d, VolumeState &volume)
{
    // Changes the caller's volume at once and queues the resulting level, so two toggles in one
    // decision send two levels, in order.
    volume.toggleMute();
    d.actions.push_back(PlayAction{PlayAction::Kind::SendLevel, {}, volume.level});
}

// The filters are not consulted. The poll comes here only with all songs on and otherwise leaves
// the pick to PickFilteredSong.
void PlayEngine::StartRandomSong(PlayDecision &d)
{
    if (songCount() == 0)
        return;
    std::size_t pick = 0;
    if (m_search) {
        // Only what the search lists; nothing starts while it lists nothing.
        if (m_search->empty())
            return;
        pick = (*m_search)[m_picker.RandomSong(m_search->size())];
    } else {
        pick = m_picker.RandomSong(songCount());
    }
    const int e = static_cast<int>(pick);
    d.actions.push_back(send(playCommand(e, "~winamp:stop:after")));
    // Set ahead of the server's confirmation. PollStatus tests the state again after this call and
    // so passes over its stopped branch.
    m_playState = PlayState::Playing;
}

void PlayEngine::EnforceFilters(PlayDecision &d, VolumeState &volume)
{
    if (!validSong(m_currentSong))
        return;
    const auto song = static_cast<std::size_t>(m_currentSong);
    const bool fails = (m_filters.hasCategories() && !m_filters.passesCategory(*m_table, song)) ||
                       (m_filters.hasArtists() && !m_filters.passesArtist(*m_table, song));
    if (!fails)
        return;
    d.actions.push_back(send(std::string(protocol::music::kPause)));
    // Sends PollStatus into its stopped branch in the same tick, where PickFilteredSong chooses a
    // replacement.
    m_playState = PlayState::Stopped;
    // The mute is a toggle: on a level of 0 it would bring the sound back.
    if (volume.level != 0)
        ToggleMute(d, volume);
}

void PlayEngine::AdvanceQueue(PlayDecision &d, std::string &text, int &lineSong)
{
    const std::optional<std::size_t> k = m_queue.firstUnsent();
    if (!k) {
        // Keeps the shown song, so while the player stays stopped on it later polls return early.
        // doubleClickSong resets it to -1 to get a newly queued song started.
        lineSong = m_shownSong;
        return;
    }
    const std::optional<SongLine> entry = parseSongLine(m_queue.entries()[*k]);
    if (!entry || !validSong(static_cast<long long>(entry->song))) {
        // Not a line of this list: drop its turn rather than stall the queue.
        m_queue.mark(*k);
        d.queueChanged = true;
        lineSong = m_shownSong;
        return;
    }
    const int s = static_cast<int>(entry->song);
    m_currentSong = s;
    text = kPlayingPrefix + title(s);
    m_shownSong = s;
    m_queue.mark(*k);
    d.queueChanged = true;
    d.selectQueueEntry = m_queue.size() - 1;
    d.actions.push_back(send(playCommand(s, "~winamp:stop:after")));
    m_playState = PlayState::Playing;
    lineSong = s;
}

void PlayEngine::PickFilteredSong(PlayDecision &d, VolumeState &volume, std::string &text, int &lineSong)
{
    const std::vector<std::size_t> passing = visibleSongs();
    if (passing.empty()) {
        // Nothing to start: say so and look again at the next tick or filter
        // change; a mute made by this tick's filter check is undone.
        if (volume.level == 0 && !d.actions.empty() && d.actions.back().kind == PlayAction::Kind::SendLevel)
            ToggleMute(d, volume);
        text = std::string(kNoMatchLine);
        lineSong = -1;
        return;
    }
    // For an audible player the order is mute, pause, start, unmute, so the change of song is not
    // heard. After EnforceFilters the level is already 0 and the pause already queued, so this
    // step is skipped.
    if (volume.level != 0) {
        ToggleMute(d, volume);
        d.actions.push_back(send(std::string(protocol::music::kPause)));
    }
    const int e = static_cast<int>(passing[m_picker.RandomSong(passing.size())]);
    m_currentSong = e;
    text = kPlayingPrefix + title(e);
    d.actions.push_back(send(playCommand(e, "~winamp:play~winamp:stop:after")));
    m_playState = PlayState::Playing;
    if (volume.level == 0)
        ToggleMute(d, volume);
    // The next poll that finds this song playing then sees nothing new and leaves the line alone.
    lineSong = e;
}

PlayDecision PlayEngine::PollStatus(std::string_view statusReply, VolumeState &volume)
{
    PlayDecision d;
    const PlayState prev = m_playState;
    const std::optional<StatusReply> status = parseStatusReply(statusReply, prev);
    // An unreadable reply changes nothing; the next tick tries again.
    if (!status)
        return d;
    const int b = status->song;
    m_playState = status->state;
    m_trackLength = status->length;

    if (m_shownSong == -1)
        m_lastSong = b;
    // A quiet tick is when songs enter the history. Going from 3 to 8, the first tick sets the
    // shown song to 8 while m_lastSong stays 3; the next pushes 3 if it is absent and sets
    // m_lastSong to 8; the one after pushes 8.
    if (b == m_shownSong && m_playState == prev) {
        if (m_randomPlay && !m_history.InHistory(m_lastSong))
            m_history.PushHistory(m_lastSong);
        m_lastSong = b;
        return d;
    }

    // Holds the state as the server reported it; the helpers below may change m_playState.
    const bool stopped = m_playState == PlayState::Stopped;
    // A song number outside the list ends the tick where its title is needed.
    if (!stopped && !validSong(b))
        return d;
    std::string text = m_playState == PlayState::Playing ? kPlayingPrefix
                       : m_playState == PlayState::Paused ? std::string("Paused: ")
                                                          : std::string();
    if (b != m_shownSong && !stopped)
        m_currentSong = b;
    int lineSong = b;
    if (!stopped)
        text += title(b);

    if (stopped && m_allSongs && m_randomPlay)
        StartRandomSong(d);
    if (!m_allSongs && m_playState == PlayState::Playing && m_randomPlay)
        EnforceFilters(d, volume);
    // Reads m_playState again instead of using stopped: StartRandomSong may have turned it to
    // Playing, and EnforceFilters to Stopped. The line and song set here are defaults that the two
    // helpers may overwrite.
    if (m_playState == PlayState::Stopped) {
        text = std::string(kStoppedLine);
        d.clearTrackLength = true;
        lineSong = -1;
        if (!m_randomPlay && !m_queue.empty())
            AdvanceQueue(d, text, lineSong);
        if (m_randomPlay && !m_allSongs && m_table)
            PickFilteredSong(d, volume, text, lineSong);
    }
    d.line = text;
    m_shownSong = lineSong;
    return d;
}

PlayDecision PlayEngine::play()
{
    PlayDecision d;
    if (m_playState != PlayState::Playing) {
        d.actions.push_back(send(std::string(protocol::music::kPlay)));
        // The state itself is left to the next poll, which with no shown song rewrites the line.
        m_shownSong = -1;
    }
    return d;
}

PlayDecision PlayEngine::pauseToggle()
{
    PlayDecision d;
    if (m_playState != PlayState::Stopped) {
        d.actions.push_back(send(std::string(protocol::music::kPause)));
        // The poll compares with what the panel believes, which the toggle
        // has just changed: have it rewrite the line ("Paused: ...").
        m_shownSong = -1;
    }
    m_playState = m_playState == PlayState::Paused ? PlayState::Playing : PlayState::Paused;
    return d;
}

PlayDecision PlayEngine::next()
{
    PlayDecision d;
    // Where this is false, the song is not chosen here: the stop lets the next poll find the
    // player stopped, and AdvanceQueue or PickFilteredSong starts what follows.
    const bool startHere = m_randomPlay ? m_allSongs : m_queue.empty();
    if (startHere) {
        StartRandomSong(d);
        m_shownSong = -1;
    } else {
        d.actions.push_back(send(std::string(protocol::music::kStop)));
        m_shownSong = -1;
    }
    return d;
}

PlayDecision PlayEngine::previous()
{
    PlayDecision d;
    if (m_randomPlay || m_queue.empty()) {
        // The shown song is reset below, so a second press before the next poll takes the first
        // entry left: from 7, 4, 9 with 7 shown, the presses start 4 and then 9.
        const int r = m_history.PopHistory(m_shownSong);
        if (r == -1) {
            d.actions.push_back(send(std::string(protocol::music::kPrevious)));
        } else {
            d.actions.push_back(send(playCommand(r, "~winamp:play~winamp:stop:after")));
            m_playState = PlayState::Playing;
            m_shownSong = -1;
        }
        return d;
    }
    // Must run before the state is set to Stopped below: for a stopped player with unsent entries
    // it removes no marks. The next poll that finds the player stopped starts the first entry
    // unmarked here.
    m_queue.unmarkForPrevious(m_playState);
    d.queueChanged = true;
    // The next poll must look again even though the player stays on the same
    // song number, stopped: otherwise it takes the stop as nothing new.
    m_shownSong = -1;
    if (m_playState != PlayState::Stopped) {
        m_playState = PlayState::Stopped;
        d.actions.push_back(send(std::string(protocol::music::kStop)));
    }
    return d;
}

PlayDecision PlayEngine::doubleClickSong(std::size_t song)
{
    PlayDecision d;
    if (!m_table || song >= songCount())
        return d;
    // In queue play the song is only put in line, as text that AdvanceQueue parses when its turn
    // comes; the same song may stand there twice. In random play it starts at once.
    if (!m_randomPlay) {
        m_queue.append(m_table->line(song));
        d.queueChanged = true;
        // A queue that had run dry starts the new song at the next poll.
        if (m_playState == PlayState::Stopped)
            m_shownSong = -1;
        return d;
    }
    const int s = static_cast<int>(song);
    m_currentSong = s;
    d.line = kPlayingPrefix + title(s);
    m_shownSong = s;
    d.actions.push_back(send(playCommand(s, "")));
    return d;
}

// Only reorders the queue. The song playing goes on, and the chosen entry starts when a poll next
// advances the queue.
PlayDecision PlayEngine::doubleClickQueue(std::size_t entry)
{
    PlayDecision d;
    d.queueChanged = m_queue.moveToFront(entry);
    return d;
}

PlayDecision PlayEngine::removeQueueEntry(std::optional<std::size_t> selected)
{
    PlayDecision d;
    // The test of selected comes first, so an empty selection is never dereferenced.
    d.queueChanged = selected && m_queue.remove(*selected);
    return d;
}

PlayDecision PlayEngine::clearQueue()
{
    PlayDecision d;
    // Has to be read before the clear, or it would always be false.
    d.queueChanged = !m_queue.empty();
    m_queue.clear();
    return d;
}

} // namespace keystrel::music
