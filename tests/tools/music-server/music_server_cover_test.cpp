// keystrel-music-server's extensions against a real MPD: the features it
// announces, seeking in the current song, and song pictures read from MPD
// (inside the file, beside it, none, too large, after MPD closed the
// connection) and kept for the next time; and against a fake MPD, pictures
// that never end.
#include "mpd_fixture.h"
#include "scripted_mpd.h"
#include "support/reply_page.h"

#include <gtest/gtest.h>

namespace keystrel::test {
namespace {

// Compares the server's replies about covers, seeking and polling, byte for byte where a picture
// is expected, with files the fixture wrote itself. The fixture fills MPD's queue directly, then
// starts the server behind a relay, so that the relay's command count shows what the server asked
// of MPD. Tests send panel commands through `ask` and plain targets through `get`; some also read
// MPD's status, or the server's memory and log, to see effects that a reply does not show.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8);
const std::string kJpeg = "\xff\xd8\xff\xe0";

// Song 1: a picture inside the file, larger than one chunk; 2: cover.jpg
// beside it; 3: none; 4: a cover.png beside it too large to hand out;
// 5: a minute of silence to seek in. Outside the queue: Again/Song.flac,
// another picture inside its file.
const std::vector<std::string> kQueue
    = { "Inside/Song.flac", "Beside/Song.wav", "Intro.wav", "Big/Song.wav", "Long/Song.wav" };

std::string picture(const std::string &type, const std::string &bytes)
{
    return "HTTP/1.0 200 OK\r\nServer: keystrel-music-server\r\nContent-Type: " + type
        + "\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n" + bytes;
}

std::string status(const std::string &reply)
{
    return reply.substr(0, reply.find("\r\n"));
}

std::string coverRequest(int song)
{
    return "GET /cover/" + std::to_string(song) + " HTTP/1.0\r\n\r\n";
}

class MusicServerCoverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir.write("music/Inside/Song.flac", flacWithPicture(3, m_inside, "image/png"));
        m_dir.write("music/Again/Song.flac", flacWithPicture(3, m_again, "image/png"));
        m_dir.write("music/Beside/Song.wav", silentWav(1));
        m_dir.write("music/Beside/cover.jpg", m_beside);
        m_dir.write("music/Intro.wav", silentWav(1));
        m_dir.write("music/Big/Song.wav", silentWav(1));
        m_dir.write("music/Big/cover.png", pictureBytes(kPng, 9 * 1024 * 1024));
        m_dir.write("music/Long/Song.wav", silentWav(60));
        m_mpd = std::make_unique<MpdInstance>(m_dir, m_dir.file("music"));
        ASSERT_TRUE(m_mpd->start()) << readFile(m_dir.file("mpd.log"));
        MpdControl control(m_mpd->port());
        ASSERT_TRUE(control.setQueue(kQueue)) << readFile(m_dir.file("mpd.log"));
        m_relay = std::make_unique<MpdRelay>(m_mpd->port());
        m_server = std::make_unique<MusicServer>(
            m_dir, std::vector<std::string> { "--mpd", "127.0.0.1:" + std::to_string(m_relay->port()) });
        ASSERT_GT(m_server->port(), 0) << m_server->log();
    }
    void TearDown() override
    {
        if (m_server) {
            EXPECT_EQ(m_server->process().stop(), 0) << "the server ends cleanly on SIGTERM";
        }
        m_server.reset();
        m_relay.reset();
        m_mpd.reset();
    }

    std::string ask(const std::string &command)
    {
        return answerOf(roundTrip(m_server->port(), panelRequest(m_server->port(), command)));
    }
    std::string get(const std::string &target)
    {
        return roundTrip(m_server->port(), "GET " + target + " HTTP/1.0\r\n\r\n", milliseconds(15000)).bytes;
    }
    // Until the server's connection that waits for MPD's changes is in
    // place: before, its reading counts among the commands.
    bool watching()
    {
        const auto deadline = SteadyClock::now() + milliseconds(15000);
        while (m_relay->waitingConnections() != 1 && remainingMs(deadline) > 0)
            std::this_thread::sleep_for(milliseconds(10));
        return m_relay->waitingConnections() == 1;
    }

    const std::string m_inside = pictureBytes(kPng, 1536 * 1024);
    const std::string m_again = pictureBytes(kPng, 1536 * 1024 + 7);
    const std::string m_beside = pictureBytes(kJpeg, 20000);
    TempDir m_dir;
    std::unique_ptr<MpdInstance> m_mpd;
    std::unique_ptr<MpdRelay> m_relay;
    std::unique_ptr<MusicServer> m_server;
};

TEST_F(MusicServerCoverTest, AnnouncesItsExtensions)
{
    EXPECT_EQ(ask("keystrel:features"), "cover<BR>seek");
}

TEST_F(MusicServerCoverTest, ServesThePictureInsideTheFileElseTheOneBesideIt)
{
    const int port = m_server->port();
    // Cover numbers count from one: /cover/1 is the first entry of kQueue.
    EXPECT_EQ(get("/cover/1"), picture("image/png", m_inside));
    EXPECT_EQ(get("http://127.0.0.1:" + std::to_string(port) + "/cover/2"), picture("image/jpeg", m_beside));
    // Song 3 has no picture, 6 is just past the queue of five, and 2147483647 is the largest
    // 32-bit signed number.
    for (const char *none : { "/cover/3", "/cover/6", "/cover/2147483647" })
        EXPECT_EQ(status(get(none)), "HTTP/1.0 404 Not Found") << none;
    // Not a song number: a command like any other, and an unknown one.
    EXPECT_EQ(answerOf(roundTrip(port, "GET /cover/01 HTTP/1.0\r\n\r\n")), "none");
}

TEST_F(MusicServerCoverTest, APictureTooLargeIsNoneAndNeverHeldWhole)
{
    // A picture that is handed out comes first, so that the memory for ordinary serving is already
    // in the peak taken next. A peak never falls, so the later difference is growth caused by
    // /cover/4 alone.
    ASSERT_EQ(get("/cover/1"), picture("image/png", m_inside));
    const long before = peakResidentBytes(m_server->pid());
    EXPECT_EQ(status(get("/cover/4")), "HTTP/1.0 404 Not Found");
    const long after = peakResidentBytes(m_server->pid());
    // The file has 9437184 bytes and the bound is 4194304, so a server that read it whole into
    // memory would fail here.
    EXPECT_LT(after - before, 4L * 1024 * 1024) << "the server grew by " << (after - before) << " bytes";
    const std::string log = m_server->log();
    EXPECT_NE(log.find("the picture of Big/Song.wav (albumart) has 9437184 bytes; at most 8388608"),
        std::string::npos)
        << log;
}

TEST_F(MusicServerCoverTest, AskedAgainAPictureComesFromTheCache)
{
    ASSERT_TRUE(watching());
    ASSERT_EQ(get("/cover/1"), picture("image/png", m_inside));
    ASSERT_EQ(get("/cover/2"), picture("image/jpeg", m_beside));
    const int before = m_relay->commands();
    EXPECT_EQ(get("/cover/1"), picture("image/png", m_inside));
    EXPECT_EQ(get("/cover/2"), picture("image/jpeg", m_beside));
    // Only which song stands at that place in the queue is asked again.
    EXPECT_EQ(m_relay->commands() - before, 2);
}

// MPD closes a connection idle for a while (a minute by default): on the one
// that follows, pictures come in large chunks again, every one of them.
TEST_F(MusicServerCoverTest, PicturesComeInLargeChunksAfterMpdClosedTheConnection)
{
    MpdControl control(m_mpd->port());
    ASSERT_TRUE(control.setQueue({ "Beside/Song.wav", "Inside/Song.flac", "Again/Song.flac" }));
    ASSERT_TRUE(watching());
    ASSERT_EQ(get("/cover/1"), picture("image/jpeg", m_beside));
    ASSERT_TRUE(m_relay->cutOthers());
    struct Case
    {
        int song;
        const std::string &bytes;
        int commands;
    };
    // The song's file, and its picture in two chunks; the first on the new
    // connection after the chunk size is raised there.
    for (const Case &c : { Case { 2, m_inside, 4 }, Case { 3, m_again, 3 } }) {
        const int before = m_relay->commands();
        EXPECT_EQ(get("/cover/" + std::to_string(c.song)), picture("image/png", c.bytes)) << c.song;
        EXPECT_EQ(m_relay->commands() - before, c.commands) << "commands for song " << c.song;
    }
}

TEST_F(MusicServerCoverTest, PollsAreAnsweredWhileAPictureIsRead)
{
    // Many large pictures in a row keep the picture connection busy; the
    // status polls go their own way meanwhile.
    std::atomic<bool> reading { true };
    std::thread reader([&] {
        for (int i = 0; i < 20 && reading; ++i)
            get("/cover/4");
    });
    // The minute-long song stays current through all 20 polls, which may take one second each.
    // Play counts from one and current:num from zero, hence 5 here and 4 below.
    ASSERT_EQ(ask("winamp:play:playlist:5"), "ok");
    for (int i = 0; i < 20; ++i) {
        const auto start = SteadyClock::now();
        EXPECT_EQ(ask("winamp:current:num"), "4");
        EXPECT_LT(SteadyClock::now() - start, milliseconds(1000));
    }
    // Ends the reader's loop early; join then waits only for the request under way.
    reading = false;
    reader.join();
}

TEST_F(MusicServerCoverTest, SeeksWithinTheCurrentSongOnly)
{
    EXPECT_EQ(ask("keystrel:seek:10"), "error") << "nothing plays";
    ASSERT_EQ(ask("winamp:play:playlist:5~winamp:pause"), "ok<BR>ok");
    MpdControl control(m_mpd->port());
    struct Case
    {
        std::string seek;
        std::string answer;
        int elapsedSeconds;
    };
    const std::vector<Case> cases = {
        { "keystrel:seek:30", "ok", 30 },
        { "keystrel:seek:0", "ok", 0 },
        { "keystrel:seek:45", "ok", 45 },
        { "keystrel:seek:-1", "error", 45 },
        { "keystrel:seek:abc", "error", 45 },
        { "keystrel:seek:100000", "ok", 60 },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ask(c.seek), c.answer) << c.seek;
        EXPECT_EQ(control.elapsedMs() / 1000, c.elapsedSeconds) << c.seek;
    }
}

// A picture that never ends, because it comes a byte a chunk or its chunk a
// byte at a time (never silent long enough to be cut for that): it is none,
// and the next song's picture, asked for meanwhile, is served.
TEST(MusicServerHostileCover, APictureThatNeverEndsGivesWayToTheNext)
{
    using Reply = ScriptedMpd::Reply;
    const std::string fine = pictureBytes(kPng, 5000);
    // A chunk of a picture said to be of the largest size handed out.
    auto chunkOf = [](std::size_t bytes) {
        return "size: 8388608\ntype: image/png\nbinary: " + std::to_string(bytes) + "\n";
    };
    struct Case
    {
        const char *what;
        Reply hostile;
    };
    const std::vector<Case> cases = {
        { "a byte a chunk", { chunkOf(1) + "x\nOK\n" } },
        { "a chunk a byte at a time", { chunkOf(65536), std::string(65536, 'x') + "\nOK\n", milliseconds(200) } },
    };
    for (const Case &c : cases) {
        ScriptedMpd mpd([&](const std::string &line) -> std::optional<Reply> {
            if (line == "playlistinfo \"0\"")
                return Reply { "file: Hostile.flac\nOK\n" };
            if (line == "playlistinfo \"1\"")
                return Reply { "file: Fine.flac\nOK\n" };
            if (line.rfind("readpicture \"Hostile.flac\"", 0) == 0)
                return c.hostile;
            if (line.rfind("readpicture \"Fine.flac\"", 0) == 0)
                return Reply { "size: 5000\ntype: image/png\nbinary: 5000\n" + fine + "\nOK\n" };
            if (line.rfind("albumart ", 0) == 0)
                return Reply { "ACK [50@0] {albumart} No file exists\n" };
            return std::nullopt;
        });
        TempDir dir;
        MusicServer server(dir, { "--mpd", "127.0.0.1:" + std::to_string(mpd.port()) });
        ASSERT_GT(server.port(), 0) << server.log();
        RawConnection hostile(server.port());
        ASSERT_TRUE(hostile.send(coverRequest(1)));
        const auto asked = SteadyClock::now();
        while (mpd.received("readpicture \"Hostile.flac\"") == 0 && remainingMs(asked + milliseconds(10000)) > 0)
            std::this_thread::sleep_for(milliseconds(5));
        RawConnection next(server.port());
        ASSERT_TRUE(next.send(coverRequest(2)));
        EXPECT_EQ(status(hostile.readAll(milliseconds(30000)).bytes), "HTTP/1.0 404 Not Found") << c.what;
        const std::string served = next.readAll(milliseconds(30000)).bytes;
        EXPECT_TRUE(served == picture("image/png", fine)) << c.what << ": " << status(served);
        EXPECT_LE(mpd.received("readpicture \"Hostile.flac\""), 1024) << c.what;
        EXPECT_EQ(server.process().stop(), 0) << c.what;
    }
}

} // namespace
} // namespace keystrel::test
