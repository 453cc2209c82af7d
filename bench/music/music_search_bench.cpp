// Keystrokes in the music view's search box over 100 000 songs: the search
// of the titles and the list's rows taken from it, as the view does at each
// key. Titles mix plain and accented names, upper and lower case.
#include "sections/music/play_logic.h"
#include "sections/music/song_search.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <random>
#include <string>

namespace {

using namespace keystrel::music;

constexpr int kSongs = 100000;

const char *const kArtists[] = {
    "Beyonc\xC3\xA9",
    "Mot\xC3\xB6rhead",
    "Sigur R\xC3\xB3s",
    "Bj\xC3\xB6rk",
    "M\xC3\xB6tley Cr\xC3\xBC"
    "e",
    "\xC3\x89"
    "dith Piaf",
    "Dvo\xC5\x99\xC3\xA1k",
    "Queen",
    "ABBA",
    "Daft Punk",
    "The Beatles",
    "Na\xC3\xAFve",
    "Zo\xC3\xAB Keating",
    "Stromae",
    "Ma\xC5\x82"
    "a Orkiestra",
};
const char *const kWords[] = { "love", "night", "Dance", "HEART", "Caf\xC3\xA9", "river",
    "Stra\xC3\x9F"
    "e",
    "summer", "Fire", "blue", "\xC3\x81gua", "Road", "dream", "light", "home" };

SongTable bigTable()
{
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> artist(0, std::size(kArtists) - 1), word(0, std::size(kWords) - 1);
    std::vector<std::string> paths;
    paths.reserve(kSongs);
    for (int i = 0; i < kSongs; ++i) {
        const int a = artist(rng);
        paths.push_back("C:\\Music\\Folder " + std::to_string(i % 500) + "\\" + kArtists[a] + " "
            + std::to_string(i % 1000) + " - " + kWords[word(rng)] + " " + kWords[word(rng)] + " "
            + std::to_string(i) + ".mp3");
    }
    return buildSongTable(paths);
}

const SongTable &table()
{
    static const SongTable t = bigTable();
    return t;
}

// One keystroke as the view handles it: the search, then the rows the list
// shows (the matches that pass the filters).
std::size_t keystroke(SongSearch &search, PlayEngine &engine, std::string_view query)
{
    engine.setSearchMatches(search.find(table(), query));
    return engine.visibleSongs().size();
}

// The wall time of the benchmark's loop per keystroke, in milliseconds:
// what the panel's one thread spends on a key.
class PerKeystroke
{
public:
    PerKeystroke(benchmark::State &state, int keys)
        : m_state(state)
        , m_keys(keys)
    {
    }
    ~PerKeystroke()
    {
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - m_start;
        const double keys = static_cast<double>(m_state.iterations()) * m_keys;
        m_state.counters["ms_per_keystroke"] = keys > 0 ? took.count() / keys : 0;
    }

private:
    benchmark::State &m_state;
    int m_keys;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// The first letter of a list: the titles are folded first.
void BM_FirstKeystrokeFoldingTheTitles(benchmark::State &state)
{
    PlayEngine engine(&table());
    std::size_t shown = 0;
    const PerKeystroke timing(state, 1);
    for (auto _ : state) {
        SongSearch search;
        shown = keystroke(search, engine, "m");
    }
    state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_FirstKeystrokeFoldingTheTitles)->Unit(benchmark::kMillisecond);

// A first letter once the titles are folded: every title looked at.
void BM_FirstLetter(benchmark::State &state)
{
    PlayEngine engine(&table());
    SongSearch search;
    search.prepare(table());
    std::size_t shown = 0;
    bool other = false;
    const PerKeystroke timing(state, 1);
    for (auto _ : state) {
        // Two letters by turns: neither narrows the other.
        shown = keystroke(search, engine, (other = !other) ? "m" : "e");
    }
    state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_FirstLetter)->Unit(benchmark::kMillisecond);

// Typing a word letter by letter, accents included, then a second word.
void typing(benchmark::State &state, const std::vector<std::string> &keys)
{
    PlayEngine engine(&table());
    SongSearch search;
    search.prepare(table());
    std::size_t shown = 0;
    const PerKeystroke timing(state, static_cast<int>(keys.size()) + 1);
    for (auto _ : state) {
        keystroke(search, engine, "x"); // a fresh word: the first key looks at every title
        for (const std::string &query : keys)
            shown = keystroke(search, engine, query);
    }
    state.counters["shown"] = static_cast<double>(shown);
}

void BM_ExtendingAWord(benchmark::State &state)
{
    typing(state, { "c", "ca", "caf", "cafe", "cafe ", "cafe h", "cafe he", "cafe hea" });
}
BENCHMARK(BM_ExtendingAWord)->Unit(benchmark::kMillisecond);

void BM_AWordWithAccents(benchmark::State &state)
{
    typing(state, { "B", "BE", "BEY", "BEYO", "BEYON", "BEYONC", "BEYONC\xC3\x89" });
}
BENCHMARK(BM_AWordWithAccents)->Unit(benchmark::kMillisecond);

// Erasing a letter widens the search: every title again.
void BM_ErasingALetter(benchmark::State &state)
{
    PlayEngine engine(&table());
    SongSearch search;
    search.prepare(table());
    std::size_t shown = 0;
    const PerKeystroke timing(state, 2);
    for (auto _ : state) {
        keystroke(search, engine, "dream lig");
        shown = keystroke(search, engine, "dream li");
    }
    state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_ErasingALetter)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
