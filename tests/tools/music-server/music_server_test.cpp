// End-to-end tests of keystrel-music-server against a real MPD started by the
// test on loopback, spoken to over raw sockets in the panel's request forms.
#include "mpd_fixture.h"
#include "scripted_mpd.h"
#include "support/reply_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace keystrel::test {
namespace {

// The queue of most tests: two folders and a song at the top.
const std::vector<std::string> kQueue = {"Rock/Band X - Song Y.wav", "Jazz/Trio Z - Blue Hour.wav", "Intro.wav",
                                         "Rock/Band Q - Long One.wav"};
const std::string kPaths = "M:\\Rock\\Band X - Song Y.wav<BR>M:\\Jazz\\Trio Z - Blue Hour.wav<BR>M:\\Intro.wav"
                           "<BR>M:\\Rock\\Band Q - Long One.wav";

// What the panel polls for every second or so.
const std::string kStatusPoll = "winamp:current:num~winamp:current:status~winamp:current:length";

void writeMusic(const TempDir &dir)
{
    dir.write("music/Rock/Band X - Song Y.wav", silentWav(1));
    dir.write("music/Jazz/Trio Z - Blue Hour.wav", silentWav(1));
    dir.write("music/Intro.wav", silentWav(1));
    dir.write("music/Rock/Band Q - Long One.wav", silentWav(60));
}

class MusicServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeMusic(m_dir);
        m_mpd = std::make_unique<MpdInstance>(m_dir, m_dir.file("music"));
        ASSERT_TRUE(m_mpd->start()) << readFile(m_dir.file("mpd.log"));
        MpdControl control(m_mpd->port());
        ASSERT_TRUE(control.setQueue(kQueue));
        m_server = std::make_unique<MusicServer>(m_dir, mpdArgs());
        ASSERT_GT(m_server->port(), 0) << m_server->log();
    }
    void TearDown() override
    {
        if (m_server) {
            EXPECT_EQ(m_server->process().stop(), 0) << "the server ends cleanly on SIGTERM";
        }
        m_server.reset();
        m_mpd.reset();
    }

    std::vector<std::string> mpdArgs() const { return {"--mpd", "127.0.0.1:" + std::to_string(m_mpd->port())}; }

    std::string ask(const std::string &command, int port = 0)
    {
        port = port ? port : m_server->port();
        return answerOf(roundTrip(port, panelRequest(port, command)));
    }

    using Exchanges = std::vector<std::pair<std::string, std::string>>;
    void expectAnswers(const Exchanges &exchanges)
    {
        for (const auto &[command, answer] : exchanges)
            EXPECT_EQ(ask(command), answer) << command;
    }

    // Asks until the answer is the wanted one or the timeout passes; the last answer.
    std::string askUntil(const std::string &command, const std::string &wanted,
                         milliseconds timeout = milliseconds(8000))
    {
        auto deadline = SteadyClock::now() + timeout;
        std::string a;
        do {
            a = ask(command);
            if (a == wanted)
                break;
            std::this_thread::sleep_for(milliseconds(50));
        } while (remainingMs(deadline) > 0);
        return a;
    }

    // A second server, reaching MPD through the relay, and its own ask.
    struct RelayedServer
    {
        MpdRelay relay;
        MusicServer server;
        RelayedServer(const TempDir &dir, int mpdPort)
            : relay(mpdPort)
            , server(dir, { "--mpd", "127.0.0.1:" + std::to_string(relay.port()) })
        {
        }
        std::string ask(const std::string &command)
        {
            return answerOf(roundTrip(server.port(), panelRequest(server.port(), command)));
        }
        // Until the server's connection that waits for MPD's changes is in
        // place.
        bool watching(milliseconds timeout = milliseconds(15000))
        {
            const auto deadline = SteadyClock::now() + timeout;
            while (relay.waitingConnections() != 1 && remainingMs(deadline) > 0)
                std::this_thread::sleep_for(milliseconds(10));
            return relay.waitingConnections() == 1;
        }
        // Until the server has heard from MPD after everything done to it so
        // far: a change MPD reports to every waiting client (the cross-fade
        // set to what it is) is made, and a report begun after this call
        // has reached the server, whose watch reads MPD again after it.
        // Reports begun before may tell of the change or of earlier ones.
        bool heardSinceNow(MpdControl &other)
        {
            const int before = relay.reportsBegun();
            return mpd_run_crossfade(other.get(), 0) && relay.reportDeliveredAfter(before);
        }
        // Polls until ten in a row reach MPD with no command (the changes
        // of a press read and settled); false if that never comes.
        bool pollsQuiet(milliseconds timeout = milliseconds(15000))
        {
            const auto deadline = SteadyClock::now() + timeout;
            for (int quiet = 0; quiet < 10;) {
                if (remainingMs(deadline) == 0)
                    return false;
                const int before = relay.commands();
                ask(kStatusPoll);
                quiet = relay.commands() == before ? quiet + 1 : 0;
            }
            return true;
        }
    };

    TempDir m_dir;
    std::unique_ptr<MpdInstance> m_mpd;
    std::unique_ptr<MusicServer> m_server;
};

TEST_F(MusicServerTest, AnswersBothRequestFormsWithTheExactPage)
{
    const int port = m_server->port();
    const std::string body = kPageHead + "4" + kPageFoot;
    const std::string expected = "HTTP/1.0 200 OK\r\nServer: keystrel-music-server\r\nContent-Type: text/html\r\n"
                                 "Content-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (const auto &request : {panelRequest(port, "winamp:playlist:length"), shortRequest("winamp:playlist:length")}) {
        auto r = roundTrip(port, request);
        EXPECT_TRUE(r.closed);
        EXPECT_EQ(r.bytes, expected) << request;
    }
}

TEST_F(MusicServerTest, ListsTheQueueAsPathsThePanelCuts)
{
    expectAnswers({
        {"winamp:playlist:length", "4"},
        {"winamp:playlist:file:all", kPaths},
        {"winamp:playlist:title:all", "Band X - Song Y<BR>Trio Z - Blue Hour<BR>Intro<BR>Band Q - Long One"},
        {"winamp:plugin", "ok"},
        {"winamp:no:such:command", "none"},
    });
    // A changed queue is listed anew, not from the cache.
    MpdControl control(m_mpd->port());
    ASSERT_TRUE(control.setQueue({"Intro.wav", "Jazz/Trio Z - Blue Hour.wav"}));
    expectAnswers({
        {"winamp:playlist:length", "2"},
        {"winamp:playlist:file:all", "M:\\Intro.wav<BR>M:\\Jazz\\Trio Z - Blue Hour.wav"},
    });
    ASSERT_TRUE(control.setQueue({}));
    expectAnswers({
        {"winamp:playlist:length", "0"},
        {"winamp:playlist:file:all", ""},
        {"winamp:playlist:title:all", ""},
    });
}

TEST_F(MusicServerTest, ReportsTheCurrentSongThroughPlayPauseAndStop)
{
    const std::string poll = "winamp:current:num~winamp:current:status~winamp:current:length";
    expectAnswers({
        {"winamp:pause", "ok"}, // nothing to pause while stopped
        {"winamp:current:status", "STOPPED"},
        {"winamp:play:playlist:4", "ok"},
    });
    EXPECT_EQ(askUntil(poll, "3<BR>PLAYING<BR>60"), "3<BR>PLAYING<BR>60");
    expectAnswers({
        {"winamp:current:file", "M:\\Rock\\Band Q - Long One.wav"},
        {"winamp:current:title", "Band Q - Long One"},
        {"winamp:pause", "ok"},
        {poll, "3<BR>PAUSED<BR>60"},
        {"winamp:pause", "ok"},
        {"winamp:current:status", "PLAYING"},
        {"winamp:pause~winamp:play", "ok<BR>ok"}, // play ends a pause
        {"winamp:current:status", "PLAYING"},
        {"winamp:stop", "ok"},
        {"winamp:current:status", "STOPPED"},
        {"winamp:play:playlist:99", "ok"}, // outside the queue: ignored
        {"winamp:current:status", "STOPPED"},
        {"winamp:play", "ok"},
        {"winamp:current:status", "PLAYING"},
    });
    const int position = std::atoi(askUntil("winamp:current:position", "1").c_str());
    EXPECT_GE(position, 1) << "the position moves while playing";
}

TEST_F(MusicServerTest, PollsAreAnsweredWithoutAskingMpdWhileNothingChanges)
{
    MpdControl other(m_mpd->port());
    RelayedServer s(m_dir, m_mpd->port());
    ASSERT_GT(s.server.port(), 0) << s.server.log();
    ASSERT_TRUE(s.watching());
    EXPECT_EQ(s.ask("winamp:play:playlist:4~cmd:setvolume:40"), "ok<BR>ok");
    // Paused once the song is under way, and once MPD's reports of all that
    // have been taken in, nothing changes (while a song plays, its position
    // is read again every ten seconds).
    ASSERT_TRUE(other.underWay());
    EXPECT_EQ(s.ask("winamp:pause"), "ok");
    ASSERT_TRUE(s.heardSinceNow(other));
    ASSERT_TRUE(s.pollsQuiet()) << "polls kept reaching MPD";
    // The panel's polls: volume, status, the song's name.
    const Exchanges polls = {
        { "cmd:getvolume", "40" },
        { "winamp:getvolume", "102" },
        { kStatusPoll, "3<BR>PAUSED<BR>60" },
        { "winamp:current:title~winamp:playlist:length", "Band Q - Long One<BR>4" },
    };
    const int before = s.relay.commands();
    for (int round = 0; round < 20; ++round) {
        for (const auto &[command, answer] : polls)
            EXPECT_EQ(s.ask(command), answer) << command << " in round " << round;
    }
    EXPECT_EQ(s.relay.commands() - before, 0) << "commands sent to MPD for 80 polls";
    EXPECT_EQ(s.relay.waitingConnections(), 1);
    EXPECT_EQ(s.server.process().stop(), 0);
}

// MPD tells its idle clients one after another, so what counts is when the
// server's own watch has been told: the relay shows that.
TEST_F(MusicServerTest, AChangeByAnotherClientShowsInTheNextPoll)
{
    MpdControl other(m_mpd->port());
    RelayedServer s(m_dir, m_mpd->port());
    ASSERT_GT(s.server.port(), 0) << s.server.log();
    ASSERT_TRUE(s.watching());
    EXPECT_EQ(s.ask(kStatusPoll), "0<BR>STOPPED<BR>0");
    struct Case
    {
        const char *what;
        bool (*change)(mpd_connection *);
        std::string command;
        std::string answer;
    };
    const std::vector<Case> cases = {
        { "plays the fourth song", [](mpd_connection *c) { return mpd_run_play_pos(c, 3); }, kStatusPoll,
            "3<BR>PLAYING<BR>60" },
        { "pauses", [](mpd_connection *c) { return mpd_run_pause(c, true); }, kStatusPoll,
            "3<BR>PAUSED<BR>60" },
        { "sets the volume", [](mpd_connection *c) { return mpd_run_set_volume(c, 30); },
            "cmd:getvolume~winamp:getvolume", "30<BR>77" },
        { "takes the first song out", [](mpd_connection *c) { return mpd_run_delete(c, 0); },
            "winamp:playlist:length~" + kStatusPoll + "~winamp:current:file",
            "3<BR>2<BR>PAUSED<BR>60<BR>M:\\Rock\\Band Q - Long One.wav" },
        { "stops", [](mpd_connection *c) { return mpd_run_stop(c); }, "winamp:current:status", "STOPPED" },
        // The long song: a short one may have played out before a slow
        // machine asks.
        { "plays from the stop", [](mpd_connection *c) { return mpd_run_play_pos(c, 2); },
            "winamp:current:num~winamp:current:status~winamp:current:title",
            "2<BR>PLAYING<BR>Band Q - Long One" },
        { "empties the queue", [](mpd_connection *c) { return mpd_run_clear(c); },
            "winamp:playlist:length~winamp:current:title", "0<BR>" },
    };
    for (const auto &c : cases) {
        // Answered from what the watch has, not from MPD.
        ASSERT_TRUE(s.pollsQuiet()) << c.what;
        ASSERT_TRUE(c.change(other.get())) << c.what;
        // Once MPD's report has reached the server, the very next poll has it.
        ASSERT_TRUE(s.heardSinceNow(other)) << c.what;
        EXPECT_EQ(s.ask(c.command), c.answer) << "another client " << c.what;
    }
}

// MPD's word of the change is held back from the server: what it answers
// after its own press comes from the press, not from what it heard before.
TEST_F(MusicServerTest, APressShowsInTheVeryNextPollEvenBeforeMpdReportsIt)
{
    MpdControl control(m_mpd->port());
    const std::string song = "Rock/Band Q - Long One.wav";
    ASSERT_TRUE(control.setQueue({ song, song, song }));
    RelayedServer s(m_dir, m_mpd->port());
    ASSERT_GT(s.server.port(), 0) << s.server.log();
    ASSERT_TRUE(s.watching());
    EXPECT_EQ(s.ask(kStatusPoll), "0<BR>STOPPED<BR>0");
    s.relay.dropChangeReports(true);
    struct Case
    {
        std::string press;
        std::string poll;
        std::string answer;
    };
    const std::vector<Case> cases = {
        { "winamp:play:playlist:2", kStatusPoll, "1<BR>PLAYING<BR>60" },
        { "winamp:next", kStatusPoll, "2<BR>PLAYING<BR>60" },
        { "winamp:previous", kStatusPoll, "1<BR>PLAYING<BR>60" },
        { "winamp:pause", kStatusPoll, "1<BR>PAUSED<BR>60" },
        { "winamp:play", kStatusPoll, "1<BR>PLAYING<BR>60" },
        { "cmd:setvolume:25", "cmd:getvolume", "25" },
        { "winamp:setvolume:255", "winamp:getvolume", "255" },
        { "winamp:stop", "winamp:current:status", "STOPPED" },
        { "winamp:play", "winamp:current:status~winamp:current:num", "PLAYING<BR>1" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(s.ask(c.press), "ok") << c.press;
        EXPECT_EQ(s.ask(c.poll), c.answer) << "right after " << c.press;
    }
    EXPECT_EQ(s.server.process().stop(), 0);
}

TEST_F(MusicServerTest, PositionKeepsUpWithMpdWhilePlayingAndStandsWhilePaused)
{
    MpdControl control(m_mpd->port());
    auto mpdSeconds = [&control] {
        const int ms = control.elapsedMs();
        return ms < 0 ? -1 : ms / 1000;
    };
    ASSERT_EQ(ask("winamp:play:playlist:4"), "ok");
    // Between MPD's own figure read just before and just after it, give or
    // take the second it is rounded to.
    int position = 0;
    const auto deadline = SteadyClock::now() + milliseconds(15000);
    while (position < 3 && remainingMs(deadline) > 0) {
        const int before = mpdSeconds();
        position = std::atoi(ask("winamp:current:position").c_str());
        const int after = mpdSeconds();
        EXPECT_GE(position, before - 1);
        EXPECT_LE(position, after + 1);
        std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_GE(position, 3) << "the position moves while playing";

    ASSERT_EQ(ask("winamp:pause"), "ok");
    const std::string paused = ask("winamp:current:position");
    EXPECT_EQ(paused, std::to_string(mpdSeconds()));
    const auto until = SteadyClock::now() + milliseconds(1500);
    while (remainingMs(until) > 0) {
        EXPECT_EQ(ask("winamp:current:position"), paused) << "paused";
        std::this_thread::sleep_for(milliseconds(100));
    }
}

// The connection that hears MPD's changes is cut and cannot come back for a
// while: polls ask MPD themselves meanwhile, and when it is back they are
// answered from what it hears again.
TEST_F(MusicServerTest, AnswersRightWhileItCannotWatchMpdAndWatchesAgain)
{
    RelayedServer s(m_dir, m_mpd->port());
    ASSERT_GT(s.server.port(), 0) << s.server.log();
    ASSERT_TRUE(s.watching());
    EXPECT_EQ(s.ask(kStatusPoll), "0<BR>STOPPED<BR>0");
    s.relay.turnAwayNewcomers(true);
    ASSERT_TRUE(s.relay.cutWaiting());

    MpdControl other(m_mpd->port());
    ASSERT_TRUE(mpd_run_play_pos(other.get(), 3));
    EXPECT_EQ(s.ask(kStatusPoll), "3<BR>PLAYING<BR>60");
    ASSERT_TRUE(mpd_run_pause(other.get(), true));
    EXPECT_EQ(s.ask(kStatusPoll), "3<BR>PAUSED<BR>60");
    ASSERT_TRUE(mpd_run_set_volume(other.get(), 35));
    EXPECT_EQ(s.ask("cmd:getvolume"), "35");

    s.relay.turnAwayNewcomers(false);
    ASSERT_TRUE(s.watching()) << s.server.log();
    ASSERT_TRUE(s.pollsQuiet()) << "polls kept reaching MPD after it watches again";
    ASSERT_TRUE(mpd_run_pause(other.get(), false));
    ASSERT_TRUE(s.heardSinceNow(other));
    EXPECT_EQ(s.ask(kStatusPoll), "3<BR>PLAYING<BR>60");
    EXPECT_EQ(s.server.process().stop(), 0);
}

TEST_F(MusicServerTest, StopAfterStopsAtTheEndOfTheSongAndOnlyThen)
{
    // The minute-long song three times: none ends before the test moves it
    // to its last seconds, however slow the machine.
    MpdControl control(m_mpd->port());
    const std::string song = "Rock/Band Q - Long One.wav";
    ASSERT_TRUE(control.setQueue({ song, song, song }));
    // Once the song is under way: MPD refuses to seek while its decoder starts.
    auto nearItsEnd = [&control]() -> ::testing::AssertionResult {
        if (!control.underWay())
            return ::testing::AssertionFailure() << "the song never got under way";
        if (mpd_run_seek_current(control.get(), 58, false))
            return ::testing::AssertionSuccess();
        const std::string message = mpd_connection_get_error_message(control.get());
        mpd_connection_clear_error(control.get());
        return ::testing::AssertionFailure() << "MPD did not seek: " << message;
    };
    const std::string playing = "winamp:current:num~winamp:current:status";

    // Without it MPD goes on to the next song.
    EXPECT_EQ(ask("winamp:play:playlist:1"), "ok");
    EXPECT_EQ(ask(playing), "0<BR>PLAYING");
    ASSERT_TRUE(nearItsEnd());
    EXPECT_EQ(askUntil(playing, "1<BR>PLAYING", milliseconds(20000)), "1<BR>PLAYING");
    // With it the player stops, and MPD itself is stopped, not paused at the
    // next song.
    EXPECT_EQ(ask("winamp:play:playlist:1~winamp:stop:after"), "ok<BR>ok");
    EXPECT_EQ(ask(playing), "0<BR>PLAYING");
    ASSERT_TRUE(nearItsEnd());
    EXPECT_EQ(askUntil("winamp:current:status", "STOPPED", milliseconds(20000)), "STOPPED");
    EXPECT_EQ(control.state(), MPD_STATE_STOP);
    // Once: the next song plays on into the one after it.
    EXPECT_EQ(ask("winamp:play:playlist:2"), "ok");
    EXPECT_EQ(ask(playing), "1<BR>PLAYING");
    ASSERT_TRUE(nearItsEnd());
    EXPECT_EQ(askUntil(playing, "2<BR>PLAYING", milliseconds(20000)), "2<BR>PLAYING");
}

TEST_F(MusicServerTest, VolumeInBothDialectsOnTheMixer)
{
    expectAnswers({
        {"cmd:setvolume:40", "ok"},
        {"cmd:getvolume", "40"},
        {"winamp:getvolume", "102"},
        {"winamp:setvolume:128", "ok"},
        {"cmd:getvolume", "50"},
        {"winamp:getvolume", "128"},
        {"winamp:setvolume:255~cmd:getvolume", "ok<BR>100"},
        {"cmd:setvolume:150~cmd:getvolume", "ok<BR>100"},
        {"winamp:setvolume:-3~winamp:getvolume", "ok<BR>0"},
        {"cmd:setvolume:abc~cmd:getvolume", "ok<BR>0"},
    });
}

TEST_F(MusicServerTest, AnswersErrorWhileMpdIsAwayAndRecoversByItself)
{
    ASSERT_EQ(ask("winamp:playlist:length"), "4");
    m_mpd->kill();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ask("winamp:playlist:length"), "error");

    // Away for a while: the server neither spins nor stops answering.
    auto cpuSeconds = [pid = m_server->pid()] {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string f;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i >= 14)
                ticks += std::stol(f); // utime and stime
        }
        return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    };
    const double before = cpuSeconds();
    auto until = SteadyClock::now() + milliseconds(2000);
    while (remainingMs(until) > 0) {
        EXPECT_EQ(ask("winamp:current:status", 0), "error");
        std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_LT(cpuSeconds() - before, 0.5);

    ASSERT_TRUE(m_mpd->start());
    MpdControl control(m_mpd->port());
    ASSERT_TRUE(control.setQueue({"Intro.wav"}));
    EXPECT_EQ(askUntil("winamp:playlist:length", "1", milliseconds(15000)), "1");
    EXPECT_EQ(ask("winamp:playlist:file:all"), "M:\\Intro.wav");
}

TEST_F(MusicServerTest, DropsOversizedAndUnfinishedRequests)
{
    const int port = m_server->port();
    struct Case
    {
        const char *what;
        std::string request;
    };
    const std::vector<Case> cases = {
        {"request line of 5 KB", "GET /" + std::string(5000, 'a') + " HTTP/1.0\r\n\r\n"},
        {"line of 5 KB without its end", "GET /" + std::string(5000, 'a')},
        {"headers of 20 KB", "GET /winamp:playlist:length HTTP/1.0\r\n" + std::string(20000, 'h')},
        {"headers of 20 KB, ended", "GET /winamp:playlist:length HTTP/1.0\r\n" + std::string(20000, 'h') + "\r\n\r\n"},
    };
    for (const auto &c : cases) {
        auto r = roundTrip(port, c.request, milliseconds(3000));
        EXPECT_TRUE(r.closed) << c.what;
        EXPECT_EQ(r.bytes, "") << c.what;
    }
    // A request that never ends is dropped after a few seconds.
    RawConnection slow(port);
    ASSERT_TRUE(slow.send("GET /winamp:playlist:length HTTP/1.0\r\n"));
    const auto start = SteadyClock::now();
    auto r = slow.readAll(milliseconds(10000));
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.bytes, "");
    EXPECT_GE(SteadyClock::now() - start, milliseconds(3000));
}

TEST_F(MusicServerTest, ManyIdleClientsNeitherExhaustItNorLockOthersOut)
{
    const int port = m_server->port();
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<RawConnection>(port));
        idle.back()->send("GET /");
    }
    int fds = 0;
    for ([[maybe_unused]] const auto &e :
         std::filesystem::directory_iterator("/proc/" + std::to_string(m_server->pid()) + "/fd"))
        ++fds;
    EXPECT_LT(fds, 100) << "connections are bounded";
    // The idle ones make room for a client that sends its request at once.
    const auto start = SteadyClock::now();
    auto r = roundTrip(port, panelRequest(port, "winamp:playlist:length"), milliseconds(20000));
    EXPECT_EQ(answerOf(r), "4");
    EXPECT_LT(SteadyClock::now() - start, milliseconds(3000)) << "not after the idle ones timed out";
}

TEST_F(MusicServerTest, ListensOnLoopbackOnlyByDefault)
{
    // The listening socket's local address in the kernel's table.
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, "%04X", m_server->port());
    std::vector<std::string> listening;
    while (std::getline(tcp, line)) {
        std::istringstream f(line);
        std::string slot, local, remote, state;
        f >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 4) == portHex)
            listening.push_back(local);
    }
    EXPECT_EQ(listening, std::vector<std::string> {std::string("0100007F:") + portHex});
}

TEST_F(MusicServerTest, AllowListClosesOthersAtOnce)
{
    struct Case
    {
        std::vector<std::string> allow;
        bool served;
    };
    const std::vector<Case> cases = {
        {{"10.0.0.0/8"}, false},
        {{"192.168.1.0/24", "127.0.0.2/32"}, false},
        {{"127.0.0.0/8"}, true},
        {{"10.0.0.0/8", "127.0.0.1/32"}, true},
        {{"0.0.0.0/0"}, true},
    };
    for (const auto &c : cases) {
        auto args = mpdArgs();
        for (const auto &a : c.allow)
            args.insert(args.end(), {"--allow", a});
        MusicServer server(m_dir, args);
        ASSERT_GT(server.port(), 0);
        const auto start = SteadyClock::now();
        auto r = roundTrip(server.port(), panelRequest(server.port(), "winamp:playlist:length"));
        if (c.served) {
            EXPECT_EQ(answerOf(r), "4") << c.allow.front();
        } else {
            EXPECT_TRUE(r.closed) << c.allow.front();
            EXPECT_EQ(r.bytes, "") << c.allow.front();
            EXPECT_LT(SteadyClock::now() - start, milliseconds(1000)) << c.allow.front();
        }
        EXPECT_EQ(server.process().stop(), 0);
    }
}

TEST_F(MusicServerTest, RefusedFloodNeverDelaysAnAllowedClient)
{
    auto args = mpdArgs();
    args.insert(args.end(), {"--allow", "127.0.0.1/32"});
    MusicServer server(m_dir, args);
    ASSERT_GT(server.port(), 0);
    const int port = server.port();

    // 1000 connections from a refused address, opened as fast as they go and
    // never used, while the allowed client asks again and again.
    constexpr int kFlood = 1000;
    ConnectionFlood flood("127.0.0.2", port, kFlood);
    const auto floodStart = SteadyClock::now();
    while (flood.attempted() < 50 && remainingMs(floodStart + milliseconds(10000)) > 0)
        std::this_thread::sleep_for(milliseconds(1));
    int asked = 0;
    milliseconds slowest {0};
    while (asked < 3 || (flood.running() && remainingMs(floodStart + milliseconds(60000)) > 0)) {
        const auto start = SteadyClock::now();
        const std::string answer = answerOf(roundTrip(port, panelRequest(port, "winamp:playlist:length")));
        slowest = std::max(slowest, std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start));
        EXPECT_EQ(answer, "4") << "request " << asked << " during the flood";
        ++asked;
    }
    const std::vector<int> &refused = flood.join();
    EXPECT_EQ(std::ssize(refused), kFlood);
    EXPECT_LT(slowest, milliseconds(1000)) << asked << " requests during the flood";

    // Every refused connection is closed by the server without a byte.
    int closed = 0;
    const auto deadline = SteadyClock::now() + milliseconds(3000);
    for (const int fd : refused) {
        pollfd p {fd, POLLIN, 0};
        char byte;
        if (poll(&p, 1, remainingMs(deadline)) == 1 && recv(fd, &byte, 1, 0) <= 0)
            ++closed;
    }
    EXPECT_EQ(closed, kFlood);
    EXPECT_EQ(server.process().stop(), 0);
}

TEST_F(MusicServerTest, JoinsAtMost64CommandsPerRequest)
{
    struct Case
    {
        int joined;
        int answered; // the rest are "error"
    };
    for (const Case c : {Case {64, 64}, Case {65, 64}, Case {150, 64}}) {
        std::string command = "winamp:playlist:length";
        for (int i = 1; i < c.joined; ++i)
            command += "~winamp:playlist:length";
        std::vector<std::string> expected(static_cast<std::size_t>(c.answered), "4");
        expected.resize(static_cast<std::size_t>(c.joined), "error");
        std::string joined;
        for (const auto &e : expected)
            joined += (joined.empty() ? "" : "<BR>") + e;
        EXPECT_EQ(ask(command), joined) << c.joined << " commands";
    }
}

TEST_F(MusicServerTest, AStreamIsOneEntryWhateverItsAddressHolds)
{
    // MPD keeps a stream in the queue without fetching it.
    MpdControl control(m_mpd->port());
    ASSERT_TRUE(control.setQueue(
        {"Intro.wav", "http://127.0.0.1:9/live<BR>b~c\\d<br>.mp3", "Jazz/Trio Z - Blue Hour.wav"}));
    expectAnswers({
        {"winamp:playlist:length", "3"},
        {"winamp:playlist:file:all",
         "M:\\Intro.wav<BR>http://127.0.0.1:9/live(BR)b~c_d(br).mp3<BR>M:\\Jazz\\Trio Z - Blue Hour.wav"},
        {"winamp:playlist:title:all", "Intro<BR>live(BR)b~c_d(br)<BR>Trio Z - Blue Hour"},
    });
}

// While MPD holds a request, the server goes on: it refuses, reads and drops
// other connections at once, the request that waits is answered "error" when
// MPD does not answer in time, and SIGTERM ends the server at once.
TEST(MusicServerStalledMpd, OnlyTheRequestsOnMpdWait)
{
    TempDir dir;
    StalledMpd mpd;
    MusicServer server(dir, {"--mpd", "127.0.0.1:" + std::to_string(mpd.port()), "--allow", "127.0.0.1/32"});
    ASSERT_GT(server.port(), 0) << server.log();
    const int port = server.port();

    RawConnection waiting(port);
    ASSERT_TRUE(waiting.send(panelRequest(port, "winamp:playlist:length")));
    const auto asked = SteadyClock::now();
    while (mpd.commands() == 0 && remainingMs(asked + milliseconds(5000)) > 0)
        std::this_thread::sleep_for(milliseconds(5));
    ASSERT_GT(mpd.commands(), 0) << "the request reached MPD";

    {
        // A refused address is closed at once.
        const auto start = SteadyClock::now();
        const int fd = connectFrom("127.0.0.2", port);
        ASSERT_GE(fd, 0);
        pollfd p {fd, POLLIN, 0};
        char byte;
        EXPECT_EQ(poll(&p, 1, 2000), 1);
        EXPECT_LE(recv(fd, &byte, 1, 0), 0);
        close(fd);
        EXPECT_LT(SteadyClock::now() - start, milliseconds(1000)) << "refused while MPD is busy";
    }
    {
        // An oversized request is dropped at once.
        const auto start = SteadyClock::now();
        auto r = roundTrip(port, "GET /" + std::string(5000, 'a') + " HTTP/1.0\r\n\r\n", milliseconds(3000));
        EXPECT_TRUE(r.closed);
        EXPECT_EQ(r.bytes, "");
        EXPECT_LT(SteadyClock::now() - start, milliseconds(1000)) << "dropped while MPD is busy";
    }
    {
        // A request that is not a command is answered without MPD.
        const auto start = SteadyClock::now();
        auto r = roundTrip(port, "POST /winamp:play HTTP/1.0\r\n\r\n", milliseconds(3000));
        EXPECT_EQ(r.bytes.substr(0, 30), "HTTP/1.0 501 Not Implemented\r\n");
        EXPECT_LT(SteadyClock::now() - start, milliseconds(1000)) << "answered while MPD is busy";
    }
    EXPECT_LT(SteadyClock::now() - asked, milliseconds(2500)) << "all of it within MPD's first wait";

    // The waiting client is answered when MPD has not answered in time.
    EXPECT_EQ(answerOf(waiting.readAll(milliseconds(20000))), "error");

    // Stopped while a request waits on MPD, the server ends at once.
    const int before = mpd.commands();
    RawConnection last(port);
    ASSERT_TRUE(last.send(panelRequest(port, "winamp:current:status")));
    const auto sent = SteadyClock::now();
    while (mpd.commands() == before && remainingMs(sent + milliseconds(5000)) > 0)
        std::this_thread::sleep_for(milliseconds(5));
    const auto stopping = SteadyClock::now();
    EXPECT_EQ(server.process().stop(), 0);
    EXPECT_LT(SteadyClock::now() - stopping, milliseconds(1000));
}

// Clients that ask for the file list many times over in one request and never
// read make the server hold one copy of it, not one per command and client.
TEST(MusicServerMemory, UnreadFileListsAreHeldOnce)
{
    TempDir dir;
    writeSongs(dir, kRoundSongs, 1);
    MpdInstance mpd(dir, dir.file("music"));
    ASSERT_TRUE(mpd.start()) << readFile(dir.file("mpd.log"));
    MpdControl control(mpd.port());
    constexpr int kSongs = 20000;
    ASSERT_TRUE(control.fillQueue(kRoundSongs, kSongs));
    MusicServer server(dir, {"--mpd", "127.0.0.1:" + std::to_string(mpd.port())});
    ASSERT_GT(server.port(), 0) << server.log();
    const int port = server.port();
    const std::string list
        = answerOf(roundTrip(port, shortRequest("winamp:playlist:file:all"), milliseconds(20000)));
    ASSERT_EQ(std::count(list.begin(), list.end(), '\\'), kSongs + 3 * kSongs / 4);

    // 160 file lists in one request line of 4 KB, from 6 clients.
    std::string joined = "winamp:playlist:file:all";
    for (int i = 1; i < 160; ++i)
        joined += "~winamp:playlist:file:all";
    std::vector<std::unique_ptr<RawConnection>> greedy;
    for (int i = 0; i < 6; ++i) {
        greedy.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(greedy.back()->send(shortRequest(joined)));
    }
    // Answered after them: by now their replies are made.
    EXPECT_EQ(answerOf(roundTrip(port, shortRequest("winamp:playlist:length"), milliseconds(60000))),
              std::to_string(kSongs));
    const long peak = peakResidentBytes(server.pid());
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 200L * 1024 * 1024) << "peak resident size";

    // Each one still gets its whole reply: 64 lists, the other commands "error".
    auto r = greedy.front()->readAll(milliseconds(30000));
    const std::string answer = answerOf(r);
    std::size_t lists = 0;
    for (auto at = answer.find(list); at != std::string::npos; at = answer.find(list, at + list.size()))
        ++lists;
    EXPECT_EQ(lists, 64u);
    std::size_t errors = 0;
    for (auto at = answer.find("<BR>error"); at != std::string::npos; at = answer.find("<BR>error", at + 1))
        ++errors;
    EXPECT_EQ(errors, 96u);
    EXPECT_EQ(server.process().stop(), 0);
}

// MPD drops a client whose reply outgrows its output buffer: the queue is
// read in windows, each far below it, and comes out whole and in order.
TEST(MusicServerLargeQueue, ReadsAQueueLargerThanMpdsOutputBuffer)
{
    TempDir dir;
    writeSongs(dir, kRoundSongs, 1);
    MpdInstance mpd(dir, dir.file("music"), "max_output_buffer_size \"256\"\n"); // KiB
    ASSERT_TRUE(mpd.start()) << readFile(dir.file("mpd.log"));
    MpdControl control(mpd.port());
    constexpr int kSongs = 10000; // its list alone is more than 256 KiB
    ASSERT_TRUE(control.fillQueue(kRoundSongs, kSongs));
    MusicServer server(dir, {"--mpd", "127.0.0.1:" + std::to_string(mpd.port())});
    ASSERT_GT(server.port(), 0) << server.log();

    std::string expected;
    for (int i = 0; i < kSongs; ++i) {
        std::string path = "M:\\" + kRoundSongs[static_cast<std::size_t>(i) % kRoundSongs.size()];
        std::replace(path.begin(), path.end(), '/', '\\');
        expected += (i ? "<BR>" : "") + path;
    }
    const int port = server.port();
    for (int i = 0; i < 2; ++i) { // read, then from the cache
        const std::string answer
            = answerOf(roundTrip(port, shortRequest("winamp:playlist:file:all"), milliseconds(20000)));
        EXPECT_TRUE(answer == expected) << "request " << i << ": " << answer.substr(0, 200);
    }
    EXPECT_EQ(server.process().stop(), 0);
}

// The queue changes while it is read, the next window already asked for: it
// is read again, whole and of one version, also where the window asked for
// lies past the end of a queue that has become shorter.
TEST(MusicServerQueueRead, AQueueThatChangesWhileItIsReadIsReadAgain)
{
    // MPD's answer to a window's command list: the status, then the entries
    // from..to of a queue of length songs in folder.
    auto window = [](int version, int length, const std::string &folder, int from, int to) {
        std::string reply = "playlist: " + std::to_string(version) + "\nplaylistlength: " + std::to_string(length) + "\n";
        for (int i = from; i < std::min(to, length); ++i)
            reply += "file: " + folder + "/" + std::to_string(i) + ".wav\nPos: " + std::to_string(i) + "\n";
        return reply + "OK\n";
    };
    struct Case
    {
        const char *what;
        // The answer to a later window of the first reading, from..to.
        std::function<std::string(int from, int to)> later;
    };
    const std::vector<Case> cases = {
        { "a new version of the same length",
            [&window](int from, int to) { return window(6, 5000, "Old", from, to); } },
        { "a shorter queue",
            [](int, int) { return "playlist: 6\nplaylistlength: 3\nACK [2@1] {playlistinfo} Bad song index\n"; } },
    };
    for (const Case &c : cases) {
        std::atomic<int> readings { 0 };
        ScriptedMpd mpd([&](const std::string &line) -> std::optional<ScriptedMpd::Reply> {
            int from = 0, to = 0;
            if (std::sscanf(line.c_str(), "status\nplaylistinfo \"%d:%d\"", &from, &to) != 2)
                return std::nullopt;
            if (from == 0)
                ++readings;
            if (readings > 1)
                return ScriptedMpd::Reply { window(7, 3, "New", from, to) };
            return ScriptedMpd::Reply { from == 0 ? window(5, 5000, "Old", from, to) : c.later(from, to) };
        });
        TempDir dir;
        MusicServer server(dir, { "--mpd", "127.0.0.1:" + std::to_string(mpd.port()) });
        ASSERT_GT(server.port(), 0) << server.log();
        // Twice: the connection is still in step after the first.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(answerOf(roundTrip(server.port(), shortRequest("winamp:playlist:file:all"))),
                "M:\\New\\0.wav<BR>M:\\New\\1.wav<BR>M:\\New\\2.wav")
                << c.what << ", request " << i << "\n"
                << server.log();
        }
        EXPECT_EQ(server.process().stop(), 0);
    }
}

TEST(MusicServerCommandLine, HelpAndUsageErrors)
{
    struct Case
    {
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0},
        {{"--frobnicate"}, 2},
        {{"--port"}, 2},
        {{"--port", "70000"}, 2},
        {{"--listen", "not-an-address"}, 2},
        {{"--allow", "10.0.0.0/99"}, 2},
        {{"--mpd", "localhost:seven"}, 2},
        {{"--password-file", "/nonexistent/keystrel-password"}, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runProgram("keystrel-music-server", c.args).status, c.status) << c.args.front();
}

// MPD with a password: only read access without it.
TEST(MusicServerPassword, SendsThePasswordAndNeverLogsIt)
{
    TempDir dir;
    writeMusic(dir);
    MpdInstance mpd(dir, dir.file("music"),
                    "password \"hush-7391@read,add,control,admin\"\ndefault_permissions \"read\"\n");
    ASSERT_TRUE(mpd.start("hush-7391"));
    const std::string port = std::to_string(mpd.port());
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> env;
        std::vector<std::string> args;
        std::string secret;
        std::string volume; // after cmd:setvolume:30
    };
    const std::string passwordFile = dir.write("password", "hush-7391\n");
    const std::vector<Case> cases = {
        {{{"MPD_HOST", "hush-7391@127.0.0.1"}, {"MPD_PORT", port}}, {}, "hush-7391", "30"},
        {{{"MPD_HOST", ""}, {"MPD_PORT", ""}}, {"--mpd", "127.0.0.1:" + port, "--password-file", passwordFile},
         "hush-7391", "30"},
        // A wrong password: MPD is not usable, and the attempt is not logged with it.
        {{{"MPD_HOST", "wrong-5127@127.0.0.1"}, {"MPD_PORT", port}}, {}, "wrong-5127", "error"},
    };
    for (const auto &c : cases) {
        MusicServer server(dir, c.args, c.env);
        ASSERT_GT(server.port(), 0);
        auto ask = [&](const std::string &command) {
            return answerOf(roundTrip(server.port(), panelRequest(server.port(), command)));
        };
        EXPECT_EQ(ask("cmd:setvolume:30~cmd:getvolume"), c.volume == "error" ? "error" : "ok<BR>" + c.volume);
        EXPECT_EQ(server.process().stop(), 0);
        const std::string log = server.log();
        EXPECT_NE(log, "");
        EXPECT_EQ(log.find(c.secret), std::string::npos) << log;
    }
}

} // namespace
} // namespace keystrel::test
