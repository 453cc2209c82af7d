// Searching the song list by title, toolkit-free: titles and the typed text
// are folded alike (case and accents dropped), and a song matches when its
// folded title holds every folded word of the search.
#pragma once

#include "sections/music/song_table.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keystrel::music {

// The text as the search compares it, appended to `out`: ASCII letters in
// lower case; the letters of Latin-1 Supplement and Latin Extended-A as
// their base letter in lower case ("É" "e", "Ł" "l"; "ß" "ss", "Æ" "ae",
// "Œ" "oe", "Þ" "th"); combining accents dropped; basic Greek and Cyrillic
// capitals in lower case; everything else kept. Valid UTF-8 is read as
// UTF-8, anything else as Windows-1252 (as the screen shows such a text),
// and what is kept is written as UTF-8.
void appendFolded(std::string &out, std::string_view text);
std::string foldForSearch(std::string_view text);

// The most of a search's text that counts, in bytes of UTF-8 (the box takes
// no more, counted alike): a title is never that long, and every word costs
// a look at every title.
inline constexpr std::size_t kSearchMaxBytes = 100;
// The words of a search's first kSearchMaxBytes: folded, split at spaces,
// empty ones dropped, and so are words held in another word or typed twice.
std::vector<std::string> searchWords(std::string_view query);

// Whether a folded title holds every (folded) word.
bool holdsEveryWord(std::string_view foldedTitle, const std::vector<std::string> &words);

// Every title of a song table folded, in the table's layout: one text, and
// per song where its folded title ends.
struct FoldedTitles
{
    std::string text;
    std::vector<std::size_t> end;
};
// Needs nothing but the two arguments, so it can run on another thread on
// copies of them while the table is in use.
FoldedTitles foldTitles(std::string_view titleText, const std::vector<std::uint32_t> &titleEnd);

// The titles folded once per list, and the last search's result kept, so a
// search that only adds to the last one looks only at the songs that
// matched it.
class SongSearch
{
public:
    // A new list: the folded titles are made again at the next search.
    void reset();
    // Folds every title of the table; a search does it if it was not done.
    void prepare(const SongTable &table);
    // Takes titles folded elsewhere (foldTitles) for a table of that size.
    void adopt(FoldedTitles folded);
    bool prepared() const { return m_prepared; }

    // The songs whose title holds every word of `query`, in song order. A
    // query without words matches every song.
    const std::vector<std::size_t> &find(const SongTable &table, std::string_view query);
    // How many titles the last find looked at (all, or the last result).
    std::size_t lastLookedAt() const { return m_lookedAt; }

    std::string_view foldedTitle(std::size_t song) const
    {
        const std::size_t begin = song == 0 ? 0 : m_folded.end[song - 1];
        return std::string_view(m_folded.text).substr(begin, m_folded.end[song] - begin);
    }

private:
    bool m_prepared = false;
    FoldedTitles m_folded;
    bool m_hasLast = false;
    std::vector<std::string> m_lastWords;
    std::vector<std::size_t> m_result;
    std::size_t m_lookedAt = 0;
};

} // namespace keystrel::music
