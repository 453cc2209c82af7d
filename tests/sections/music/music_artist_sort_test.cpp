// The artist sort against the exchange procedure it stands for, written out
// directly here, on random tables full of names that differ only in case.
#include "common/blanks.h"
#include "sections/music/artist_sort.h"
#include "sections/music/song_table.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using namespace keystrel::music;

// The procedure as the list has always been sorted: every pair (i, j)
// exchanged when the upper-cased entry at i sorts before the one at j.
// Each entry's upper-cased form travels with it, so the n² passes stay quick.
void exchangeSort(std::vector<std::string> &a)
{
    std::vector<std::pair<std::string, std::string>> t;
    for (const std::string &name : a)
        t.emplace_back(asciiUpper(name), name);
    for (std::size_t i = 0; i < t.size(); ++i)
        for (std::size_t j = 0; j < t.size(); ++j)
            if (!t[i].second.empty() && !t[j].second.empty() && t[i].first < t[j].first)
                std::swap(t[i], t[j]);
    for (std::size_t i = 0; i < t.size(); ++i)
        a[i] = t[i].second;
}

// Distinct names from a small alphabet, so many differ only in case. "_"
// and "[" lie between the upper- and lower-case letters, and a byte above
// 127 must compare as unsigned.
std::vector<std::string> randomArtists(std::size_t count, unsigned seed)
{
    static const std::string alphabet = "aAbBcC_[ 9\xC4";
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> len(1, 4), pick(0, alphabet.size() - 1);
    ArtistTable table;
    for (std::size_t tries = 0; table.artistCount() < count && tries < count * 50; ++tries) {
        std::string name;
        for (std::size_t k = len(rng); k > 0; --k)
            name += alphabet[pick(rng)];
        table.AddArtist(std::string(keystrel::trimBlanks(name, keystrel::kSpaceBlanks)));
    }
    return table.names();
}

TEST(ArtistSort, SmallTablesLeaveTheExchangeOrder)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"Abba"},
        {"Abba", "ABBA"},
        {"ABBA", "Abba"},
        {"b", "Abba", "ABBA", "a", "abba"},
        {"zz", "Zz", "a", "zZ", "A", "ZZ", "b"},
        {"_x", "Ax", "ax", "[q"},
    };
    for (const auto &names : cases) {
        std::vector<std::string> expected = names, actual = names;
        exchangeSort(expected);
        SortArtists(actual);
        EXPECT_EQ(actual, expected) << "table of " << names.size();
    }
}

TEST(ArtistSort, RandomTablesLeaveTheExchangeOrder)
{
    for (std::size_t size : {2u, 3u, 7u, 40u, 300u, 2500u}) {
        for (unsigned seed : {1u, 2u, 3u, 4u}) {
            const std::vector<std::string> names = randomArtists(size, seed * 7919 + size);
            std::vector<std::string> expected = names, actual = names;
            exchangeSort(expected);
            SortArtists(actual);
            ASSERT_EQ(actual, expected) << "size " << size << ", seed " << seed;
        }
    }
}

} // namespace
