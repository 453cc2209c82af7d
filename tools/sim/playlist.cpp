// Playlist generator of the simulated music servers.
#include "playlist.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string_view>

namespace keystrel::sim {

namespace {

// No folder name occurs inside another, so every folder stays its own category.
constexpr std::array<std::string_view, 24> kFolders = {
    "Rock", "Jazz", "Pop", "Blues", "Classical", "Soul", "Country", "Electronic",
    "Folk", "Reggae", "Hip Hop", "Metal", "Funk", "Ambient", "Latin", "Gospel",
    "Swing", "Disco", "Punk", "Grunge", "Ska", "Opera", "Lounge", "Trance",
};
// Combined with kNouns into 400 band names. The order and size of these tables decide what a draw
// picks, so any edit changes the playlist of an existing seed.
constexpr std::array<std::string_view, 20> kAdjectives = {
    "Silver", "Velvet", "Electric", "Midnight", "Golden", "Crimson", "Hollow", "Paper",
    "Wandering", "Broken", "Quiet", "Neon", "Northern", "Lucky", "Frozen", "Wild",
    "Distant", "Copper", "Blue", "Restless",
};
constexpr std::array<std::string_view, 20> kNouns = {
    "Foxes", "Harbours", "Engines", "Sparrows", "Lanterns", "Rivers", "Giants", "Mirrors",
    "Pilots", "Orchards", "Tides", "Kites", "Wolves", "Strangers", "Bells", "Comets",
    "Saints", "Owls", "Lines", "Horses",
};
constexpr std::array<std::string_view, 20> kFirstNames = {
    "Marta", "Jonas", "Ella", "Tomasz", "Ines", "Oskar", "Lena", "Ruben", "Zoë", "Felix",
    "Nora", "Anton", "Clara", "Mateo", "Greta", "Hugo", "Ada", "Milo", "Vera", "Emil",
};
// Combined with kFirstNames into another 400 names, which makes a pool of 800.
constexpr std::array<std::string_view, 20> kLastNames = {
    "Lind", "Brandt", "Moreau", "Kowal", "Núñez", "Halvorsen", "Castell", "Weber", "Doyle", "Sato",
    "Varga", "Olsen", "Ferreira", "Novak", "Quinn", "Berger", "Rossi", "Hale", "Marsh", "Eklund",
};
constexpr std::array<std::string_view, 24> kTitleWords = {
    "Morning", "Train", "Rain", "Window", "Summer", "Letter", "Road", "Dream", "Fire", "Shadow",
    "Garden", "Ocean", "Light", "Heart", "City", "Night", "Song", "River", "Dance", "Winter",
    "Echo", "Home", "Stars", "Coffee",
};
// The repeats are weights: three songs in four get .mp3, one in four .wma.
constexpr std::array<std::string_view, 4> kExtensions = {".mp3", ".mp3", ".mp3", ".wma"};

// The generator's output is fixed by the standard; the mappings below are our
// own, so a seed gives the same playlist with every standard library.
class Dice
{
public:
    explicit Dice(unsigned seed)
        : m_engine(seed)
    {
    }
    // Gives 0 to n - 1. For n == 0 it returns 0 without drawing, so the sequence does not move on.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(m_engine() % n); }

private:
    std::mt19937 m_engine;
};

// Builds all 800 names and shuffles them before taking the first count. The shuffle makes 799
// draws whatever the count, so the number of artists does not shift where the later draws begin.
std::vector<std::string> artistNames(std::size_t count, Dice &dice)
{
    std::vector<std::string> pool;
    for (auto a : kAdjectives)
        for (auto n : kNouns)
            pool.push_back("The " + std::string(a) + " " + std::string(n));
    for (auto f : kFirstNames)
        for (auto l : kLastNames)
            pool.push_back(std::string(f) + " " + std::string(l));
    // Fisher-Yates, written out because std::shuffle may give different orders with different
    // standard libraries.
    for (std::size_t i = pool.size(); i > 1; --i)
        std::swap(pool[i - 1], pool[dice.below(i)]);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        // Past the pool the names come round again with a number: index 800 is the first name plus
        // " 2", index 1600 the same plus " 3".
        std::string name = pool[i % pool.size()];
        if (i >= pool.size())
            name += " " + std::to_string(i / pool.size() + 1);
        names.push_back(std::move(name));
    }
    return names;
}

// The first 24 folders have plain names; after that index 24 is "Rock 2" and index 25 "Jazz 2".
std::string folderName(std::size_t i)
{
    std::string name(kFolders[i % kFolders.size()]);
    if (i >= kFolders.size())
        name += " " + std::to_string(i / kFolders.size() + 1);
    return name;
}

} // namespace

std::vector<Song> generatePlaylist(const PlaylistRecipe &recipe)
{
    std::vector<Song> songs;
    if (recipe.songs <= 0)
        return songs;
    // Zero or fewer folders or artists count as one, so the remainders below never divide by zero.
    const std::size_t folders = static_cast<std::size_t>(std::max(1, recipe.folders));
    const std::size_t artistCount = static_cast<std::size_t>(std::max(1, recipe.artists));
    Dice dice(recipe.seed);
    const auto artists = artistNames(artistCount, dice);
    songs.reserve(static_cast<std::size_t>(recipe.songs));
    for (std::size_t k = 0; k < static_cast<std::size_t>(recipe.songs); ++k) {
        // The first songs go through the artists in turn, one each; later songs draw one.
        const std::size_t artist = k < artistCount ? k : dice.below(artistCount);
        // Artists mostly keep to their own folder; the first songs make sure
        // every folder is used.
        std::size_t folder = artist % folders;
        // With 8 folders, song 3 goes to folder 3, while a later song by artist 10 goes to folder
        // 2, except that one in five draws its folder freely.
        if (k < folders)
            folder = k;
        else if (dice.below(5) == 0)
            folder = dice.below(folders);
        // The order of the draws is part of the result. Each has its own statement, since C++ does
        // not fix the order in which the operands of + are evaluated.
        const std::size_t word = dice.below(kTitleWords.size());
        std::string title = std::string(kTitleWords[word]);
        title += " ";
        // The offset of 1 to 23 can never lead back to the first word: from word 23, the draws 0
        // and 22 give words 0 and 22.
        title += kTitleWords[(word + 1 + dice.below(kTitleWords.size() - 1)) % kTitleWords.size()];
        if (dice.below(4) == 0) {
            title += " ";
            title += kTitleWords[dice.below(kTitleWords.size())];
        }
        Song s;
        s.title = artists[artist] + " - " + title;
        s.path = "C:\\Music\\" + folderName(folder) + "\\" + s.title
            + std::string(kExtensions[dice.below(kExtensions.size())]);
        // From 90 to 480 seconds.
        s.length = 90 + static_cast<int>(dice.below(391));
        songs.push_back(std::move(s));
    }
    return songs;
}

std::string titleFromPath(const std::string &path)
{
    auto slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    // A dot at the very start is no extension, so ".mp3" stays whole; "a.b.mp3" becomes "a.b".
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

} // namespace keystrel::sim
