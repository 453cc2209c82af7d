// The music section's song tables, toolkit-free: how a server's playlist
// reply becomes titles, categories and artists, how a song list line is
// written and read back, and the category and artist lists the filters show.
// Text is bytes as the server sends it; decoding for the screen is the view's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/music_commands.h"

namespace keystrel::music {

// Category of a song whose path names no folder.
inline constexpr std::string_view kOtherCategory = "Other";
// Mark in front of a queue entry whose song has been started.
inline constexpr std::string_view kSentMark = "(Sent) ";

// The answers' readers are the protocol's.
using protocol::music::playlistLength;
using protocol::music::songNumberFromReply;

// The reply to the playlist's file list: trailing "<BR>"s dropped, the rest
// split at every "<BR>". An empty reply gives no parts.
std::vector<std::string> splitPlaylistReply(std::string_view reply);
// The number of parts splitPlaylistReply gives, without making them.
std::size_t playlistPartCount(std::string_view reply);

// The file list is asked for this many times while its parts and the length
// disagree (the playlist may change between the two requests); then the
// parts received last are taken as the playlist, so the list is shown.
inline constexpr int kPlaylistAttempts = 3;
// Whether the parts of attempt `attempt` (from 1) are to be used.
bool takePlaylistParts(std::size_t parts, int length, int attempt);

// The file name of a playlist entry: the text after its last "\" or "/"
// (the whole entry when it has neither), without its extension when it has
// one. An entry ending in "\" or "/", and a name that is nothing but an
// extension, stay whole. An extension is a last "." followed by one to four
// letters or digits, the first a letter (".mp3", ".flac", ".m4a").
std::string FileTitle(std::string_view path);

// The title shown for an entry: FileTitle, prefixed with "Unknown-" when it
// holds no "-", so every title names an artist.
std::string songTitle(std::string_view path);

// The folder that directly holds the file: the text between the last two
// backslashes; "Other" with fewer than two or when they are adjacent.
std::string SongCategory(std::string_view path);

// The artist of a title: its text before the first "-" with spaces around
// removed (the whole title, trimmed, when it has no "-").
std::string artistOfTitle(std::string_view title);

// The song list line of song `song` (counted from 0): the song's number from
// 1, at least four digits, then ".  " and the title: "0001.  A - B".
std::string songLine(std::size_t song, std::string_view title);

// A song list or queue line read back.
struct SongLine
{
    std::size_t song = 0; // counted from 0
    std::string title;    // the text after ".  "
    bool sent = false;    // the line carried the "(Sent) " mark
    bool operator==(const SongLine &) const = default;
};
// Reads the whole leading number up to the dot, so songs from 10000 on read
// back as themselves. Nothing when the line is not "[(Sent) ]N.  title"
// with N from 1.
std::optional<SongLine> parseSongLine(std::string_view line);

// Distinct names in the order they were first added, each found again in
// constant time by its exact bytes. The lookup table is one flat array of
// a hash tag and an index per slot, so a lookup touches the slot and the
// one name it compares, not a chain of nodes.
class NameIndex
{
public:
    // The name's index, added if new.
    int add(std::string_view name);
    const std::vector<std::string> &names() const { return m_names; }
    // The names, handed over; the index is left empty.
    std::vector<std::string> takeNames() &&;

private:
    void grow();
    std::vector<std::string> m_names;
    std::vector<std::uint64_t> m_slots; // 0 empty, else the hash's upper half, then the index + 1
};

// The distinct artists in the order they were first added; AddArtist finds
// an existing name in constant time, so a large playlist loads linearly.
class ArtistTable
{
public:
    // Adds the name unless it is blank after trimming spaces or already
    // present exactly (case-sensitive: "ABBA" and "Abba" are two artists).
    // Returns the name's index, or -1 for a blank name.
    int AddArtist(std::string_view name);

    const std::vector<std::string> &names() const { return m_index.names(); }
    std::size_t artistCount() const { return names().size(); }
    // The names, handed over; the table is left empty.
    std::vector<std::string> takeNames() && { return std::move(m_index).takeNames(); }

private:
    NameIndex m_index;
};

// The categories of the filter list: each distinct category once, in order
// of first appearance, compared by whole name (so "Rock" after "Hard Rock"
// is listed), and each song's index into that list.
struct CategoryList
{
    std::vector<std::string> names;
    std::vector<int> categoryOf; // per song
};
CategoryList FillCategoryList(const std::vector<std::string> &categories);

// Everything read from one playlist, per song and per list. The titles sit
// one after another in one text, so a playlist of 100 000 songs is a few
// allocations, not hundreds of thousands.
struct SongTable
{
    std::string titleText; // every song's title, one after another
    std::vector<std::uint32_t> titleEnd; // per song: where its title ends in titleText
    std::vector<int> artistOf; // per song: index into artists, -1 for none
    std::vector<std::string> artists; // distinct, in the order SortArtists leaves
    CategoryList categoryList; // the category filter's entries, and each song's

    std::size_t songCount() const { return titleEnd.size(); }
    std::string_view title(std::size_t i) const
    {
        const std::size_t begin = i == 0 ? 0 : titleEnd[i - 1];
        return std::string_view(titleText).substr(begin, titleEnd[i] - begin);
    }
    // The category of song i.
    const std::string &category(std::size_t i) const
    {
        return categoryList.names[static_cast<std::size_t>(categoryList.categoryOf[i])];
    }
    // The song list line of song i.
    std::string line(std::size_t i) const { return songLine(i, title(i)); }
};

// The most songs a table takes from a playlist: the first ones.
inline constexpr std::size_t kMaxSongs = 1000000;
// What the music view says when it shows only the first `shown` songs.
std::string listTooLongLine(std::size_t shown);

// Builds the tables from the playlist's parts: titles, categories, the
// artists added in song order and then sorted, the category list.
SongTable buildSongTable(const std::vector<std::string> &paths);
// The same straight from a file list reply in one pass over it, without
// copying its parts first, from its first maxSongs parts. `parts`, when
// given, receives the number of parts in the whole reply.
SongTable buildSongTableFromReply(
    std::string_view reply, std::size_t maxSongs = kMaxSongs, std::size_t *parts = nullptr);

} // namespace keystrel::music
