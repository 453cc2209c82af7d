// Title search: folding, words, matching, and narrowing from the last result.
#include "sections/music/song_search.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using namespace keystrel::music;

TEST(SongSearch, FoldsCaseAndAccents)
{
    struct Case
    {
        std::string text, folded;
    };
    const Case cases[] = {
        { "ABBA - Waterloo", "abba - waterloo" }, { "", "" }, { "AZaz09 -_.[]", "azaz09 -_.[]" },
        // Latin-1 Supplement, both cases, and the letters that fold to two.
        { "\xC3\x80\xC3\x81\xC3\x82\xC3\x83\xC3\x84\xC3\x85", "aaaaaa" }, // ÀÁÂÃÄÅ
        { "\xC3\xA9\xC3\xA8\xC3\xAA\xC3\xAB\xC3\x89", "eeeee" }, // éèêëÉ
        { "\xC3\x87\xC3\xA7\xC3\x91\xC3\xB1\xC3\x98\xC3\xB8\xC3\xBF", "ccnnooy" },
        { "Stra\xC3\x9F"
          "e \xC3\x86gir \xC3\x9Eorn \xC3\xB0",
            "strasse aegir thorn d" },
        // Latin Extended-A, first to last.
        { "\xC4\x80\xC4\x81\xC4\x8C\xC4\x8D\xC4\x90\xC4\x91", "aaccdd" }, // ĀāČčĐđ
        { "\xC5\x81\xC3\xB3"
          "d\xC5\xBA",
            "lodz" }, // Łódź
        { "\xC4\xB0stanbul \xC4\xB1", "istanbul i" }, // İstanbul ı
        { "\xC5\x92uvre \xC4\xB2 \xC5\xBF", "oeuvre ij s" }, // Œuvre Ĳ ſ
        { "\xC5\xA0\xC5\xA1\xC5\xBD\xC5\xBE\xC5\xB8", "sszzy" }, // ŠšŽžŸ
        // Signs in the range are kept; a combining accent is dropped.
        { "2\xC3\x97"
          "3\xC3\xB7",
            "2\xC3\x97"
            "3\xC3\xB7" },
        { "Cafe\xCC\x81", "cafe" },
        // Greek and Cyrillic capitals in lower case; other scripts kept.
        { "\xCE\x91\xCE\xB2 \xD0\x9C\xD0\xB8\xD0\x81", "\xCE\xB1\xCE\xB2 \xD0\xBC\xD0\xB8\xD1\x91" },
        { "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5" },
        // Not UTF-8: Windows-1252, as the screen shows it, written as UTF-8.
        { "Caf\xE9 \xC9t\xE9", "cafe ete" }, { "\x8A\x9E\x8C \x80", "szoe \xE2\x82\xAC" },
        { "\xC3", "a" }, // a lone lead byte is "Ã" in Windows-1252
        { "\xED\xA0\x80", "i\xC2\xA0\xE2\x82\xAC" }, // a surrogate is not UTF-8
    };
    for (const Case &c : cases)
        EXPECT_EQ(foldForSearch(c.text), c.folded) << c.text;
}

TEST(SongSearch, WordsAndMatches)
{
    EXPECT_EQ(searchWords("  Caf\xC3\xA9   DEL  mar "), (std::vector<std::string> { "cafe", "del", "mar" }));
    EXPECT_TRUE(searchWords("   ").empty());
    // Words that ask nothing more of a title are dropped, and a pasted page
    // counts only as far as the box takes: every word is a look at every
    // title, so 16 000 of them froze the view for seconds.
    EXPECT_EQ(
        searchWords("queen Que QUEEN radio ga ga"), (std::vector<std::string> { "queen", "radio", "ga" }));
    std::string pasted;
    for (int i = 0; i < 16000; ++i)
        pasted += i % 2 ? "b " : "a ";
    EXPECT_EQ(searchWords(pasted + "zzz"), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(searchWords(std::string(kSearchMaxBytes - 1, 'x') + "\xC3\xA9tude"),
        (std::vector<std::string> { std::string(kSearchMaxBytes - 1, 'x') }))
        << "cut before a character, never inside one";
    // A query in Windows-1252 is no UTF-8: its bytes from 0x80 to 0xBF are
    // characters of their own, so it is cut at the limit, not run back to its start.
    std::string quoted;
    for (std::size_t i = 1; i < kSearchMaxBytes; ++i)
        quoted += "\xE2\x80\x99"; // U+2019, the folded form of 0x92
    EXPECT_EQ(searchWords("x" + std::string(kSearchMaxBytes + 20, '\x92')), (std::vector<std::string>{"x" + quoted}));

    struct Case
    {
        std::string title, query;
        bool matches;
    };
    const Case cases[] = {
        { "Caf\xC3\xA9 del Mar - Energia", "cafe", true },
        { "Caf\xC3\xA9 del Mar - Energia", "CAF\xC3\x89", true },
        { "Caf\xC3\xA9 del Mar - Energia", "mar energ", true },
        { "Caf\xC3\xA9 del Mar - Energia", "energ  mar", true }, // any order
        { "Caf\xC3\xA9 del Mar - Energia", "mar jazz", false }, // every word
        { "Caf\xC3\xA9 del Mar - Energia", "cafe del mar - e", true },
        { "Caf\xC3\xA9 del Mar - Energia",
            "caf\xC3\xA9"
            "del",
            false },
        { "Motorhead - Ace", "mot\xC3\xB6rhead", true },
        { "Mot\xC3\xB6rhead - Ace", "motorhead", true },
        { "Stra\xC3\x9F"
          "enbahn",
            "strasse", true },
        { "Strassenbahn", "stra\xC3\x9F", true },
        { "Song", "", true },
    };
    for (const Case &c : cases)
        EXPECT_EQ(holdsEveryWord(foldForSearch(c.title), searchWords(c.query)), c.matches)
            << c.title << " / " << c.query;
}

std::vector<std::size_t> bruteForce(const SongTable &t, const std::string &query)
{
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < t.songCount(); ++i)
        if (holdsEveryWord(foldForSearch(t.title(i)), searchWords(query)))
            found.push_back(i);
    return found;
}

// Typing, adding words, erasing and starting again: each result is the one
// a search of every title gives, and a query that adds to the last one looks
// only at what that one found.
TEST(SongSearch, NarrowsFromTheLastResultAndWidensAgain)
{
    const SongTable t = buildSongTable({
        "C:\\m\\x\\Abba - Waterloo.mp3",
        "C:\\m\\x\\Abba - Dancing Queen.mp3",
        "C:\\m\\x\\Beyonc\xC3\xA9 - Halo.mp3",
        "C:\\m\\x\\Queen - Bohemian Rhapsody.mp3",
        "C:\\m\\x\\Queen - Radio Ga Ga.mp3",
        "C:\\m\\x\\BEYONCE - Crazy.mp3",
        "C:\\m\\x\\Intro.mp3",
    });
    SongSearch search;
    EXPECT_FALSE(search.prepared());
    struct Step
    {
        std::string query;
        std::vector<std::size_t> found;
        std::size_t lookedAt;
    };
    const Step steps[] = {
        { "q", { 1, 3, 4 }, 7 },
        { "qu", { 1, 3, 4 }, 3 },
        { "queen", { 1, 3, 4 }, 3 },
        { "queen ", { 1, 3, 4 }, 0 }, // the same words: nothing looked at
        { "queen r", { 3, 4 }, 3 },
        { "queen rh", { 3 }, 2 },
        { "queen r", { 3, 4 }, 7 }, // erased: every title again
        { "beyonce", { 2, 5 }, 7 },
        { "BEYONC\xC3\x89 cr", { 5 }, 2 },
        { "", { 0, 1, 2, 3, 4, 5, 6 }, 7 },
        { "zzz", {}, 7 },
        { "zzzz", {}, 0 },
        { "unknown-", { 6 }, 7 },
    };
    for (const Step &s : steps) {
        EXPECT_EQ(search.find(t, s.query), s.found) << s.query;
        EXPECT_EQ(search.find(t, s.query), bruteForce(t, s.query)) << s.query;
        // (the second find had the same words: it looked at nothing)
    }
    SongSearch fresh;
    for (const Step &s : steps) {
        fresh.reset();
        EXPECT_EQ(fresh.find(t, s.query), s.found) << s.query;
    }
    search.reset();
    search.find(t, "q");
    EXPECT_EQ(search.lastLookedAt(), 7u);
    search.find(t, "qu");
    EXPECT_EQ(search.lastLookedAt(), 3u);
}

// A table swapped for another of a different size is folded again.
TEST(SongSearch, ANewTableIsFoldedAgain)
{
    SongSearch search;
    const SongTable a = buildSongTable({ "C:\\m\\x\\A - One.mp3" });
    const SongTable b = buildSongTable({ "C:\\m\\x\\B - One.mp3", "C:\\m\\x\\B - Two.mp3" });
    EXPECT_EQ(search.find(a, "one"), std::vector<std::size_t> { 0 });
    EXPECT_EQ(search.find(b, "one"), std::vector<std::size_t> { 0 });
    EXPECT_EQ(search.find(b, "b"), (std::vector<std::size_t> { 0, 1 }));
    EXPECT_EQ(search.foldedTitle(1), "b - two");
    // Titles folded elsewhere, as the view does on another thread.
    SongSearch aside;
    aside.adopt(foldTitles(b.titleText, b.titleEnd));
    EXPECT_TRUE(aside.prepared());
    EXPECT_EQ(aside.find(b, "TWO"), std::vector<std::size_t> { 1 });
    EXPECT_EQ(aside.lastLookedAt(), 2u);
}

} // namespace
