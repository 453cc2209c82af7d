// End-to-end tests of keystrel-sim: the program runs on ephemeral loopback
// ports and is spoken to over raw sockets.
#include "support/reply_page.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace keystrel::test {
namespace {

// Runs the simulator as a separate process against small JSON scenarios written to a temporary
// directory, and checks what comes back over TCP, in the request log, on stderr and as exit code.
// SimTest starts a fresh process for each of its tests, so device states, player position and
// armed faults never leak from one test into another. SimExtensionsTest only prepares files and
// leaves the start to its tests, which need different arguments. Runs that should fail at start-up
// go through runToEnd, which collects both output streams. Replies are compared either as bare
// answers or byte for byte, header included.
std::string expectedReply(const std::string &answer)
{
    // The body is built first because Content-Length must count the page around the answer too,
    // not just the answer.
    std::string body = kPageHead + answer + kPageFoot;
    return "HTTP/1.0 200 OK\r\nServer: keystrel-sim\r\nContent-Type: text/html\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::vector<std::string> splitBr(const std::string &list)
{
    // The result holds one item more than there are separators, so an empty list gives one empty
    // item. For "a<BR>b" the first round finds 1 and stores "a", start becomes 5, and the next
    // round finds nothing and stores "b".
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto at = list.find("<BR>", start);
        // Without a further separator, at is npos and the length is huge; substr cuts it to what
        // is left, which is the last item.
        out.push_back(list.substr(start, at - start));
        if (at == std::string::npos)
            return out;
        start = at + 4;
    }
}

// The tests below depend on these values. Code A1 is a prefix of A12, so a lookup that matches
// loosely shows up. Only the first song has a title and only 2 s of length, the second lasts 200
// s, and the third is a bare path. The fault is used up by the first et:count, so a test asking
// for that count must expect one 500 reply first.
const char *kScenario = R"({
  "house": {
    "port": 0,
    "devices": [
      {"code": "A1", "name": "Hall", "location": "Ground floor", "state": "off"},
      {"code": "A12", "name": "Porch", "state": "on"},
      {"code": "B3", "name": "Kitchen", "state": "ON"}
    ],
    "onCommands": {"All lights": ["A1", "A12", "B3"]},
    "offCommands": {"exA1": "A1"},
    "info": {"weather": "Sunny 21 C", "alarm": "none"},
    "events": ["Evening", {"name": "Good Night", "off": ["A1", "A12"]}],
    "faults": [{"kind": "status500", "times": 1, "match": "et:count"}]
  },
  "music": [
    {"name": "music1", "speed": 40,
     "playlist": [
       {"path": "C:\\Music\\Rock\\Band X - Song Y.mp3", "title": "Band X - Song Y", "length": 2},
       {"path": "C:\\Music\\Jazz\\Trio Z - Blue Hour.mp3", "length": 200},
       "D:\\Intro.mp3"
     ],
     "volume": 128, "systemVolume": 40},
    {"name": "music2", "generate": {"songs": 300, "folders": 12, "artists": 40, "seed": 7}}
  ]
})";

class SimTest : public ::testing::Test
{
protected:
    // A failed assertion here skips the test body, but TearDown still runs and has to cope with a
    // half-made fixture.
    void SetUp() override
    {
        m_scenario = m_dir.write("house.json", kScenario);
        m_log = m_dir.file("requests.log");
        m_sim = std::make_unique<SimProcess>(std::vector<std::string> {m_scenario, "--log", m_log});
        ASSERT_TRUE(m_sim->ready());
        m_house = m_sim->port("house");
        m_music = m_sim->port("music1");
        ASSERT_GT(m_house, 0);
        ASSERT_GT(m_music, 0);
    }
    void TearDown() override
    {
        // There may be no process, when SetUp failed early, or no running one, when the test ended
        // it. Otherwise the exit code is part of every test: SIGTERM must lead to 0.
        if (m_sim && m_sim->pid() > 0) {
            EXPECT_EQ(m_sim->terminate(), 0);
        }
    }

    // Keeps the answer only and drops the status line and headers. Tests that care about the exact
    // bytes or about the closing of the connection call roundTrip themselves.
    std::string ask(int port, const std::string &command) { return answerOf(roundTrip(port, panelRequest(port, command))); }

    using Exchanges = std::vector<std::pair<std::string, std::string>>;
    // Sends each command in turn and expects its answer.
    void expectAnswers(int port, const Exchanges &exchanges)
    {
        // The order counts: a command may change what a later one in the same list answers. The
        // command is printed on failure, since the line number is the same for the whole list.
        for (const auto &[command, answer] : exchanges)
            EXPECT_EQ(ask(port, command), answer) << command;
    }

    // Asks until the answer is the wanted one or the timeout passes; the last answer.
    std::string askUntil(int port, const std::string &command, const std::string &wanted,
                         milliseconds timeout = milliseconds(5000))
    {
        auto deadline = SteadyClock::now() + timeout;
        std::string a;
        // Asks at least once, even with a timeout of zero, so the caller gets a real answer to
        // compare and to see in the failure message.
        do {
            a = ask(port, command);
            if (a == wanted)
                break;
            std::this_thread::sleep_for(milliseconds(10));
        } while (remainingMs(deadline) > 0);
        return a;
    }

    // Declared before m_sim and so destroyed after it: the process object is gone before the
    // directory that holds its scenario and log.
    TempDir m_dir;
    std::string m_scenario;
    std::string m_log;
    std::unique_ptr<SimProcess> m_sim;
    int m_house = 0;
    int m_music = 0;
};

TEST_F(SimTest, PrintsOnePortLinePerServerInScenarioOrder)
{
    EXPECT_EQ(m_sim->ports().size(), 3u);
    // A set drops duplicates, so three entries mean that no two servers report the same port.
    std::set<int> distinct = {m_house, m_music, m_sim->port("music2")};
    EXPECT_EQ(distinct.size(), 3u);
}

TEST_F(SimTest, RepliesWithTheExactPageAndClosesTheConnection)
{
    auto r = roundTrip(m_house, panelRequest(m_house, "device:count"));
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.bytes, expectedReply("3"));
    // The short form of the target is understood as well.
    EXPECT_EQ(roundTrip(m_house, shortRequest("device:count")).bytes, expectedReply("3"));
}

TEST_F(SimTest, HouseAnswersStatesListsEventsAndInfo)
{
    // Device and event numbers start at 1, so device:name:4 is one past the three devices. The
    // alarm answer is the configured text, which happens to be the same word an unknown command
    // gets.
    expectAnswers(m_house, {
        {"stA1", "off"},
        {"stA12", "on"},
        {"stB3", "ON"},           // stored verbatim: the panel shows such answers as unknown
        {"stA1o", "off"},         // the panel's query for an off command "exA1off"
        {"stZ9", "unknown"},
        {"device:name:1", "Hall"},
        {"device:code:2", "A12"},
        {"device:location:1", "Ground floor"},
        {"device:name:4", "none"},
        {"et:name:2", "Good Night"},
        {"weather", "Sunny 21 C"},
        {"alarm", "none"},
        {"no such command", "none"},
    });
}

TEST_F(SimTest, DeviceCommandsAndEventsChangeStates)
{
    // Each step builds on the state the previous one left; A1 starts as off. The sim:state query
    // must agree with the panel's own query.
    EXPECT_EQ(ask(m_house, "exA1on"), "ok");
    EXPECT_EQ(ask(m_house, "stA1"), "on");
    EXPECT_EQ(ask(m_house, "sim:state:A1"), "on");
    EXPECT_EQ(ask(m_house, "exA1"), "ok"); // configured off command
    EXPECT_EQ(ask(m_house, "stA1"), "off");
    EXPECT_EQ(ask(m_house, "All lights"), "ok");
    // The scenario's "ON" has been replaced by the command's lower-case "on", so the verbatim
    // spelling lasts only until the first change.
    EXPECT_EQ(ask(m_house, "stB3"), "on");
    // An event name with a space travels unescaped in the request line.
    EXPECT_EQ(ask(m_house, "evGood Night"), "ok");
    EXPECT_EQ(ask(m_house, "stA1"), "off");
    EXPECT_EQ(ask(m_house, "stA12"), "off");
    // B3 is not in the event's off list. It must stay on, which shows that the event touches its
    // own devices and not the whole house.
    EXPECT_EQ(ask(m_house, "stB3"), "on");
}

TEST_F(SimTest, MusicAnswersListsAndJoinedCommands)
{
    EXPECT_EQ(ask(m_music, "winamp:playlist:length"), "3");
    EXPECT_EQ(ask(m_music, "winamp:playlist:file:all"),
              "C:\\Music\\Rock\\Band X - Song Y.mp3<BR>C:\\Music\\Jazz\\Trio Z - Blue Hour.mp3<BR>D:\\Intro.mp3");
    // Only the first song has a title in the scenario. The others get theirs from the path,
    // without folder and extension: D:\Intro.mp3 becomes Intro.
    EXPECT_EQ(ask(m_music, "winamp:playlist:title:all"), "Band X - Song Y<BR>Trio Z - Blue Hour<BR>Intro");
    // Commands joined by ~ are answered in order, with <BR> between the answers. A stopped player
    // still has a current song, number 0, whose length is 2.
    EXPECT_EQ(ask(m_music, "winamp:current:num~winamp:current:status~winamp:current:length"), "0<BR>STOPPED<BR>2");
    // The play command counts songs from 1 but winamp:current:num counts from 0, so choosing song
    // 2 is reported as 1 below, with that song's length of 200.
    EXPECT_EQ(ask(m_music, "winamp:play:playlist:2~winamp:play~winamp:stop:after"), "ok<BR>ok<BR>ok");
    EXPECT_EQ(ask(m_music, "winamp:current:num~winamp:current:status~winamp:current:length"),
              "1<BR>PLAYING<BR>200");
    EXPECT_EQ(ask(m_music, "sim:state:stopafter"), "1");
}

TEST_F(SimTest, PositionAdvancesWithTimeAtTheScenarioSpeed)
{
    // The second song is used because it lasts 200 s, or 5 s of real time at speed 40. The first
    // would be over after 50 ms, before position 20 could be seen.
    ask(m_music, "winamp:play:playlist:2");
    // Forty song seconds pass per second: 20 is reached within a second.
    auto deadline = SteadyClock::now() + milliseconds(5000);
    long position = 0;
    while (remainingMs(deadline) > 0 && position < 20) {
        // std::stol throws on an answer that is not a number, which fails the test instead of
        // counting as position 0.
        position = std::stol(ask(m_music, "winamp:current:position"));
        std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_GE(position, 20);
    ask(m_music, "winamp:pause");
    EXPECT_EQ(ask(m_music, "winamp:current:status"), "PAUSED");
    // Read only after the pause. A player still running would move by about 4 song seconds in the
    // 100 ms below, so an unchanged value shows that it stands still.
    const auto frozen = ask(m_music, "winamp:current:position");
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(ask(m_music, "winamp:current:position"), frozen);
}

TEST_F(SimTest, StopAfterStopsAtTheSongsEndOtherwiseThePlayerGoesOn)
{
    // Song 1 lasts 2 s, which is 50 ms at speed 40.
    ask(m_music, "winamp:play:playlist:1~winamp:stop:after");
    EXPECT_EQ(askUntil(m_music, "winamp:current:status", "STOPPED"), "STOPPED");
    // The player stopped on the song that was playing and did not step to the next one first.
    EXPECT_EQ(ask(m_music, "winamp:current:num"), "0");
    // The request to stop is used up by the stop, which is why the second half of this test sees
    // the player go on.
    EXPECT_EQ(ask(m_music, "sim:state:stopafter"), "0");

    ask(m_music, "winamp:play:playlist:1");
    // Number 1 is the second song. It runs for 5 s of real time, long enough for the status query
    // after it to find the player still playing.
    EXPECT_EQ(askUntil(m_music, "winamp:current:num", "1"), "1");
    EXPECT_EQ(ask(m_music, "winamp:current:status"), "PLAYING");
}

TEST_F(SimTest, BothVolumeDialectsKeepTheirOwnLevels)
{
    // The cmd dialect's scale ends at 100, so 140 becomes 100, while the winamp dialect accepts
    // 255 and raises -3 to 0. Reading winamp again after setting cmd to 75 shows that neither
    // level is computed from the other.
    expectAnswers(m_music, {
        {"winamp:getvolume", "128"},
        {"cmd:getvolume", "40"},
        {"winamp:setvolume:255", "ok"},
        {"winamp:getvolume", "255"},
        {"cmd:setvolume:75", "ok"},
        {"cmd:getvolume", "75"},
        {"winamp:getvolume", "255"},
        {"cmd:setvolume:140", "ok"}, // clamped to the scale
        {"cmd:getvolume", "100"},
        {"winamp:setvolume:-3", "ok"},
        {"winamp:getvolume", "0"},
    });
}

TEST_F(SimTest, GeneratedPlaylistHasTheAskedShape)
{
    const int port = m_sim->port("music2");
    EXPECT_EQ(ask(port, "winamp:playlist:length"), "300");
    auto paths = splitBr(ask(port, "winamp:playlist:file:all"));
    auto titles = splitBr(ask(port, "winamp:playlist:title:all"));
    // Both sizes are asserted, not just expected, because the loop uses one index for both lists.
    ASSERT_EQ(paths.size(), 300u);
    ASSERT_EQ(titles.size(), 300u);
    std::set<std::string> folders, artists;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto &p = paths[i];
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        ASSERT_EQ(p.rfind("C:\\Music\\", 0), 0u) << p;
        auto last = p.rfind('\\');
        auto before = p.rfind('\\', last - 1);
        // The folder is the part between the last two backslashes. In C:\Music\Rock\Band X - Song
        // Y.mp3 these are at 8 and 13, so four characters from 9 give Rock.
        folders.insert(p.substr(before + 1, last - before - 1));
        // The file name is the title plus a four-character extension.
        EXPECT_EQ(p.substr(last + 1, p.size() - last - 5), titles[i]);
        // The artist is what stands before the first " - ". In "Band X - Song Y" that is found at
        // 6, the first dash is at 7, and the artist is the first six characters. A dash within an
        // artist's name would make this split ambiguous.
        auto dash = titles[i].find(" - ");
        ASSERT_NE(dash, std::string::npos) << titles[i];
        EXPECT_EQ(titles[i].find('-'), dash + 1) << "artist names hold no dash: " << titles[i];
        artists.insert(titles[i].substr(0, dash));
    }
    // The sets hold distinct names, so each of the 12 folders and 40 artists asked for must be
    // used at least once among the 300 songs, and no further ones may appear.
    EXPECT_EQ(folders.size(), 12u);
    EXPECT_EQ(artists.size(), 40u);
}

TEST_F(SimTest, RequestLogHoldsEveryRequestLineButNotControlRequests)
{
    // Starts from an empty log, so that the comparison below can be for the whole file.
    ask(m_house, "sim:reset-log");
    ask(m_house, "stA1");
    ask(m_music, "winamp:current:num~winamp:current:status~winamp:current:length");
    ask(m_house, "sim:state:A1");
    ask(m_house, "evGood Night");
    const std::string h = "127.0.0.1:" + std::to_string(m_house);
    const std::string m = "127.0.0.1:" + std::to_string(m_music);
    // Both servers write to one log, in the order of the requests, each line led by the server's
    // name. The sim:state request sent in between must leave no line, and the event's space
    // appears as it was sent.
    EXPECT_EQ(readFile(m_log), "house GET http://" + h + "/stA1 HTTP/1.0\n"
                                   "music1 GET http://" + m
                  + "/winamp:current:num~winamp:current:status~winamp:current:length HTTP/1.0\n"
                    "house GET http://" + h + "/evGood Night HTTP/1.0\n");
    // Sent to the music server, yet the house's lines must go too: the log is shared.
    ask(m_music, "sim:reset-log");
    EXPECT_EQ(readFile(m_log), "");
}

TEST_F(SimTest, ScenarioFaultHitsOnlyMatchingCommandsAndOnlyOnce)
{
    // A command that does not match is answered normally and does not use up the fault's single
    // hit.
    EXPECT_EQ(ask(m_house, "device:count"), "3");
    auto r = roundTrip(m_house, panelRequest(m_house, "et:count"));
    EXPECT_EQ(r.bytes.rfind("HTTP/1.0 500 ", 0), 0u) << r.bytes;
    EXPECT_EQ(ask(m_house, "et:count"), "2");
}

// One case per fault kind: how the faulted reply looks, and that the next
// request is answered normally.
struct FaultCase
{
    // What follows sim:fault: in the control request: the kind, how often it hits, and for some
    // kinds a time in milliseconds. The part before the first colon also becomes the name of the
    // test case.
    std::string arm;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*check)(const RawConnection::Received &);
    bool commandRuns; // the faulted command takes effect
};

class SimFaultTest : public SimTest, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(SimFaultTest, FaultedRequestThenNormalService)
{
    const FaultCase &c = GetParam();
    EXPECT_EQ(ask(m_house, "sim:fault:" + c.arm), "ok");
    // The 800 ms must be longer than the 300 ms of the delay case. They also bound the silent
    // case, where neither data nor a close would end the reading.
    c.check(roundTrip(m_house, panelRequest(m_house, "exA1on"), milliseconds(800)));
    // A1 starts as off and the faulted command was to turn it on, so the state tells whether the
    // command ran, even where its reply was lost or cut.
    EXPECT_EQ(ask(m_house, "sim:state:A1"), c.commandRuns ? "on" : "off");
    EXPECT_EQ(roundTrip(m_house, panelRequest(m_house, "stB3")).bytes, expectedReply("ON"));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SimFaultTest,
    ::testing::Values(
        FaultCase {"delay:1:300",
                   [](const RawConnection::Received &r) {
                       // The wait itself is checked by DelayHoldsTheReply... below.
                       EXPECT_EQ(r.bytes, expectedReply("ok"));
                   },
                   true},
        FaultCase {"close:1",
                   [](const RawConnection::Received &r) {
                       EXPECT_TRUE(r.closed);
                       EXPECT_EQ(r.bytes, "");
                   },
                   false},
        FaultCase {"silent:1",
                   [](const RawConnection::Received &r) {
                       // The open connection is what sets this kind apart from close, which sends
                       // nothing either.
                       EXPECT_FALSE(r.closed);
                       EXPECT_EQ(r.bytes, "");
                   },
                   false},
        FaultCase {"garbage:1",
                   [](const RawConnection::Received &r) {
                       EXPECT_TRUE(r.closed);
                       EXPECT_FALSE(r.bytes.empty());
                       EXPECT_NE(r.bytes.rfind("HTTP/", 0), 0u);
                   },
                   false},
        FaultCase {"status500:1",
                   [](const RawConnection::Received &r) {
                       EXPECT_TRUE(r.closed);
                       EXPECT_EQ(r.bytes.rfind("HTTP/1.0 500 Internal Server Error\r\n", 0), 0u) << r.bytes;
                   },
                   false},
        FaultCase {"short:1",
                   [](const RawConnection::Received &r) {
                       EXPECT_TRUE(r.closed);
                       const std::string full = expectedReply("ok");
                       // Moves past the four bytes of the blank line, to the first byte of the
                       // body.
                       auto head = full.find("\r\n\r\n") + 4;
                       // Asserted so that a reply that was not cut ends the check here; the prefix
                       // comparison below would accept it.
                       ASSERT_LT(r.bytes.size(), full.size());
                       EXPECT_EQ(r.bytes, full.substr(0, r.bytes.size()));
                       EXPECT_GT(r.bytes.size(), head) << "the header is whole, the body is cut";
                   },
                   true},
        FaultCase {"split:1:30",
                   [](const RawConnection::Received &r) {
                       EXPECT_EQ(r.bytes, expectedReply("ok"));
                       EXPECT_GE(r.reads, 3) << "arrives in several pieces";
                   },
                   true}),
    [](const ::testing::TestParamInfo<FaultCase> &caseInfo) {
        // Test names may not contain colons, so only the kind is used: delay:1:300 becomes Delay.
        // Two cases of the same kind would get the same name, which GoogleTest refuses.
        std::string name = caseInfo.param.arm.substr(0, caseInfo.param.arm.find(':'));
        // std::toupper is undefined for negative values, which a plain char may hold; hence the
        // cast to unsigned char.
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        return name;
    });

TEST_F(SimTest, DelayHoldsTheReplyAndOtherConnectionsAreServedMeanwhile)
{
    // The fault hits once, so the slow connection's request has to go out before the other one,
    // which would otherwise be the delayed one.
    ask(m_house, "sim:fault:delay:1:600");
    RawConnection slow(m_house);
    slow.send(panelRequest(m_house, "stA1"));
    // Answered while the delayed one waits.
    EXPECT_EQ(ask(m_house, "stA12"), "on");
    // 200 ms is well within the 600 ms delay, so nothing may have arrived yet. The second read
    // goes on with the same connection and gets the whole reply.
    auto early = slow.readAll(milliseconds(200));
    EXPECT_EQ(early.bytes, "");
    auto late = slow.readAll(milliseconds(3000));
    EXPECT_EQ(late.bytes, expectedReply("off"));
}

TEST_F(SimTest, FaultsCountDownAndCanBeCleared)
{
    // With a count of 2, two requests are closed without a byte and the third is answered.
    ask(m_house, "sim:fault:close:2");
    EXPECT_EQ(roundTrip(m_house, panelRequest(m_house, "stA1")).bytes, "");
    EXPECT_EQ(roundTrip(m_house, panelRequest(m_house, "stA1")).bytes, "");
    EXPECT_EQ(ask(m_house, "stA1"), "off");
    ask(m_house, "sim:fault:close:-1");
    EXPECT_EQ(roundTrip(m_house, panelRequest(m_house, "stA1")).bytes, "");
    // Control requests get through while a fault is armed; otherwise a close fault could not be
    // taken back.
    ask(m_house, "sim:fault:clear");
    EXPECT_EQ(ask(m_house, "stA1"), "off");
    EXPECT_EQ(ask(m_house, "sim:fault:bogus:1"), "bad fault");
}

TEST_F(SimTest, ExitsOnSigtermWhileAConnectionHangs)
{
    ask(m_music, "sim:fault:silent:1");
    RawConnection hanging(m_music);
    hanging.send(panelRequest(m_music, "winamp:play"));
    // The house still answers while the music connection hangs, so the exit below is that of a
    // working program with one open request.
    EXPECT_EQ(askUntil(m_house, "stA1", "off"), "off");
    EXPECT_EQ(m_sim->terminate(), 0);
}

// The extensions on the wire: one server with them, one without, and the
// whole simulator told to have none.
class SimExtensionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The coverFolder "art" is relative to the scenario file, so the pictures go into a folder
        // beside it.
        m_dir.write("art/a.png", m_png);
        m_dir.write("art/c.gif", m_gif);
        m_scenario = m_dir.write("covers.json", kScenarioText);
    }

    // The covers list is dealt out to the songs in turn: songs 1 and 3 fall on a.png, songs 2 and
    // 4 on the second entry, which gives no picture. Song 3 names its own cover, so it must get
    // c.gif instead. The paused status keeps the position still between a seek and the query after
    // it.
    static constexpr const char *kScenarioText = R"({"music": [
          {"name": "ext", "status": "PAUSED", "coverFolder": "art", "covers": ["a.png", ""],
           "playlist": [{"path": "C:\\A\\1.mp3", "length": 100}, "C:\\A\\2.mp3",
                        {"path": "C:\\A\\3.mp3", "cover": "c.gif"}, "C:\\A\\4.mp3"]},
          {"name": "stopped", "playlist": ["C:\\A\\1.mp3"]},
          {"name": "plain", "extensions": false, "status": "PAUSED", "coverFolder": "art", "covers": ["a.png"],
           "playlist": ["C:\\A\\1.mp3"]}
        ]})";

    static std::string ask(int port, const std::string &command)
    {
        return answerOf(roundTrip(port, panelRequest(port, command)));
    }
    // Sends the target exactly as given, so a test can choose between a bare path and a full URL.
    static std::string reply(int port, const std::string &target)
    {
        return roundTrip(port, "GET " + target + " HTTP/1.0\r\n\r\n").bytes;
    }
    static std::string picture(const std::string &type, const std::string &bytes)
    {
        return "HTTP/1.0 200 OK\r\nServer: keystrel-sim\r\nContent-Type: " + type
            + "\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n" + bytes;
    }
    static std::string notFound(int port, const std::string &target)
    {
        // The status line "HTTP/1.0 404 Not Found" has 22 characters and its line end two more.
        // Nothing here checks the status; the caller compares the text.
        return reply(port, target).substr(0, 24);
    }

    // The length is given because the text contains zero bytes, at which the constructor would
    // otherwise stop. The blank line added at the end looks like the end of a header, so a reply
    // split at the wrong place would not match.
    const std::string m_png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "\r\n\r\n\xff";
    const std::string m_gif = "GIF89a\x01\x02";
    TempDir m_dir;
    std::string m_scenario;
};

TEST_F(SimExtensionsTest, AnnouncesSeeksAndServesCovers)
{
    SimProcess sim({m_scenario});
    ASSERT_TRUE(sim.ready());
    const int port = sim.port("ext");
    EXPECT_EQ(ask(port, "keystrel:features"), "cover<BR>seek");
    // The song is 100 s long, so a seek to 1000 lands on 100. A negative one, tried after the
    // loop, is an error and is not raised to 0.
    const std::vector<std::pair<std::string, std::string>> seeks = {
        {"keystrel:seek:30", "30"}, {"keystrel:seek:1000", "100"}, {"keystrel:seek:0", "0"}};
    for (const auto &[seek, position] : seeks) {
        EXPECT_EQ(ask(port, seek), "ok") << seek;
        EXPECT_EQ(ask(port, "winamp:current:position"), position) << seek;
    }
    EXPECT_EQ(ask(port, "keystrel:seek:-5"), "error");
    EXPECT_EQ(ask(port, "keystrel:seek:12~winamp:current:position"), "ok<BR>12");
    EXPECT_EQ(ask(sim.port("stopped"), "keystrel:seek:12"), "error") << "nothing to move in";

    // Both target forms; the song's own cover before the cycle.
    EXPECT_EQ(reply(port, "/cover/1"), picture("image/png", m_png));
    EXPECT_EQ(reply(port, "http://127.0.0.1:" + std::to_string(port) + "/cover/1"), picture("image/png", m_png));
    EXPECT_EQ(reply(port, "/cover/3"), picture("image/gif", m_gif));
    // Songs 2 and 4 exist but have no picture, 5 is past the four songs, and the last is the
    // largest 32-bit signed number, which must be handled as just another song that is not there.
    for (const char *none : {"/cover/2", "/cover/4", "/cover/5", "/cover/2147483647"})
        EXPECT_EQ(notFound(port, none), "HTTP/1.0 404 Not Found\r\n") << none;
    // Not a song number: an ordinary, unknown command.
    EXPECT_EQ(reply(port, "/cover/01"), expectedReply("none"));
    EXPECT_EQ(notFound(sim.port("stopped"), "/cover/1"), "HTTP/1.0 404 Not Found\r\n");
}

TEST_F(SimExtensionsTest, AServerWithoutExtensionsAnswersAsBefore)
{
    SimProcess sim({m_scenario});
    ASSERT_TRUE(sim.ready());
    const int plain = sim.port("plain");
    EXPECT_EQ(ask(plain, "keystrel:features"), "none");
    EXPECT_EQ(ask(plain, "keystrel:seek:30~winamp:current:position"), "none<BR>0");
    // Without extensions the target is an ordinary unknown command: a normal page with status 200
    // and the answer none, not a 404.
    EXPECT_EQ(reply(plain, "/cover/1"), expectedReply("none"));

    // The flag takes them from every server, whatever the scenario says.
    SimProcess bare({m_scenario, "--no-extensions"});
    ASSERT_TRUE(bare.ready());
    const int port = bare.port("ext");
    EXPECT_EQ(ask(port, "keystrel:features"), "none");
    EXPECT_EQ(ask(port, "keystrel:seek:30~winamp:current:position"), "none<BR>0");
    EXPECT_EQ(reply(port, "/cover/1"), expectedReply("none"));
}

TEST_F(SimExtensionsTest, AFaultHitsACoverAsAnyRequest)
{
    std::string text = kScenarioText;
    const std::string name = R"("name": "ext",)";
    // Puts the fault into the first server by text. If the name is spelled differently in the
    // scenario, find returns npos and replace throws, so the two must be changed together.
    text.replace(text.find(name), name.size(), name + R"( "faults": [{"kind": "short", "match": "cover/1"}],)");
    // Written to the same directory as covers.json, since the art folder is looked up from there.
    SimProcess sim({m_dir.write("fault.json", text)});
    ASSERT_TRUE(sim.ready());
    const int port = sim.port("ext");
    const std::string whole = picture("image/png", m_png);
    const std::string cut = reply(port, "/cover/1");
    EXPECT_LT(cut.size(), whole.size());
    EXPECT_EQ(cut, whole.substr(0, cut.size()));
    // The scenario gives no count for this fault, and it still hits only once: the second request
    // gets the whole picture.
    EXPECT_EQ(reply(port, "/cover/1"), whole);
}

TEST(SimProgram, ExitsWhenStdinClosesIfAsked)
{
    TempDir dir;
    auto scenario = dir.write("s.json", R"({"music": [{"name": "den", "playlist": []}]})");
    SimProcess sim({scenario, "--exit-on-stdin-close"});
    ASSERT_TRUE(sim.ready());
    EXPECT_GT(sim.port("den"), 0);
    sim.closeStdin();
    EXPECT_EQ(sim.waitExit(), 0);
}

TEST(SimProgram, RefusesABadScenario)
{
    TempDir dir;
    // In order: broken JSON, two servers of the same name, an unknown fault kind, and a scenario
    // without any server.
    const std::vector<std::string> bad = {
        "{ not json",
        R"({"music": [{"name": "a"}, {"name": "a"}]})",
        R"({"house": {"faults": [{"kind": "explode"}]}})",
        R"({})",
    };
    for (const auto &text : bad) {
        auto path = dir.write("bad.json", text);
        SimProcess sim({path});
        EXPECT_FALSE(sim.ready()) << text;
        EXPECT_EQ(sim.waitExit(), 2) << text;
    }
}

// Runs keystrel-sim to its end with stdout and stderr in files of dir: the
// exit code (none when it did not end in time) and what it wrote on stderr.
struct Finished
{
    std::optional<int> code;
    std::string stdoutText, stderrText;
};

Finished runToEnd(const TempDir &dir, const std::vector<std::string> &args)
{
    // Files instead of pipes: the output is read only after the program has ended, and a full pipe
    // would block it before that.
    const std::string out = dir.file("sim.out"), err = dir.file("sim.err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Truncated at each start, because callers run several cases in one directory and must not see
    // an earlier case's output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = spawnSim(args, actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0)
        throw std::runtime_error("cannot start keystrel-sim from " + binDir());
    Finished f;
    f.code = waitForExit(pid, milliseconds(10000));
    // A pid that is still positive here belongs to a program that has not ended in ten seconds. It
    // is killed and then waited for, so that it does not stay behind as a zombie.
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    f.stdoutText = readFile(out);
    f.stderrText = readFile(err);
    return f;
}

// A scenario edited by hand is refused with the file and the place of the
// slip: the line and column of broken JSON, the key of a wrong value.
TEST(SimProgram, BrokenScenarioNamesTheFileAndThePlace)
{
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"house\": {\"port\": 0,\n \"devices\": [ {\"code\": \"A1\"},, ]}}", "at line 2, column "},
        {"", "at line 1, column 1"},
        {"{\"house\": {}}\n\n  x", "at line 3, column 3"},
        {R"({"house": {"port": "abc"}})", "house.port must be a number"},
    };
    for (const auto &[scenario, place] : cases) {
        const auto path = dir.write("broken.json", scenario);
        Finished f = runToEnd(dir, {path});
        EXPECT_EQ(f.code, 2) << scenario;
        EXPECT_NE(f.stderrText.find(place), std::string::npos) << f.stderrText;
        EXPECT_NE(f.stderrText.find(" in " + path), std::string::npos) << f.stderrText;
        // Exactly one line end: the whole complaint is a single line, with no second message after
        // it.
        EXPECT_EQ(std::count(f.stderrText.begin(), f.stderrText.end(), '\n'), 1) << f.stderrText;
    }
}

TEST(SimProgram, RefusesNumbersBeyondTheLimitsWithTheKeyAndItsRange)
{
    TempDir dir;
    // 4294967296 is 2 to the power of 32. Cut to 32 bits it would become 0, which is a valid port,
    // so the range has to be checked before the number is narrowed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Used to reserve room for the songs and die of an uncaught allocation failure.
        {R"({"music": [{"generate": {"songs": 1e8}}]})", "music[0].generate.songs must be from 0 to 1000000 (got 100000000)"},
        {R"({"music": [{"generate": {"songs": 1e10}}]})", "music[0].generate.songs must be from 0 to 1000000"},
        {R"({"music": [{"generate": {"artists": 1e9}}]})", "music[0].generate.artists must be from 0 to 1000000"},
        // Used to fail to bind with an empty reason.
        {R"({"house": {"port": 70000}})", "house.port must be from 0 to 65535 (got 70000)"},
        {R"({"music": [{"port": 4294967296}]})", "music[0].port must be from 0 to 65535"},
    };
    for (const auto &[scenario, message] : cases) {
        auto path = dir.write("limits.json", scenario);
        Finished f = runToEnd(dir, {path});
        EXPECT_EQ(f.code, 2) << scenario << "\n" << f.stderrText;
        EXPECT_NE(f.stderrText.find("keystrel-sim: " + message), std::string::npos) << scenario << "\n" << f.stderrText;
        // The program must give up before it announces itself, or whoever waits for that word
        // would take it for running.
        EXPECT_EQ(f.stdoutText.find("ready"), std::string::npos) << scenario;
    }
}

TEST(SimProgram, APortInUseIsRefusedWithTheReason)
{
    TempDir dir;
    // Hold a port ourselves, then give it to the simulator's second server:
    // the first one must not make the failure go unexplained either.
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in addr{};
    // The rest of the address is zero, so the port is 0 and the system picks a free one;
    // getsockname below tells which.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    const int taken = ntohs(addr.sin_port);
    auto path = dir.write("busy.json", R"({"house": {"port": 0}, "music": [{"name": "den", "port": )"
                                           + std::to_string(taken) + "}]}");
    Finished f = runToEnd(dir, {path});
    // Closed only after the simulator has ended. Any earlier, and the port could be free by the
    // time the second server tries it.
    close(holder);
    // A port that cannot be had gives 1, while a scenario that is refused gives 2.
    EXPECT_EQ(f.code, 1) << f.stderrText;
    EXPECT_NE(f.stderrText.find("den cannot listen on 127.0.0.1 port " + std::to_string(taken) + ": "),
              std::string::npos)
        << f.stderrText;
    EXPECT_NE(f.stderrText.find("in use"), std::string::npos) << f.stderrText;
}

// A picture the scenario names must be there and be a picture: the demo
// learns of a missing one at start-up, not from a panel without covers.
TEST(SimProgram, RefusesACoverItCannotServe)
{
    TempDir dir;
    // This file also creates the art folder, so in the first case only the picture is missing, not
    // its folder.
    dir.write("art/notes.txt", "not a picture");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing.png", "cannot read the cover " + dir.file("art/missing.png")},
        {"notes.txt", "the cover " + dir.file("art/notes.txt") + " is not a PNG, JPEG, GIF or WebP picture"},
    };
    for (const auto &[cover, message] : cases) {
        const auto path = dir.write("s.json", R"({"music": [{"name": "m", "coverFolder": "art", "covers": [")"
                                                  + cover + R"("], "playlist": ["C:\\1.mp3"]}]})");
        Finished f = runToEnd(dir, {path});
        EXPECT_EQ(f.code, 2) << cover;
        EXPECT_NE(f.stderrText.find(message), std::string::npos) << f.stderrText;
        EXPECT_NE(f.stderrText.find(" in " + path), std::string::npos) << f.stderrText;
    }
}

} // namespace
} // namespace keystrel::test
