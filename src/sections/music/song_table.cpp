// Reading a playlist into the song tables. Built for playlists of 100 000
// songs: every lookup is a hash lookup and the artist sort is O(n log n).
#include "sections/music/song_table.h"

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

int playlistLength(std::string_view reply)
{
    std::optional<double> v = parseNumber(reply);
    if (!v || *v < 0)
        return 0;
    long long n = roundHalfEven(*v);
    return n > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(n);
}

namespace {
// Calls f with every part of a file list reply, as a view into it.
template <class F>
void forEachPlaylistPart(std::string_view reply, F &&f)
{
    while (reply.ends_with(kBreak))
        reply.remove_suffix(kBreak.size());
    if (reply.empty())
        return;
    for (;;) {
        std::size_t at = reply.find(kBreak);
        f(reply.substr(0, at));
        if (at == std::string_view::npos)
            return;
        reply.remove_prefix(at + kBreak.size());
    }
}
} // namespace

std::vector<std::string> splitPlaylistReply(std::string_view reply)
{
    std::vector<std::string> parts;
    forEachPlaylistPart(reply, [&parts](std::string_view part) { parts.emplace_back(part); });
    return parts;
}

std::size_t playlistPartCount(std::string_view reply)
{
    std::size_t n = 0;
    forEachPlaylistPart(reply, [&n](std::string_view) { ++n; });
    return n;
}

bool takePlaylistParts(std::size_t parts, int length, int attempt)
{
    return (length >= 0 && parts == static_cast<std::size_t>(length)) || attempt >= kPlaylistAttempts;
}

std::optional<std::size_t> songNumberFromReply(std::string_view reply, std::size_t songCount)
{
    std::optional<double> v = parseNumber(reply);
    if (!v || *v < 0 || *v >= static_cast<double>(songCount) || std::floor(*v) != *v)
        return std::nullopt;
    return static_cast<std::size_t>(*v);
}

std::string FileTitle(std::string_view path)
{
    std::size_t sep = path.find_last_of("\\/");
    if (sep != std::string_view::npos && sep + 1 == path.size())
        return std::string(path);
    std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
    std::size_t ext = extensionLength(name);
    if (ext == name.size())
        return std::string(name);
    return std::string(name.substr(0, name.size() - ext));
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
    std::size_t last = path.rfind('\\');
    if (last == std::string_view::npos || last == 0)
        return std::string(kOtherCategory);
    std::size_t before = path.rfind('\\', last - 1);
    if (before == std::string_view::npos || before + 1 == last)
        return std::string(kOtherCategory);
    return std::string(path.substr(before + 1, last - before - 1));
}

std::string_view trimSpaces(std::string_view text)
{
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string artistOfTitle(std::string_view title)
{
    return std::string(trimSpaces(title.substr(0, title.find('-'))));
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

int ArtistTable::AddArtist(std::string_view name)
{
    if (trimSpaces(name).empty())
        return -1;
    if (auto it = m_index.find(name); it != m_index.end())
        return it->second;
    const int index = static_cast<int>(m_names.size());
    m_names.emplace_back(name);
    m_index.emplace(m_names.back(), index);
    return index;
}

std::vector<std::string> ArtistTable::takeNames() &&
{
    m_index.clear();
    return std::move(m_names);
}

CategoryList FillCategoryList(const std::vector<std::string> &categories)
{
    CategoryList list;
    list.categoryOf.reserve(categories.size());
    std::unordered_map<std::string_view, int> index;
    for (const std::string &category : categories) {
        auto [it, added] = index.try_emplace(category, static_cast<int>(list.names.size()));
        if (added)
            list.names.push_back(category);
        list.categoryOf.push_back(it->second);
    }
    return list;
}

namespace {
// The tables from the paths that forEachPath hands to its callback.
template <class ForEachPath>
SongTable buildTables(std::size_t n, ForEachPath &&forEachPath)
{
    SongTable table;
    table.titles.reserve(n);
    table.categories.reserve(n);
    table.artistOf.reserve(n);
    ArtistTable artists;
    forEachPath([&](std::string_view path) {
        table.titles.push_back(songTitle(path));
        const std::string &title = table.titles.back();
        table.artistOf.push_back(artists.AddArtist(trimSpaces(std::string_view(title).substr(0, title.find('-')))));
        table.categories.push_back(SongCategory(path));
    });

    // The names move into the table: a playlist of long names never holds
    // them twice.
    std::vector<std::string> names = std::move(artists).takeNames();
    const std::vector<std::size_t> order = artistSortOrder(names);
    std::vector<int> newIndex(names.size());
    table.artists.reserve(names.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        newIndex[order[k]] = static_cast<int>(k);
        table.artists.push_back(std::move(names[order[k]]));
    }
    for (int &a : table.artistOf)
        if (a >= 0)
            a = newIndex[static_cast<std::size_t>(a)];

    table.categoryList = FillCategoryList(table.categories);
    return table;
}
} // namespace

SongTable buildSongTable(const std::vector<std::string> &paths)
{
    return buildTables(paths.size(), [&paths](auto &&add) {
        for (const std::string &path : paths)
            add(path);
    });
}

SongTable buildSongTableFromReply(std::string_view reply, std::size_t maxSongs)
{
    const std::size_t songs = std::min(playlistPartCount(reply), maxSongs);
    return buildTables(songs, [reply, songs](auto &&add) {
        std::size_t taken = 0;
        forEachPlaylistPart(reply, [&](std::string_view part) {
            if (taken < songs) {
                ++taken;
                add(part);
            }
        });
    });
}

std::string listTooLongLine(std::size_t shown)
{
    return "The music server's list is too long: showing the first " + std::to_string(shown) + " songs.";
}

} // namespace keystrel::music
