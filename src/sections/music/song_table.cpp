// Reading a playlist into the song tables. Built for playlists of 100 000
// songs: every lookup is a hash lookup and the artist sort is O(n log n).
#include "sections/music/song_table.h"

#include "common/blanks.h"
#include "common/text_rules.h"
#include "sections/music/artist_sort.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace keystrel::music {

namespace {

constexpr std::string_view kBreak = "<BR>";
constexpr std::string_view kLineGap = ".  ";

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of a name's extension with its dot, 0 without one.
std::size_t extensionLength(std::string_view name)
{
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return 0;
    std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 4 || !isLetter(ext[0]))
        return 0;
    for (char c : ext)
        if (!isLetter(c) && !isDigit(c))
            return 0;
    return ext.size() + 1;
}

} // namespace

namespace {
// Calls f with every part of a file list reply, as a view into it, until f
// returns false.
template <class F>
void forEachPlaylistPart(std::string_view reply, F &&f)
{
    while (reply.ends_with(kBreak))
        reply.remove_suffix(kBreak.size());
    if (reply.empty())
        return;
    for (;;) {
        std::size_t at = reply.find(kBreak);
        if (!f(reply.substr(0, at)) || at == std::string_view::npos)
            return;
        reply.remove_prefix(at + kBreak.size());
    }
}
} // namespace

std::vector<std::string> splitPlaylistReply(std::string_view reply)
{
    std::vector<std::string> parts;
    forEachPlaylistPart(reply, [&parts](std::string_view part) {
        parts.emplace_back(part);
        return true;
    });
    return parts;
}

std::size_t playlistPartCount(std::string_view reply)
{
    std::size_t n = 0;
    forEachPlaylistPart(reply, [&n](std::string_view) {
        ++n;
        return true;
    });
    return n;
}

bool takePlaylistParts(std::size_t parts, int length, int attempt)
{
    return (length >= 0 && parts == static_cast<std::size_t>(length)) || attempt >= kPlaylistAttempts;
}

namespace {
// FileTitle, as a view into the path.
std::string_view fileTitleOf(std::string_view path)
{
    // A plain loop: find_last_of looks each byte up in its set of two.
    std::size_t start = path.size();
    while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/')
        --start;
    if (start > 0 && start == path.size())
        return path;
    std::string_view name = path.substr(start);
    std::size_t ext = extensionLength(name);
    if (ext == name.size())
        return name;
    return name.substr(0, name.size() - ext);
}

// SongCategory, as a view into the path (or the "Other" constant).
std::string_view categoryOf(std::string_view path)
{
    std::size_t last = path.rfind('\\');
    if (last == std::string_view::npos || last == 0)
        return kOtherCategory;
    std::size_t before = path.rfind('\\', last - 1);
    if (before == std::string_view::npos || before + 1 == last)
        return kOtherCategory;
    return path.substr(before + 1, last - before - 1);
}

constexpr std::string_view kUnknownArtist = "Unknown";
} // namespace

std::string FileTitle(std::string_view path)
{
    return std::string(fileTitleOf(path));
}

std::string songTitle(std::string_view path)
{
    std::string title = FileTitle(path);
    if (title.find('-') == std::string::npos)
        title.insert(0, "Unknown-");
    return title;
}

std::string SongCategory(std::string_view path)
{
    return std::string(categoryOf(path));
}

std::string artistOfTitle(std::string_view title)
{
    return std::string(trimBlanks(title.substr(0, title.find('-')), kSpaceBlanks));
}

std::string songLine(std::size_t song, std::string_view title)
{
    std::string number = std::to_string(song + 1);
    std::string line;
    line.reserve(4 + number.size() + kLineGap.size() + title.size());
    if (number.size() < 4)
        line.append(4 - number.size(), '0');
    line += number;
    line += kLineGap;
    line += title;
    return line;
}

std::optional<SongLine> parseSongLine(std::string_view line)
{
    SongLine out;
    if (line.starts_with(kSentMark)) {
        out.sent = true;
        line.remove_prefix(kSentMark.size());
    }
    std::size_t digits = 0;
    while (digits < line.size() && isDigit(line[digits]))
        ++digits;
    if (digits == 0 || line.substr(digits, kLineGap.size()) != kLineGap)
        return std::nullopt;
    std::size_t number = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + digits, number);
    if (ec != std::errc() || number == 0)
        return std::nullopt;
    out.song = number - 1;
    out.title = std::string(line.substr(digits + kLineGap.size()));
    return out;
}

int NameIndex::add(std::string_view name)
{
    // At most half full, so a probe ends soon.
    if ((m_names.size() + 1) * 2 > m_slots.size())
        grow();
    const std::uint64_t hash = std::hash<std::string_view> {}(name);
    const std::uint64_t tag = hash & 0xFFFFFFFF00000000ULL;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = m_slots[i];
        if (slot == 0) {
            m_names.emplace_back(name);
            m_slots[i] = tag | m_names.size();
            return static_cast<int>(m_names.size() - 1);
        }
        const std::size_t index = (slot & 0xFFFFFFFFULL) - 1;
        if ((slot & 0xFFFFFFFF00000000ULL) == tag && m_names[index] == name)
            return static_cast<int>(index);
    }
}

void NameIndex::grow()
{
    m_slots.assign(std::max<std::size_t>(64, m_slots.size() * 2), 0);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t n = 0; n < m_names.size(); ++n) {
        const std::uint64_t hash = std::hash<std::string_view> {}(m_names[n]);
        std::size_t i = hash & mask;
        while (m_slots[i] != 0)
            i = (i + 1) & mask;
        m_slots[i] = (hash & 0xFFFFFFFF00000000ULL) | (n + 1);
    }
}

std::vector<std::string> NameIndex::takeNames() &&
{
    m_slots.clear();
    return std::move(m_names);
}

int ArtistTable::AddArtist(std::string_view name)
{
    if (trimBlanks(name, kSpaceBlanks).empty())
        return -1;
    return m_index.add(name);
}

CategoryList FillCategoryList(const std::vector<std::string> &categories)
{
    CategoryList list;
    list.categoryOf.reserve(categories.size());
    NameIndex index;
    for (const std::string &category : categories)
        list.categoryOf.push_back(index.add(category));
    list.names = std::move(index).takeNames();
    return list;
}

namespace {
// Takes a playlist's paths one at a time into the tables: each title is
// appended to the table's one title text, each artist and category is
// looked up by a view into the path, and only a name seen for the first
// time is copied.
class TableBuilder
{
public:
    explicit TableBuilder(std::size_t expectedSongs, std::size_t expectedTitleBytes)
    {
        m_table.titleText.reserve(expectedTitleBytes);
        m_table.titleEnd.reserve(expectedSongs);
        m_table.artistOf.reserve(expectedSongs);
        m_table.categoryList.categoryOf.reserve(expectedSongs);
    }

    void add(std::string_view path)
    {
        SongTable &t = m_table;
        const std::string_view name = fileTitleOf(path);
        const std::size_t dash = name.find('-');
        std::string_view artist;
        if (dash == std::string_view::npos) {
            t.titleText += "Unknown-";
            artist = kUnknownArtist;
        } else {
            artist = trimBlanks(name.substr(0, dash), kSpaceBlanks);
        }
        t.titleText += name;
        t.titleEnd.push_back(static_cast<std::uint32_t>(t.titleText.size()));

        // Neighbouring songs mostly share their folder and often their
        // artist: the last answer saves a lookup.
        if (artist != m_lastArtist || t.artistOf.empty()) {
            m_lastArtistIndex = m_artists.AddArtist(artist);
            m_lastArtist = m_lastArtistIndex >= 0
                ? std::string_view(m_artists.names()[static_cast<std::size_t>(m_lastArtistIndex)])
                : artist;
        }
        t.artistOf.push_back(m_lastArtistIndex);

        const std::string_view category = categoryOf(path);
        if (category != m_lastCategory || t.categoryList.categoryOf.empty()) {
            m_lastCategoryIndex = m_categories.add(category);
            m_lastCategory = m_categories.names()[static_cast<std::size_t>(m_lastCategoryIndex)];
        }
        t.categoryList.categoryOf.push_back(m_lastCategoryIndex);
    }

    SongTable finish() &&
    {
        // The names move into the table: a playlist of long names never
        // holds them twice.
        SongTable &t = m_table;
        std::vector<std::string> names = std::move(m_artists).takeNames();
        const std::vector<std::size_t> order = artistSortOrder(names);
        std::vector<int> newIndex(names.size());
        t.artists.reserve(names.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            newIndex[order[k]] = static_cast<int>(k);
            t.artists.push_back(std::move(names[order[k]]));
        }
        for (int &a : t.artistOf)
            if (a >= 0)
                a = newIndex[static_cast<std::size_t>(a)];
        t.categoryList.names = std::move(m_categories).takeNames();
        // The titles' room was guessed from the reply's size: what they did
        // not take goes back (a megabyte or more at 100 000 songs).
        t.titleText.shrink_to_fit();
        return std::move(m_table);
    }

private:
    SongTable m_table;
    ArtistTable m_artists;
    NameIndex m_categories;
    // The last names looked up, as views of the indexes' own copies (which
    // stay where they are: only the vectors of names grow, and the views are
    // taken again after each lookup).
    std::string_view m_lastArtist;
    int m_lastArtistIndex = -1;
    std::string_view m_lastCategory;
    int m_lastCategoryIndex = -1;
};
} // namespace

SongTable buildSongTable(const std::vector<std::string> &paths)
{
    std::size_t bytes = 0;
    for (const std::string &path : paths)
        bytes += path.size();
    TableBuilder builder(paths.size(), bytes);
    for (const std::string &path : paths)
        builder.add(path);
    return std::move(builder).finish();
}

SongTable buildSongTableFromReply(std::string_view reply, std::size_t maxSongs, std::size_t *parts)
{
    // Sizes are only guessed here (a path of 40 bytes or more): room
    // reserved and never written takes no memory.
    TableBuilder builder(std::min(reply.size() / 40 + 1, maxSongs), reply.size());
    std::size_t taken = 0;
    forEachPlaylistPart(reply, [&](std::string_view part) {
        if (taken < maxSongs)
            builder.add(part);
        ++taken;
        // Past the songs taken, the rest is only counted, and only if asked.
        return parts != nullptr || taken < maxSongs;
    });
    if (parts)
        *parts = taken;
    return std::move(builder).finish();
}

std::string listTooLongLine(std::size_t shown)
{
    return "The music server's list is too long: showing the first " + std::to_string(shown) + " songs.";
}

} // namespace keystrel::music
