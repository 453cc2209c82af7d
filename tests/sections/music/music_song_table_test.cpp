// The song tables: what a playlist entry becomes, the reply split, the song
// line written and read back, and the artist and category lists.
#include "sections/music/song_table.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using namespace keystrel::music;

// Copies the titles out by song index, so one expectation can compare a whole table, its length
// and order included.
std::vector<std::string> titlesOf(const SongTable &t)
{
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < t.songCount(); ++i)
        titles.emplace_back(t.title(i));
    return titles;
}

// Gives each song's category as a name rather than an index into the category list, so a mismatch
// prints readable names.
std::vector<std::string> categoriesOf(const SongTable &t)
{
    std::vector<std::string> categories;
    for (std::size_t i = 0; i < t.songCount(); ++i)
        categories.push_back(t.category(i));
    return categories;
}

TEST(SongTable, EachEntryGivesTitleArtistAndCategory)
{
    struct Case
    {
        std::string path, title, artist, category;
    };
    // The title is the file name without its extension, or the whole entry when no name follows
    // the last separator. Only a backslash folder counts as a category, so the Jazz path with
    // forward slashes gives "Other", as does a file directly under the drive. ".flac" is dropped,
    // but ". 2" and ".Remix" stay, being part of the name. The artist ends at the first hyphen
    // even without blanks around it: "AC-DC - T.N.T" gives "AC".
    const Case cases[] = {
        {"C:\\Music\\Rock\\Band X - Song Y.mp3", "Band X - Song Y", "Band X", "Rock"},
        {"C:\\A\\B - C.wma", "B - C", "B", "A"},
        {"D:\\Intro.mp3", "Unknown-Intro", "Unknown", "Other"},
        {"C:\\Music\\Rock\\", "Unknown-C:\\Music\\Rock\\", "Unknown", "Rock"},
        {"C:\\\\Song - X.mp3", "Song - X", "Song", "Other"},
        {"C:\\x\\  Spaced   -  Song.mp3", "  Spaced   -  Song", "Spaced", "x"},
        {"C:\\x\\Mr. Big - Live.flac", "Mr. Big - Live", "Mr. Big", "x"},
        {"C:\\x\\AC-DC - T.N.T.mp3", "AC-DC - T.N.T", "AC", "x"},
        {"C:\\x\\A - Vol. 2", "A - Vol. 2", "A", "x"},
        {"C:\\x\\A - B.Remix", "A - B.Remix", "A", "x"},
        // Entries the reader used to stop at: no backslash, or names too short.
        {"http://radio.example.com:8000/live", "Unknown-live", "Unknown", "Other"},
        {"http://radio.example.com/", "Unknown-http://radio.example.com/", "Unknown", "Other"},
        {"/home/u/Music/Jazz/Miles - So What.ogg", "Miles - So What", "Miles", "Other"},
        {"Band - Song.mp3", "Band - Song", "Band", "Other"},
        {"C:\\x\\ab", "Unknown-ab", "Unknown", "x"},
        {"C:\\x\\.mp3", "Unknown-.mp3", "Unknown", "x"},
        {"", "Unknown-", "Unknown", "Other"},
    };
    for (const Case &c : cases) {
        const std::string title = songTitle(c.path);
        EXPECT_EQ(title, c.title) << c.path;
        // The artist is read from the finished title, not from the path, so the "Unknown-" put
        // before a title without a hyphen is also what makes its artist "Unknown".
        EXPECT_EQ(artistOfTitle(title), c.artist) << c.path;
        EXPECT_EQ(SongCategory(c.path), c.category) << c.path;
    }
}

TEST(SongTable, PlaylistReplySplitsAtEveryBreak)
{
    using Parts = std::vector<std::string>;
    // Breaks at the end add no parts, even when doubled, while an empty part at the start or in
    // the middle is kept and so holds its position in the list. The separator is matched by case:
    // "<br>" stays inside its entry.
    const std::pair<std::string, Parts> cases[] = {
        {"", {}},
        {"<BR>", {}},
        {"a", {"a"}},
        {"a<BR>b<BR>", {"a", "b"}},
        {"a<BR>b<BR><BR>", {"a", "b"}},
        {"a<BR><BR>b", {"a", "", "b"}},
        {"<BR>a", {"", "a"}},
        {"a<br>b", {"a<br>b"}},
        {"C:\\M\\Pop\\Abba - A.mp3<BR>C:\\M\\Rock\\ABBA - B.mp3<BR>http://x/s<BR>Abba - C",
         {"C:\\M\\Pop\\Abba - A.mp3", "C:\\M\\Rock\\ABBA - B.mp3", "http://x/s", "Abba - C"}},
    };
    for (const auto &[reply, parts] : cases) {
        EXPECT_EQ(splitPlaylistReply(reply), parts) << reply;
        // The count must agree with the split, trailing breaks included, since it is obtained by a
        // separate call.
        EXPECT_EQ(playlistPartCount(reply), parts.size()) << reply;
        // Tables made straight from the reply are those made from its parts.
        const SongTable direct = buildSongTableFromReply(reply);
        // Built from the expected parts written above, not from the splitter's output, so a wrong
        // split cannot cancel itself out in the comparisons below.
        const SongTable fromParts = buildSongTable(parts);
        EXPECT_EQ(titlesOf(direct), titlesOf(fromParts)) << reply;
        EXPECT_EQ(categoriesOf(direct), categoriesOf(fromParts)) << reply;
        EXPECT_EQ(direct.artistOf, fromParts.artistOf) << reply;
        EXPECT_EQ(direct.artists, fromParts.artists) << reply;
    }
}

// A playlist of tens of millions of short entries must not become tens of
// millions of songs: the first kMaxSongs are taken.
TEST(SongTable, OnlyTheFirstMillionSongsAreTaken)
{
    std::string reply;
    for (std::size_t i = 0; i < kMaxSongs; ++i)
        reply += "x<BR>";
    // These two entries lie past the limit and have artists of their own, so taking either would
    // show in the artist list as well as in the song count.
    reply += "y - past<BR>z - past";
    std::size_t parts = 0;
    const SongTable t = buildSongTableFromReply(reply, kMaxSongs, &parts);
    ASSERT_EQ(t.songCount(), kMaxSongs);
    EXPECT_EQ(parts, kMaxSongs + 2) << "the parts past those taken are still counted";
    EXPECT_EQ(t.title(kMaxSongs - 1), "Unknown-x");
    EXPECT_EQ(t.artists, (std::vector<std::string>{"Unknown"}));
    EXPECT_EQ(t.categoryList.categoryOf.size(), kMaxSongs);
    // The same limit at a size that can be read: of three entries two become songs, yet the count
    // reported is 3.
    EXPECT_EQ(titlesOf(buildSongTableFromReply("a - 1<BR>b - 2<BR>c - 3", 2, &parts)),
              (std::vector<std::string>{"a - 1", "b - 2"}));
    EXPECT_EQ(parts, 3u);
    EXPECT_EQ(listTooLongLine(kMaxSongs), "The music server's list is too long: showing the first 1000000 songs.");
}

TEST(SongTable, PartsThatNeverAgreeAreTakenAtLastAttempt)
{
    // The first two arguments are the counts that should agree, the third is the attempt, counted
    // from 1. Equal counts are taken at once, even 0 and 0. A difference in either direction is
    // refused until attempt kPlaylistAttempts, which accepts it so that the asking ends.
    EXPECT_TRUE(takePlaylistParts(3, 3, 1));
    EXPECT_TRUE(takePlaylistParts(0, 0, 1));
    EXPECT_FALSE(takePlaylistParts(4, 3, 1));
    EXPECT_FALSE(takePlaylistParts(2, 3, kPlaylistAttempts - 1));
    EXPECT_TRUE(takePlaylistParts(2, 3, kPlaylistAttempts));
}

TEST(SongTable, SongLinesReadBackAsTheirSong)
{
    // Songs are indexed from 0 but numbered from 1, padded to four digits: index 8 prints "0009".
    // The padding is a minimum, so index 9999 prints "10000" and must still parse.
    const std::pair<std::size_t, std::string> cases[] = {
        {0, "0001.  A - B"},
        {8, "0009.  A - B"},
        {9998, "9999.  A - B"},
        {9999, "10000.  A - B"},
        {123456, "123457.  A - B"},
    };
    for (const auto &[song, line] : cases) {
        EXPECT_EQ(songLine(song, "A - B"), line);
        EXPECT_EQ(parseSongLine(line), (SongLine{song, "A - B", false})) << line;
        EXPECT_EQ(parseSongLine(std::string(kSentMark) + line), (SongLine{song, "A - B", true})) << line;
    }
}

TEST(SongTable, SongLineTitleIsEverythingAfterTheGap)
{
    // The gap is a full stop and two blanks, and the first one ends the number. The later "Big.
    // Live" therefore belongs to the title.
    EXPECT_EQ(parseSongLine("0002.  Mr. Big.  Live - X"), (SongLine{1, "Mr. Big.  Live - X", false}));
    EXPECT_EQ(parseSongLine("0003.  "), (SongLine{2, "", false}));
    // "0000" is refused because numbering starts at 1 and no index lies before song 0. A number
    // too large to hold gives no song instead of a wrapped index.
    for (const char *bad : {"", "abc", "0000.  A", "0001. A", "0001:  A", "(Sent)0001.  A", " 0001.  A",
                            "99999999999999999999999.  A"})
        EXPECT_EQ(parseSongLine(bad), std::nullopt) << bad;
}

TEST(SongTable, ArtistsDifferingInCaseAreTwo)
{
    ArtistTable table;
    // AddArtist returns the name's index, the existing one for a repeat, and -1 for a blank name,
    // which is not stored.
    EXPECT_EQ(table.AddArtist("ABBA"), 0);
    EXPECT_EQ(table.AddArtist("Abba"), 1);
    EXPECT_EQ(table.AddArtist("ABBA"), 0);
    EXPECT_EQ(table.AddArtist(""), -1);
    EXPECT_EQ(table.AddArtist("   "), -1);
    EXPECT_EQ(table.names(), (std::vector<std::string>{"ABBA", "Abba"}));
}

TEST(SongTable, CategoriesListedOnceByWholeName)
{
    struct Case
    {
        std::vector<std::string> categories, listed;
        std::vector<int> categoryOf;
    };
    // Names keep the order of first appearance, and categoryOf holds one index per song. "Rock"
    // inside "Hard Rock" or "Rock,Pop" is no match: the third case lists three names, and its last
    // song points back to "Pop" at 1.
    const Case cases[] = {
        {{"Hard Rock", "Rock"}, {"Hard Rock", "Rock"}, {0, 1}},
        {{"Rock", "Hard Rock"}, {"Rock", "Hard Rock"}, {0, 1}},
        {{"Rock,Pop", "Pop", "Rock", "Pop"}, {"Rock,Pop", "Pop", "Rock"}, {0, 1, 2, 1}},
        {{"Jazz", "jazz", "Jazz", "Other"}, {"Jazz", "jazz", "Other"}, {0, 1, 0, 2}},
        {{}, {}, {}},
    };
    for (const Case &c : cases) {
        CategoryList list = FillCategoryList(c.categories);
        EXPECT_EQ(list.names, c.listed);
        EXPECT_EQ(list.categoryOf, c.categoryOf);
    }
}

TEST(SongTable, TablesFromAPlaylist)
{
    const SongTable t = buildSongTable(splitPlaylistReply("x\\Pop\\Abba - A.mp3<BR>x\\Pop\\ABBA - B.mp3<BR>"
                                                          "x\\Hard Rock\\Zed - C.mp3<BR>http://s/live<BR>"
                                                          "x\\Rock\\ - Nameless.mp3<BR>"));
    EXPECT_EQ(titlesOf(t), (std::vector<std::string>{"Abba - A", "ABBA - B", "Zed - C", "Unknown-live", " - Nameless"}));
    EXPECT_EQ(categoriesOf(t), (std::vector<std::string>{"Pop", "Pop", "Hard Rock", "Other", "Rock"}));
    // The exchange sort leaves these two in the order opposite to their arrival.
    EXPECT_EQ(t.artists, (std::vector<std::string>{"ABBA", "Abba", "Unknown", "Zed"}));
    // Abba arrived first but sorts second, so song 0 now points to 1. The last title has nothing
    // before its hyphen, so that song has no artist and keeps -1.
    EXPECT_EQ(t.artistOf, (std::vector<int>{1, 0, 3, 2, -1}));
    // Unlike the artists, the categories stay in order of arrival.
    EXPECT_EQ(t.categoryList.names, (std::vector<std::string>{"Pop", "Hard Rock", "Other", "Rock"}));
    EXPECT_EQ(t.line(3), "0004.  Unknown-live");
}

// Each song's artist index must still name its artist after the sort moved
// the names about.
TEST(SongTable, ArtistIndexSurvivesTheSort)
{
    // A fixed seed repeats the same playlist on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> artist(0, 299), caseBits(0, 7);
    std::vector<std::string> paths;
    for (int i = 0; i < 3000; ++i) {
        std::string name = "art" + std::to_string(artist(rng));
        int bits = caseBits(rng);
        // Each set bit capitalises one letter of "art": 5 is binary 101 and gives "ArT". With 300
        // numbers and 8 spellings, many names differ only in case, which is where a wrong index
        // could slip through.
        for (int k = 0; k < 3; ++k)
            if (bits & (1 << k))
                name[static_cast<std::size_t>(k)] = static_cast<char>(name[static_cast<std::size_t>(k)] - 'a' + 'A');
        paths.push_back("C:\\M\\F" + std::to_string(i % 17) + "\\" + name + " - Song " + std::to_string(i) + ".mp3");
    }
    const SongTable t = buildSongTable(paths);
    ASSERT_EQ(t.songCount(), paths.size());
    for (std::size_t i = 0; i < t.songCount(); ++i) {
        // Stops the test before -1 is cast to an unsigned index far outside the artist list.
        ASSERT_GE(t.artistOf[i], 0);
        EXPECT_EQ(t.artists[static_cast<std::size_t>(t.artistOf[i])], artistOfTitle(t.title(i))) << i;
    }
}

} // namespace
