// The command channel: the reply page's removal, the light wrappers, retries
// through every fault keystrel-sim can inject, FIFO order, and waiting that
// costs no CPU.
#include "event_log.h"
#include "loopback_ports.h"
#include "raw_server.h"

#include "serverlink/command_channel.h"
#include "servers/house_link.h"
#include "servers/reply_caps.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>
#include <sys/resource.h>

using namespace keystrel;
using namespace keystrel::serverlink;
using namespace keystrel::test;

namespace {

const QByteArray head = serverlink::CommandChannel::replyHeader;

double cpuSeconds()
{
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
           + static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

QByteArray baseUrlFor(int port)
{
    return "http://127.0.0.1:" + QByteArray::number(port) + "/";
}

// Starts a request and keeps its answer; the task runs on its own.
struct Pending
{
    QByteArray answer;
    bool done = false;
};

QCoro::Task<> ask(serverlink::CommandChannel &channel, QByteArray command, Pending &into)
{
    into.answer = co_await channel.QueryServer(command);
    into.done = true;
}

QByteArray query(serverlink::CommandChannel &channel, const QByteArray &command, int timeoutMs = 10000,
                 std::optional<serverlink::CommandChannel::ReplyCap> cap = std::nullopt)
{
    // Shared with the request, which may outlive this call when it times out.
    auto p = std::make_shared<Pending>();
    [](serverlink::CommandChannel &c, QByteArray cmd, std::optional<serverlink::CommandChannel::ReplyCap> replyCap,
       std::shared_ptr<Pending> into) -> QCoro::Task<> {
        // Without a cap of the test's, the one a link would choose.
        const serverlink::CommandChannel::ReplyCap chosen =
            replyCap ? *replyCap
                     : servers::replyCapFor(std::string_view(cmd.constData(), static_cast<std::size_t>(cmd.size())));
        into->answer = co_await c.QueryServer(cmd, nullptr, chosen);
        into->done = true;
    }(channel, command, cap, p);
    if (!runUntil([&] { return p->done; }, timeoutMs))
        return "<no answer>";
    return p->answer;
}

struct Wrapped
{
    QByteArray sent, capital, status, upper;
    bool done = false;
};

// The house link's readings of the answers, on a channel of its own.
QCoro::Task<> wrappers(servers::HouseLink &link, Wrapped &w)
{
    w.sent = co_await link.send("alarm");
    w.capital = co_await link.send("caps");
    w.status = co_await link.state("A2");
    w.upper = co_await link.state("B3");
    co_await link.runEvent("Good Night");
    w.done = true;
}

const char *scenario = R"({
  "house": {
    "port": 0,
    "devices": [
      {"code": "A1", "name": "Hall", "state": "on"},
      {"code": "A2", "name": "Porch", "state": "off"},
      {"code": "B3", "name": "Kitchen", "state": "ON"}
    ],
    "info": {"weather": "Sunny 21 C", "alarm": "none", "caps": "None"},
    "events": ["Good Night"]
  }
})";

class ChannelWithSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_sim = std::make_unique<SimProcess>(
            std::vector<std::string>{m_dir.write("house.json", scenario), "--log", logPath(), "--exit-on-stdin-close"});
        ASSERT_TRUE(m_sim->ready());
        port = m_sim->port("house");
        ASSERT_GT(port, 0);
        channel.setBaseUrl(baseUrlFor(port));
    }
    std::string logPath() const { return m_dir.file("requests.log"); }
    std::vector<std::string> logLines() const
    {
        std::vector<std::string> out;
        std::string all = readFile(logPath());
        std::size_t start = 0;
        for (std::size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
            out.push_back(all.substr(start, nl - start));
        return out;
    }

    TempDir m_dir;
    std::unique_ptr<SimProcess> m_sim;
    int port = 0;
    std::unique_ptr<serverlink::CommandChannel> m_channel = std::make_unique<serverlink::CommandChannel>();
    serverlink::CommandChannel &channel = *m_channel;
};

} // namespace

TEST(CommandChannelEnvelope, StripsHeaderAndFooter)
{
    struct Case
    {
        QByteArray raw, answer;
    } cases[] = {
        {"on", "on"},
        {"", ""},
        {head + "on" + serverlink::CommandChannel::replyFooter, "on"},
        {head + "one<BR>two<BR></BODY></HTML>", "one<BR>two"},
        {"x" + head + "a" + head + "b<BR></BODY></HTML><BR></BODY></HTML>", "xab"},
        {"plain", "plain"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(serverlink::CommandChannel::stripEnvelope(c.raw), c.answer) << c.raw.constData();
    EXPECT_EQ(serverlink::CommandChannel::replyHeader,
              "<HTML><HEAD><TITLE>---</TITLE><META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\"><META "
              "HTTP-EQUIV=\"Expires\" CONTENT=\"-1\"></HEAD><BODY>");
    EXPECT_EQ(serverlink::CommandChannel::commFailureText(5),
              QStringLiteral("Communication failure:\r\nUnable to connect to the host.\r\n\r\nDo you want to quit?"));
}

TEST(CommandChannelRetry, BacksOffAfterTheFirstRepeat)
{
    std::vector<int> delays;
    for (int a = 0; a < 9; ++a)
        delays.push_back(serverlink::CommandChannel::retryDelayMs(a));
    EXPECT_EQ(delays, (std::vector<int>{0, 0, 100, 200, 400, 800, 1000, 1000, 1000}));
}

TEST_F(ChannelWithSim, AnswersAndLightWrappers)
{
    EXPECT_EQ(query(channel, "stA1"), "on");
    EXPECT_EQ(query(channel, "device:name:1~device:name:2"), "Hall<BR>Porch");
    EXPECT_EQ(query(channel, "weather"), "Sunny 21 C");

    servers::HouseLink link;
    link.bindUrl(baseUrlFor(port));
    Wrapped w;
    wrappers(link, w);
    ASSERT_TRUE(runUntil([&] { return w.done; }));
    EXPECT_EQ(w.sent, "?");
    EXPECT_EQ(w.capital, "None");
    EXPECT_EQ(w.status, "off");
    EXPECT_EQ(w.upper, "unknown");
    // Spaces go unescaped into the request line.
    const auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "house GET http://127.0.0.1:" + std::to_string(port) + "/evGood Night HTTP/1.0");
}

TEST_F(ChannelWithSim, LineBreaksCannotAddHeaderLines)
{
    query(channel, "stA1\r\nX-Injected: 1");
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "house GET http://127.0.0.1:" + std::to_string(port) + "/stA1%0D%0AX-Injected: 1 HTTP/1.0");
}

TEST_F(ChannelWithSim, RetriesThroughEveryFaultUntilAGoodAnswer)
{
    for (const char *fault : {"close:2", "garbage:2", "status500:2", "short:2", "split:2", "delay:1:300"}) {
        ASSERT_NE(roundTrip(port, shortRequest(std::string("sim:fault:") + fault)).bytes.find("ok"), std::string::npos) << fault;
        int failures = 0;
        auto c = QObject::connect(channel.RemoteFile(), &serverlink::DataConnection::DownloadFailed,
                                  [&](int code, int) { failures += code != serverlink::DataConnection::FailAborted; });
        EXPECT_EQ(query(channel, "stA1"), "on") << fault;
        QObject::disconnect(c);
        if (std::string(fault).rfind("split", 0) == 0 || std::string(fault).rfind("delay", 0) == 0) {
            EXPECT_EQ(failures, 0) << fault;
        }
    }
}

TEST_F(ChannelWithSim, RequestsRunOneAtATimeInArrivalOrder)
{
    roundTrip(port, shortRequest("sim:fault:delay:3:50"));
    std::vector<Pending> answers(12);
    for (int i = 0; i < 12; ++i)
        ask(channel, i % 2 ? "device:name:" + QByteArray::number(i % 3 + 1) : QByteArray(i % 4 ? "stA1" : "stA2"),
            answers[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(runUntil([&] { return std::all_of(answers.begin(), answers.end(), [](const Pending &p) { return p.done; }); }));
    const char *names[] = {"Hall", "Porch", "Kitchen"};
    for (int i = 0; i < 12; ++i) {
        const QByteArray expected = i % 2 ? QByteArray(names[i % 3]) : QByteArray(i % 4 ? "on" : "off");
        EXPECT_EQ(answers[static_cast<std::size_t>(i)].answer, expected) << i;
    }
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        const std::string cmd = i % 2 ? "device:name:" + std::to_string(i % 3 + 1) : std::string("st") + (i % 4 ? "A1" : "A2");
        EXPECT_NE(lines[static_cast<std::size_t>(i)].find("/" + cmd + " HTTP/1.0"), std::string::npos) << i;
    }
}

TEST_F(ChannelWithSim, WaitingOnASilentServerCostsNoCpu)
{
    roundTrip(port, shortRequest("sim:fault:silent:1"));
    Pending p;
    ask(channel, "stA1", p);
    const double before = cpuSeconds();
    runFor(1500);
    const double used = cpuSeconds() - before;
    EXPECT_FALSE(p.done);
    EXPECT_TRUE(channel.busy());
    EXPECT_LT(used, 0.1);

    // The waiting request ends quietly once the channel is gone.
    m_channel.reset();
    EXPECT_TRUE(runUntil([&] { return p.done; }, 3000));
    EXPECT_TRUE(p.answer.isEmpty());
}

TEST(CommandChannelDown, RetriesWithoutLimitButBacksOff)
{
    const int port = freePort();
    Pending p;
    auto owned = std::make_unique<serverlink::CommandChannel>();
    serverlink::CommandChannel &channel = *owned;
    channel.setBaseUrl(baseUrlFor(port));
    int attempts = 0;
    QObject::connect(channel.RemoteFile(), &serverlink::DataConnection::DownloadFailed,
                     [&](int code, int) { attempts += code == serverlink::DataConnection::FailConnectHost; });
    ask(channel, "stA1", p);
    const double before = cpuSeconds();
    runFor(2000);
    EXPECT_FALSE(p.done);
    EXPECT_GE(attempts, 4);
    EXPECT_LE(attempts, 9);
    EXPECT_LT(cpuSeconds() - before, 0.15);

    // Debug mode asks after each failed attempt; No goes on retrying.
    int asked = 0;
    QString text;
    channel.setShowCommErrors(true);
    channel.setFailureQuestion([&](QString title, QString message) -> QCoro::Task<bool> {
        ++asked;
        text = title + QLatin1Char('|') + message;
        co_return false;
    });
    ASSERT_TRUE(runUntil([&] { return asked > 0; }, 3000));
    EXPECT_EQ(text, QStringLiteral("Comm failure.|Communication failure:\r\nUnable to connect to the host.\r\n\r\nDo you want to quit?"));
    EXPECT_FALSE(p.done);

    // The abandoned request ends once the channel is gone, while p still lives.
    owned.reset();
    EXPECT_TRUE(runUntil([&] { return p.done; }, 3000));
}

TEST(CommandChannelLifetime, ChannelGoneWhileRequestsWait)
{
    const int port = freePort();
    auto *channel = new serverlink::CommandChannel;
    channel->setBaseUrl(baseUrlFor(port));
    Pending first, second;
    ask(*channel, "stA1", first);
    ask(*channel, "stA2", second);
    runFor(300);
    delete channel;
    ASSERT_TRUE(runUntil([&] { return first.done && second.done; }, 2000));
    EXPECT_EQ(first.answer, "");
    EXPECT_EQ(second.answer, "");
}

// The failure question may still be open when its channel goes: the
// question, captures and all, lives on until it has answered.
TEST(CommandChannelLifetime, ChannelGoneWhileTheFailureQuestionIsOpen)
{
    auto channel = std::make_unique<serverlink::CommandChannel>();
    channel->setBaseUrl(baseUrlFor(freePort()));
    channel->setShowCommErrors(true);
    struct Seen
    {
        bool asked = false, answered = false;
        std::string text;
    } seen;
    const std::string text(64, 'q');
    channel->setFailureQuestion([text, into = &seen](QString, QString) -> QCoro::Task<bool> {
        into->asked = true;
        co_await QCoro::sleepFor(std::chrono::milliseconds(200));
        into->text = text;
        into->answered = true;
        co_return false;
    });
    Pending p;
    ask(*channel, "stA1", p);
    ASSERT_TRUE(runUntil([&] { return seen.asked; }, 3000));
    channel.reset();
    ASSERT_TRUE(runUntil([&] { return p.done && seen.answered; }, 3000));
    EXPECT_EQ(seen.text, text);
    EXPECT_EQ(p.answer, "");
}

TEST(CommandChannelAttempts, BoundedAttemptsGiveUp)
{
    serverlink::CommandChannel channel;
    channel.setBaseUrl(baseUrlFor(freePort()));
    channel.setMaxAttempts(3);
    EXPECT_EQ(query(channel, "stA1"), "");
    EXPECT_EQ(channel.lastFailure(), serverlink::DataConnection::FailConnectHost);
    EXPECT_FALSE(channel.busy());
}

TEST_F(ChannelWithSim, QueryToolPrintsEachAnswer)
{
    const std::string server = "127.0.0.1:" + std::to_string(port);
    auto r = runProgram("keystrel-query", {server, "stA1", "device:name:1~device:name:2", "evGood Night"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "on\nHall<BR>Porch\nok\n");
    EXPECT_EQ(runProgram("keystrel-query", {"--attempts", "2", "127.0.0.1:" + std::to_string(freePort()), "stA1"}).status, 1);
    EXPECT_EQ(runProgram("keystrel-query", {server}).status, 2);
    EXPECT_EQ(runProgram("keystrel-query", {"127.0.0.1", "stA1"}).status, 2);
}

namespace {

keystrel::test::Script silent()
{
    return {keystrel::test::Step::readHeader(), keystrel::test::Step::hold()};
}

keystrel::test::Script answering(const std::string &body)
{
    return {keystrel::test::Step::readHeader(), keystrel::test::Step::write("HTTP/1.0 200 OK\r\n\r\n" + body)};
}

} // namespace

// A server that takes a request and never answers costs one silent spell,
// not the channel: the attempt is closed and repeated.
TEST(CommandChannelSilence, ASilentAttemptIsClosedAndRepeated)
{
    keystrel::test::RawServer server({silent(), answering("on")});
    serverlink::CommandChannel channel;
    channel.setBaseUrl(baseUrlFor(server.port()));
    channel.setSilentAttemptMs(300);
    EXPECT_EQ(query(channel, "stA1", 5000), "on");
    EXPECT_EQ(server.connections(), 2u);
    EXPECT_EQ(server.received(0), server.received(1)); // the same request again
    EXPECT_FALSE(channel.busy());
    EXPECT_EQ(serverlink::CommandChannel::kSilentAttemptMs, 10000);
}

// Ending the running request answers its caller at once with nothing and
// lets the next request in line go, without overlapping it.
TEST(CommandChannelSilence, EndCurrentRequestReleasesTheChannel)
{
    keystrel::test::RawServer server({silent(), answering("two")});
    serverlink::CommandChannel channel;
    channel.setBaseUrl(baseUrlFor(server.port()));
    Pending first, second;
    ask(channel, "first", first);
    ask(channel, "second", second);
    ASSERT_TRUE(runUntil([&] { return server.connections() == 1; }, 3000));
    channel.endCurrentRequest();
    ASSERT_TRUE(runUntil([&] { return first.done && second.done; }, 5000));
    EXPECT_EQ(first.answer, "");
    EXPECT_EQ(second.answer, "two");
    ASSERT_EQ(server.connections(), 2u);
    EXPECT_NE(server.received(1).find("/second HTTP/1.0"), std::string::npos);
    EXPECT_FALSE(channel.busy());

    // Nothing running: nothing to end, and the channel works on.
    channel.endCurrentRequest();
    EXPECT_FALSE(channel.busy());
}

// The same rule holds for keystrel-query: its first attempt is silent, the
// repeat is answered (after the full silence, as the panel would wait).
TEST(CommandChannelSilence, QueryToolRepeatsASilentAttempt)
{
    keystrel::test::RawServer server({silent(), answering("ok")});
    const auto r = runProgram("keystrel-query", {"127.0.0.1:" + std::to_string(server.port()), "stA1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(server.connections(), 2u);
}

// Health: one slow reply within the grace shows nothing; a request left
// unanswered past it turns the channel to "not answering" since that
// request's start, and the first answer turns it back.
TEST(CommandChannelHealth, NotAnsweringPastTheGraceUntilTheFirstAnswer)
{
    using keystrel::test::Step;
    const keystrel::test::Script slow = {Step::readHeader(), Step::pause(150),
                                         Step::write("HTTP/1.0 200 OK\r\n\r\nslow")};
    keystrel::test::RawServer server({slow, silent(), answering("on")});
    serverlink::CommandChannel channel;
    channel.setBaseUrl(baseUrlFor(server.port()));
    channel.setGraceMs(400);
    channel.setSilentAttemptMs(1200);
    std::vector<bool> changes;
    std::vector<int> failedAttempts;
    int recoveredAfter = 0;
    QObject::connect(&channel, &serverlink::CommandChannel::answeringChanged, [&](bool a) { changes.push_back(a); });
    QObject::connect(&channel, &serverlink::CommandChannel::attemptFailed,
                     [&](int, int n) { failedAttempts.push_back(n); });
    QObject::connect(&channel, &serverlink::CommandChannel::recovered, [&](int n) { recoveredAfter = n; });

    EXPECT_EQ(query(channel, "stA1"), "slow");
    EXPECT_TRUE(changes.empty());

    const QDateTime before = QDateTime::currentDateTime();
    Pending p;
    ask(channel, "stA2", p);
    ASSERT_TRUE(runUntil([&] { return !channel.answering(); }, 3000));
    EXPECT_FALSE(p.done);
    EXPECT_GE(channel.notAnsweringSince().msecsTo(before), -50);
    EXPECT_LE(channel.notAnsweringSince().msecsTo(before), 50);
    ASSERT_TRUE(runUntil([&] { return p.done; }, 5000));
    EXPECT_EQ(p.answer, "on");
    EXPECT_TRUE(channel.answering());
    EXPECT_FALSE(channel.notAnsweringSince().isValid());
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
    EXPECT_EQ(failedAttempts, std::vector<int>{1});
    EXPECT_EQ(recoveredAfter, 2);
    EXPECT_EQ(server.connections(), 3u); // nothing sent beyond the repeats
}

// Another server starts out answering; a server that is down at the first
// request shows as not answering and stays so while the requests repeat.
TEST(CommandChannelHealth, AServerDownAndAServerChange)
{
    serverlink::CommandChannel channel;
    channel.setBaseUrl(baseUrlFor(freePort()));
    channel.setGraceMs(200);
    Pending p;
    ask(channel, "stA1", p);
    ASSERT_TRUE(runUntil([&] { return !channel.answering(); }, 3000));
    runFor(300);
    EXPECT_FALSE(channel.answering());
    channel.endCurrentRequest();
    ASSERT_TRUE(runUntil([&] { return p.done; }, 2000));
    EXPECT_FALSE(channel.answering()); // ended, not answered
    channel.setBaseUrl(baseUrlFor(freePort()));
    EXPECT_TRUE(channel.answering());
}

// The envelope goes without a copy of the reply: the answer is made in the
// reply's own buffer (a list reply may be a hundred megabytes).
TEST(CommandChannelEnvelope, StripsInTheReplysOwnBuffer)
{
    const QByteArray items = QByteArray(1 << 20, 'a') + "<BR>" + QByteArray(1 << 20, 'b');
    QByteArray raw = head + items + serverlink::CommandChannel::replyFooter;
    const char *start = raw.constData();
    const char *end = start + raw.size();
    const QByteArray answer = serverlink::CommandChannel::stripEnvelope(std::move(raw));
    EXPECT_EQ(answer, items);
    EXPECT_TRUE(answer.constData() >= start && answer.constData() < end);
}

// Each request has its own cap, chosen by its caller; without one the
// command's kind chooses it. A list past its cap keeps the whole items
// within it, any other answer what fits, and the channel says it was cut:
// a server that says too much still answers, so it never holds the channel
// (and every press behind it) for good.
TEST(CommandChannelReplyCaps, ListsAreCutAtWholeItemsOtherAnswersAtTheirCap)
{
    const std::string page = head.toStdString();
    const std::string foot = serverlink::CommandChannel::replyFooter.toStdString();
    const std::string items = "aaaa<BR>bbbb<BR>cccc<BR>dddd";
    // The page's head and 20 bytes: the cap ends inside "cccc".
    const serverlink::CommandChannel::ReplyCap shortList = servers::listReply(static_cast<qint64>(page.size()) + 20);
    using Cap = std::optional<serverlink::CommandChannel::ReplyCap>;
    struct Case
    {
        const char *what;
        QByteArray command;
        Cap cap;
        std::string answer; // inside the page
        QByteArray expected;
        bool cut;
        int failure; // the last attempt's, -1 for an answer
    } const cases[] = {
        // The page with its footer fills the cap exactly.
        {"list within its cap", "winamp:playlist:file:all", shortList, "aa", "aa", false, -1},
        {"list past its cap", "winamp:playlist:file:all", shortList, items, "aaaa<BR>bbbb<BR>", true, -1},
        {"list with no whole item within its cap", "winamp:playlist:title:all", shortList, std::string(40, 'x'), "",
         false, -1},
        {"list command at its own cap", "winamp:playlist:file:all", std::nullopt, items,
         QByteArray::fromStdString(items), false, -1},
        {"status answer within its cap", "winamp:current:position", std::nullopt,
         std::string(servers::kMaxStatusReplyBytes - page.size() - foot.size(), '7'),
         QByteArray(servers::kMaxStatusReplyBytes - page.size() - foot.size(), '7'), false, -1},
        {"status answer past its cap", "winamp:current:num~winamp:current:status~winamp:current:length", std::nullopt,
         std::string(servers::kMaxStatusReplyBytes, '7'), QByteArray(servers::kMaxStatusReplyBytes - page.size(), '7'),
         true, -1},
        {"volume answer past its cap", "cmd:getvolume", std::nullopt, std::string(servers::kMaxStatusReplyBytes, '5'),
         QByteArray(servers::kMaxStatusReplyBytes - page.size(), '5'), true, -1},
        {"information line within its cap", "weather", std::nullopt, std::string(20000, 'w'), QByteArray(20000, 'w'),
         false, -1},
        {"information line past its cap", "weather", std::nullopt, std::string(servers::kMaxAnswerBytes, 'w'),
         QByteArray(servers::kMaxAnswerBytes - page.size(), 'w'), true, -1},
        // The caller's cap wins over the command's kind.
        {"any command read as a list", "weather", shortList, items, "aaaa<BR>bbbb<BR>", true, -1},
        {"information line under a status cap", "weather", servers::statusReply(), std::string(20000, 'w'),
         QByteArray(servers::kMaxStatusReplyBytes - page.size(), 'w'), true, -1},
        {"list command under an answer cap", "winamp:playlist:file:all", servers::answerReply(),
         std::string(servers::kMaxAnswerBytes, 'f'), QByteArray(servers::kMaxAnswerBytes - page.size(), 'f'), true, -1},
    };
    for (const Case &c : cases) {
        keystrel::test::RawServer server({answering(page + c.answer + foot)});
        serverlink::CommandChannel channel;
        channel.setBaseUrl(baseUrlFor(server.port()));
        channel.setMaxAttempts(2);
        EXPECT_EQ(query(channel, c.command, 10000, c.cap), c.expected) << c.what;
        EXPECT_EQ(channel.lastReplyCut(), c.cut) << c.what;
        EXPECT_EQ(channel.lastFailure(), c.failure) << c.what;
        EXPECT_EQ(server.connections(), c.expected.isEmpty() ? 2u : 1u) << c.what;
    }

    // The caps a command gets by itself.
    struct Kind
    {
        QByteArray command;
        qint64 bytes;
        bool list;
    } const kinds[] = {
        {"winamp:playlist:file:all", servers::kMaxListReplyBytes, true},
        {"winamp:playlist:title:all", servers::kMaxListReplyBytes, true},
        {"winamp:playlist:file:all~winamp:current:num", servers::kMaxStatusReplyBytes, false},
        {"winamp:playlist:length", servers::kMaxStatusReplyBytes, false},
        {"cmd:setvolume:50", servers::kMaxStatusReplyBytes, false},
        {"stA1", servers::kMaxAnswerBytes, false},
        {"Winamp:current:num", servers::kMaxAnswerBytes, false},
    };
    for (const Kind &k : kinds) {
        const serverlink::CommandChannel::ReplyCap cap = servers::replyCapFor(
            std::string_view(k.command.constData(), static_cast<std::size_t>(k.command.size())));
        EXPECT_EQ(cap.bytes, k.bytes) << k.command.constData();
        EXPECT_EQ(cap.list, k.list) << k.command.constData();
    }
}

namespace {

// Starts a request and keeps its identity and answer.
QCoro::Task<> askAs(serverlink::CommandChannel &channel, QByteArray command, serverlink::CommandChannel::RequestId *id,
                    Pending &into)
{
    into.answer = co_await channel.QueryServer(command, id);
    into.done = true;
}

} // namespace

// Ending goes by identity. The caller of a request that is over may still
// ask to end it (the poll giving up its own request) in the moment the
// channel has passed to the next request, which resumes only from the event
// loop: that next request must still be sent and answered. A request still
// in line leaves it unsent; the ones behind it go on.
TEST(CommandChannelIdentity, EndingReachesOnlyTheRequestNamed)
{
    keystrel::test::RawServer server({ answering("one"), answering("two"), answering("four") });
    serverlink::CommandChannel channel;
    channel.setBaseUrl(baseUrlFor(server.port()));
    serverlink::CommandChannel::RequestId first = 0, second = 0, third = 0, fourth = 0;
    Pending a, b, c, d;
    bool inTheGap = false;
    [](serverlink::CommandChannel &ch, serverlink::CommandChannel::RequestId *id, Pending &into,
       const serverlink::CommandChannel::RequestId &next, keystrel::test::RawServer &srv, bool &gap) -> QCoro::Task<> {
        into.answer = co_await ch.QueryServer("first", id);
        // Released: the next request holds the channel but has not run yet.
        gap = ch.busy() && ch.currentRequest() == next && srv.connections() == 1;
        ch.endRequest(*id);
        into.done = true;
    }(channel, &first, a, second, server, inTheGap);
    askAs(channel, "second", &second, b);
    askAs(channel, "third", &third, c);
    askAs(channel, "fourth", &fourth, d);
    EXPECT_EQ(channel.currentRequest(), first);
    EXPECT_EQ(std::set<serverlink::CommandChannel::RequestId>({0, first, second, third, fourth}).size(), 5u);

    channel.endRequest(third);
    ASSERT_TRUE(runUntil([&] { return a.done && b.done && c.done && d.done; }, 5000));
    EXPECT_TRUE(inTheGap);
    EXPECT_EQ(a.answer, "one");
    EXPECT_EQ(b.answer, "two");
    EXPECT_EQ(c.answer, "");
    EXPECT_EQ(d.answer, "four");
    ASSERT_EQ(server.connections(), 3u);
    EXPECT_NE(server.received(1).find("/second HTTP/1.0"), std::string::npos);
    EXPECT_NE(server.received(2).find("/fourth HTTP/1.0"), std::string::npos);
    EXPECT_FALSE(channel.busy());
    EXPECT_EQ(channel.currentRequest(), 0u);

    // Over, or never made: nothing to end, and the next request goes.
    for (serverlink::CommandChannel::RequestId id :
         {first, second, third, fourth, serverlink::CommandChannel::RequestId(0), fourth + 100})
        channel.endRequest(id);
    EXPECT_EQ(query(channel, "fifth"), "four");
}
