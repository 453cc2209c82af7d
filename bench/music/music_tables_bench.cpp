// Reading a large playlist, as the music section does when it binds a
// server: 100 000 songs in 500 folders by about 20 000 artists, a quarter of
// whose names differ from another only in case.
#include "sections/music/artist_sort.h"
#include "sections/music/song_table.h"

#include <benchmark/benchmark.h>
#include <random>
#include <string>

namespace {

using namespace keystrel::music;

constexpr int kSongs = 100000;
constexpr int kFolders = 500;
constexpr int kArtistStems = 5000; // four case spellings each

std::string artistName(int stem, int spelling)
{
    std::string name = "band " + std::to_string(stem) + " the " + std::string(1, static_cast<char>('a' + stem % 26));
    for (int bit = 0; bit < 2; ++bit)
        if (spelling & (1 << bit))
            name[static_cast<std::size_t>(bit)] = static_cast<char>(name[static_cast<std::size_t>(bit)] - 'a' + 'A');
    return name;
}

std::string playlistReply()
{
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> stem(0, kArtistStems - 1), spelling(0, 3), folder(0, kFolders - 1);
    std::string reply;
    for (int i = 0; i < kSongs; ++i) {
        reply += "C:\\Music\\Folder " + std::to_string(folder(rng)) + "\\" + artistName(stem(rng), spelling(rng)) +
                 " - Song " + std::to_string(i) + (i % 5 ? ".mp3" : ".wma") + "<BR>";
    }
    return reply;
}

void BM_BuildTablesFrom100kSongs(benchmark::State &state)
{
    const std::string reply = playlistReply();
    std::size_t artists = 0;
    for (auto _ : state) {
        SongTable table = buildSongTable(splitPlaylistReply(reply));
        artists = table.artists.size();
        benchmark::DoNotOptimize(table);
    }
    state.counters["artists"] = static_cast<double>(artists);
    state.SetItemsProcessed(state.iterations() * kSongs);
}
BENCHMARK(BM_BuildTablesFrom100kSongs)->Unit(benchmark::kMillisecond);

// As the panel reads it: straight from the reply, its parts counted in the
// same pass.
void BM_BuildTablesFromTheReply(benchmark::State &state)
{
    const std::string reply = playlistReply();
    std::size_t parts = 0;
    for (auto _ : state) {
        SongTable table = buildSongTableFromReply(reply, kMaxSongs, &parts);
        benchmark::DoNotOptimize(table);
    }
    state.SetItemsProcessed(state.iterations() * kSongs);
}
BENCHMARK(BM_BuildTablesFromTheReply)->Unit(benchmark::kMillisecond);

void BM_SortArtists20k(benchmark::State &state)
{
    std::vector<std::string> names;
    for (int stem = kArtistStems; stem-- > 0;)
        for (int spelling = 0; spelling < 4; ++spelling)
            names.push_back(artistName(stem, (spelling * 3) % 4));
    for (auto _ : state) {
        std::vector<std::string> copy = names;
        SortArtists(copy);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SortArtists20k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
