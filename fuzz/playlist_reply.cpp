// Fuzz target: the playlist reply and the rules that make titles,
// categories and artists of its paths. Input: the reply (as a server sends
// it after the page is taken off) NUL a song list line.
#include "fuzz_input.h"
#include "sections/music/song_table.h"

using namespace keystrel;
using namespace keystrel::music;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto f = fuzz::fields(data, size, 2);
    const std::string_view reply = f[0];
    std::size_t counted = 0;
    const SongTable table = buildSongTableFromReply(reply, kMaxSongs, &counted);
    const std::size_t songs = table.songCount();
    const auto parts = splitPlaylistReply(reply);
    FUZZ_CHECK(
        table.artistOf.size() == songs && table.titleText.size() == (songs ? table.titleEnd.back() : 0));
    FUZZ_CHECK(table.categoryList.categoryOf.size() == songs);
    for (std::size_t i = 0; i < songs; ++i) {
        FUZZ_CHECK(table.artistOf[i] >= -1 && table.artistOf[i] < static_cast<int>(table.artists.size()));
        const int c = table.categoryList.categoryOf[i];
        FUZZ_CHECK(c >= 0 && c < static_cast<int>(table.categoryList.names.size()));
        FUZZ_CHECK(table.title(i) == songTitle(parts[i]));
        // A song list line reads back as its song.
        if (auto back = parseSongLine(table.line(i)))
            FUZZ_CHECK(back->song == i);
    }
    FUZZ_CHECK(playlistPartCount(reply) == parts.size() && counted == parts.size());
    const SongTable fromParts = buildSongTable(parts);
    FUZZ_CHECK(fromParts.titleText == table.titleText && fromParts.titleEnd == table.titleEnd
        && fromParts.artists == table.artists);
    (void)playlistLength(reply);
    if (auto n = songNumberFromReply(reply, songs))
        FUZZ_CHECK(*n < songs);
    for (const std::string &p : {f[0], f[1]}) {
        (void)FileTitle(p);
        (void)artistOfTitle(songTitle(p));
        (void)SongCategory(p);
    }
    if (auto line = parseSongLine(f[1]))
        FUZZ_CHECK(parseSongLine(songLine(line->song, line->title))->title == line->title);
    return 0;
}
