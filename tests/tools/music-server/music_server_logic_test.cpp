// The music server's plain parts: queue entries as panel paths, the command
// line, where MPD is found, the two volume scales, and the position between
// two readings of MPD's status.
#include "cover_cache.h"
#include "options.h"
#include "song_path.h"
#include "song_position.h"

#include <cmath>
#include <gtest/gtest.h>

namespace keystrel::musicserver {
namespace {

TEST(SongPath, QueueEntriesBecomePathsThePanelCuts)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Rock/Band X - Song Y.mp3", "M:\\Rock\\Band X - Song Y.mp3"},
        {"Intro.wav", "M:\\Intro.wav"}, // one backslash: the panel's "Other"
        {"a/b/c/Deep.ogg", "M:\\a\\b\\c\\Deep.ogg"},
        // The panel cuts four characters: every extension is made three long.
        {"Jazz/Trio - Blue.flac", "M:\\Jazz\\Trio - Blue.fla"},
        {"Jazz/Trio - Blue.ra", "M:\\Jazz\\Trio - Blue.ra_"},
        {"Jazz/No Extension", "M:\\Jazz\\No Extension.___"},
        {"Jazz/.hidden", "M:\\Jazz\\.hidden.___"},
        // Names holding what the panel reads as structure.
        {"Odd\\Folder/A<BR>B.mp3", "M:\\Odd_Folder\\A(BR)B.mp3"},
        // Streams keep their form, but are one entry like any file.
        {"http://radio.example/stream.mp3", "http://radio.example/stream.mp3"},
        {"http://radio.example/a<BR>b~c\\d.mp3", "http://radio.example/a(BR)b~c_d.mp3"},
    };
    for (const auto &[uri, path] : cases)
        EXPECT_EQ(panelPath(uri), path) << uri;
}

TEST(SongPath, TitleIsTheFileNameWithoutExtension)
{
    EXPECT_EQ(titleOfPath("M:\\Rock\\Band X - Song Y.mp3"), "Band X - Song Y");
    EXPECT_EQ(titleOfPath("M:\\Jazz\\No Extension.___"), "No Extension");
    EXPECT_EQ(titleOfPath("http://radio.example/live"), "live");
}

TEST(Options, ParsesTheCommandLine)
{
    std::string error;
    auto o = parseOptions({"--port", "9000", "--listen", "0.0.0.0", "--allow", "10.0.0.0/8", "--allow",
                           "192.168.1.0/24", "--mpd", "/run/mpd/socket", "--password-file", "/etc/pw"},
                          error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->port, 9000);
    EXPECT_EQ(o->listen, "0.0.0.0");
    EXPECT_EQ(o->allow, (std::vector<std::string> {"10.0.0.0/8", "192.168.1.0/24"}));
    EXPECT_EQ(o->mpd, "/run/mpd/socket");
    EXPECT_EQ(o->passwordFile, "/etc/pw");

    auto defaults = parseOptions({}, error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->port, 8888);
    EXPECT_EQ(defaults->listen, "127.0.0.1");
    EXPECT_TRUE(defaults->allow.empty());

    for (const std::vector<std::string> &bad : {std::vector<std::string> {"--port", "-1"}, {"--port", "65536"},
                                               {"--port", "12ab"}, {"--allow"}, {"--mpd", ""}, {"extra"}}) {
        EXPECT_FALSE(parseOptions(bad, error)) << bad.front();
        EXPECT_NE(error, "");
    }
}

TEST(MpdTarget, OptionFirstThenTheEnvironmentOfMpdClients)
{
    struct Case
    {
        std::optional<std::string> option;
        const char *host;
        const char *port;
        std::string wantHost;
        unsigned wantPort;
        std::string wantPassword;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1:6601", "pw@elsewhere", "7000", "127.0.0.1", 6601, ""},
        {"/run/mpd/socket", nullptr, nullptr, "/run/mpd/socket", 0, ""},
        {"music.local", nullptr, nullptr, "music.local", 0, ""},
        {"[::1]:6602", nullptr, nullptr, "::1", 6602, ""},
        {std::nullopt, "secret@music.local", "6603", "music.local", 6603, "secret"},
        {std::nullopt, "@mpd-abstract", nullptr, "@mpd-abstract", 0, ""},
        {std::nullopt, nullptr, nullptr, "", 0, ""},
    };
    for (const auto &c : cases) {
        std::string error;
        auto t = resolveTarget(c.option, c.host, c.port, error);
        ASSERT_TRUE(t) << error;
        EXPECT_EQ(t->host, c.wantHost);
        EXPECT_EQ(t->port, c.wantPort);
        EXPECT_EQ(t->password, c.wantPassword);
        EXPECT_EQ(t->describe().find("secret"), std::string::npos);
    }
    std::string error;
    EXPECT_FALSE(resolveTarget(std::string("host:0"), nullptr, nullptr, error));
    EXPECT_FALSE(resolveTarget(std::nullopt, "host", "x", error));
}

// The panel sends round(level * 255 / 100) with halves to even and reads
// round(reply * 100 / 255): every level must come back unchanged.
TEST(VolumeScale, EveryPanelLevelSurvivesTheRoundTripThroughTheMixer)
{
    for (int level = 0; level <= 100; ++level) {
        const long long sent = std::llrint(level * 255.0 / 100.0);
        const int mixer = mixerFromPlayer(sent);
        EXPECT_EQ(mixer, level);
        EXPECT_EQ(std::llrint(playerFromMixer(mixer) * 100.0 / 255.0), level);
    }
    EXPECT_EQ(mixerFromPlayer(-5), 0);
    EXPECT_EQ(mixerFromPlayer(1000), 100);
    EXPECT_EQ(playerFromMixer(100), 255);
}

// MPD's elapsed time is read once and then kept: the position runs on from it
// while the song plays, and stops at the song's end.
TEST(SongPosition, RunsOnFromTheReadingOnlyWhilePlaying)
{
    using std::chrono::milliseconds;
    struct Case
    {
        const char *what;
        bool playing;
        int elapsedMs;
        int total;
        int sinceMs;
        int seconds;
    };
    const std::vector<Case> cases = {
        { "just read", true, 12'400, 60, 0, 12 },
        { "playing on", true, 12'400, 60, 2'700, 15 },
        { "the parts make a second", true, 12'600, 60, 400, 13 },
        { "paused", false, 12'400, 60, 9'000, 12 },
        { "stopped", false, 0, 0, 9'000, 0 },
        { "past the end", true, 58'000, 60, 10'000, 60 },
        { "a stream has no end", true, 58'000, 0, 10'000, 68 },
        { "an hour in", true, 3'599'500, 7'200, 500, 3'600 },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(positionSeconds(c.playing, milliseconds(c.elapsedMs), c.total, milliseconds(c.sinceMs)),
            c.seconds)
            << c.what;
    }
}

} // namespace
} // namespace keystrel::musicserver

namespace keystrel::musicserver {
namespace {

Cover coverOf(std::size_t size, char fill)
{
    return {std::make_shared<const std::string>(size, fill), "image/png"};
}

// The cache keeps the most recently used pictures within both bounds, and a
// picture larger than all it may hold not at all.
TEST(CoverCache, KeepsTheLastUsedWithinCountAndBytes)
{
    struct Step
    {
        const char *put; // a song file, or null for a look-up only
        std::size_t size;
        const char *find;
        bool found;
        std::size_t entries, bytes;
    };
    const std::vector<Step> steps = {
        {"a", 40, "a", true, 1, 40},
        {"b", 40, "a", true, 2, 80},   // a is now the most recent
        {"c", 40, "b", false, 2, 80},  // 120 bytes would not fit: b, the least recent, went
        {"d", 10, "a", true, 3, 90},   // a is the most recent again
        {"e", 10, "c", false, 3, 60},  // three entries at most: c, the least recent, went
        {"e", 30, "e", true, 3, 80},   // a newer picture of the same file replaces the old
        {"f", 101, "f", false, 3, 80}, // larger than the whole cache: never kept
        {nullptr, 0, "nothing", false, 3, 80},
    };
    CoverCache cache(3, 100);
    for (const auto &step : steps) {
        SCOPED_TRACE(std::string(step.put ? step.put : "-") + " then " + step.find);
        if (step.put)
            cache.put(step.put, coverOf(step.size, 'x'));
        const auto found = cache.find(step.find);
        EXPECT_EQ(found.has_value(), step.found);
        EXPECT_EQ(cache.size(), step.entries);
        EXPECT_EQ(cache.bytes(), step.bytes);
    }
    const auto e = cache.find("e");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->bytes->size(), 30u);
    EXPECT_EQ(e->type, "image/png");
}

} // namespace
} // namespace keystrel::musicserver
