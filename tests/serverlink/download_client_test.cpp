// The download client against a scripted loopback server: request bytes,
// header parsing across reads, status handling, limits, close handling and
// the memory buffer.
#include "event_log.h"
#include "raw_server.h"

#include "serverlink/command_channel.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace keystrel;
using namespace keystrel::serverlink;
using namespace keystrel::test;
using Strings = std::vector<std::string>;

namespace {

// The headers argument must bring its own "\r\n" after each header line, because only the blank
// line that ends the header is added here. With empty headers, reply("200 OK", "", "x") gives
// "HTTP/1.1 200 OK\r\n\r\nx", a reply without an announced length.
std::string reply(const std::string &status, const std::string &headers, const std::string &body)
{
    return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n" + body;
}

std::string okReply(const std::string &body)
{
    return reply("200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

// The request header is read before anything is written, so the reply cannot overtake the request.
// The script ends after the write, and replies without a Content-Length depend on the connection
// closing at that point.
Script answer(const std::string &text)
{
    return {Step::readHeader(), Step::write(text)};
}

QByteArray urlOf(const RawServer &s, const std::string &path = "/x")
{
    return QByteArray::fromStdString("http://127.0.0.1:" + std::to_string(s.port()) + path);
}

std::string requestFor(const std::string &target, const std::string &host, const std::string &extra = "")
{
    return "GET " + target + " HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Quorrel Download Class\r\nHost: " + host
           + "\r\n" + extra + "Pragma: no-cache\r\nCache-Control: no-cache\r\n\r\n";
}

// Sets download type 1, which keeps the body in memory where GetBufferAsString can read it; a new
// connection starts with type 0, which writes to a file. The log is built from dc, so dc has to
// stay declared before it.
struct Fixture : ::testing::Test
{
    serverlink::DataConnection dc;
    EventLog log{dc};
    void SetUp() override { dc.setDownloadType(1); }
};

} // namespace

TEST(DataConnectionProperties, InitialValuesAndSetterRules)
{
    serverlink::DataConnection dc;
    EXPECT_EQ(dc.DownloadType(), 0);
    EXPECT_TRUE(dc.UseTempFile());
    EXPECT_EQ(dc.ProxyHostname(), "localhost");
    EXPECT_EQ(dc.ProxyPort(), 80);
    EXPECT_EQ(dc.Port(), 80);
    EXPECT_EQ(dc.PacketSize(), 1024);
    EXPECT_FALSE(dc.AllowCache());
    EXPECT_TRUE(dc.AutoRedirect());
    // -1 means no limit here. Zero is a real limit, as MaxDownloadCutsTheBodyAndCountsAsComplete
    // shows.
    EXPECT_EQ(dc.MaxDownload(), -1);
    EXPECT_EQ(dc.DownloadLength(), -1);
    EXPECT_EQ(dc.HTTPReply(), 0);
    EXPECT_FALSE(dc.IsConnected());
    EXPECT_EQ(dc.SocketHandle(), NoSocket);
    EXPECT_EQ(dc.bufferCapacity(), 1);
    // Zero and negative packet sizes are ignored and the old value stays, so a piece size is at
    // least one byte. A negative resume offset reads back as 0.
    dc.setPacketSize(0);
    dc.setPacketSize(-5);
    EXPECT_EQ(dc.PacketSize(), 1024);
    dc.setResumeFrom(-3);
    EXPECT_EQ(dc.ResumeFrom(), 0);
}

TEST(DataConnectionText, Base64AndFailureTexts)
{
    EXPECT_EQ(serverlink::DataConnection::ToBase64(""), "");
    EXPECT_EQ(serverlink::DataConnection::ToBase64("a"), "YQ==");
    EXPECT_EQ(serverlink::DataConnection::ToBase64("ab"), "YWI=");
    EXPECT_EQ(serverlink::DataConnection::ToBase64("abc"), "YWJj");
    EXPECT_EQ(serverlink::DataConnection::ToBase64("Aladdin:open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    // The explicit length keeps the trailing NUL in the array. The bits of FF FE 00 regroup to 63,
    // 63, 56, 0, which are '/', '/', '4', 'A'; bytes widened with their sign would give other
    // symbols.
    EXPECT_EQ(serverlink::DataConnection::ToBase64(QByteArray("\xff\xfe\x00", 3)), "//4A");
    // Shifts work on one unsigned byte: 0x81 << 1 is 0x102 and is cut to 0x02, and 0x81 >> 7 is 1
    // with no sign bit drawn in. A negative count gives 0 instead of undefined behaviour.
    EXPECT_EQ(serverlink::DataConnection::ShiftLeft(0x81, 1), 0x02);
    EXPECT_EQ(serverlink::DataConnection::ShiftRight(0x81, 7), 1);
    EXPECT_EQ(serverlink::DataConnection::ShiftLeft(5, -1), 0);
    EXPECT_EQ(serverlink::DataConnection::FailureToString(0),
              "The connection with the proxy or host has been closed, before downloading the entire file.");
    EXPECT_EQ(serverlink::DataConnection::FailureToString(3), "Unable to send data to the host or proxy");
    // Code 11 is what FetchURLString reports for an unusable URL, yet it shares the fallback text
    // with unassigned codes such as 13. Code 12 has a text of its own.
    EXPECT_EQ(serverlink::DataConnection::FailureToString(11), "Unknown Error!");
    EXPECT_EQ(serverlink::DataConnection::FailureToString(13), "Unknown Error!");
}

// ToBase64 gives exactly the quartets of TripletToQuartet, with the fill of
// a last group of one or two bytes, for every byte value and length.
TEST(DataConnectionText, Base64IsTheQuartetRule)
{
    // Lengths 0 to 7 cover the empty input and each remainder modulo three, both with and without
    // full groups before it.
    for (int length = 0; length <= 7; ++length) {
        for (int first = 0; first < 256; ++first) {
            QByteArray text(length, '\0');
            // The step of 97 makes neighbouring bytes differ, so swapped positions show up. With
            // first = 200 the second byte is (200 + 97) & 0xFF = 41.
            for (int i = 0; i < length; ++i)
                text[i] = static_cast<char>((first + i * 97) & 0xFF);
            QByteArray expected;
            for (int i = 0; i < length; i += 3) {
                const QByteArray quartet = serverlink::DataConnection::TripletToQuartet(text, i);
                const int left = length - i;
                // A group of n bytes fills n + 1 symbols. One byte left keeps two symbols and adds
                // "==", two bytes left keep three and add "=".
                expected += left >= 3 ? quartet : quartet.left(left + 1) + QByteArray(3 - left, '=');
            }
            ASSERT_EQ(serverlink::DataConnection::ToBase64(text), expected) << length << " " << first;
        }
    }
}

TEST_F(Fixture, DefaultRequestBytesAndEventOrder)
{
    RawServer server({answer(okReply("hello"))});
    dc.FetchURLString(urlOf(server, "/device:count"));
    ASSERT_TRUE(log.waitEnd());
    // The number after BytesReceived is the running total, not the size of the latest piece; with
    // a single five-byte body the two agree.
    EXPECT_EQ(log.lines, (Strings{"Connected", "QuerySent", "BytesReceived 5", "Disconnected"}));
    EXPECT_EQ(server.received(0), requestFor(urlOf(server, "/device:count").toStdString(), "127.0.0.1"));
    EXPECT_EQ(dc.GetBufferAsString(), "hello");
    EXPECT_EQ(dc.HTTPReply(), 200);
    EXPECT_EQ(dc.DownloadLength(), 5);
    EXPECT_FALSE(dc.IsConnected());
}

// The request line repeats the URL exactly as given, including the upper-case scheme, while the
// Host header gets the lowered name. The port is taken from the URL and replaces the default 80.
TEST_F(Fixture, UrlCaseKeptInRequestHostLowered)
{
    RawServer server({answer(okReply("x"))});
    const std::string url = "HTTP://LocalHost:" + std::to_string(server.port()) + "/X";
    dc.FetchURLString(QByteArray::fromStdString(url));
    ASSERT_TRUE(log.waitEnd());
    EXPECT_EQ(server.received(0), requestFor(url, "localhost"));
    EXPECT_EQ(dc.Port(), server.port());
}

TEST_F(Fixture, UnusableUrlsFailWith11AndStartNothing)
{
    // Covers a wrong or absent scheme, an empty host, ports outside 1 to 65535, and line breaks. A
    // CR LF or a lone LF in the path would otherwise end the request line early and let the rest
    // pass as a header of its own.
    const char *urls[] = {"https://127.0.0.1/x", "ftp://127.0.0.1/x", "no scheme here", "http:///x",
                          "http://127.0.0.1:0/x", "http://127.0.0.1:70000/x", "http://127.0.0.1/a\r\nX-Evil: 1",
                          "http://127.0.0.1/a\nb"};
    for (const char *url : urls) {
        // The fixture's log also listens and keeps growing over the loop, so each URL gets a fresh
        // one. No event loop runs before the check: the failure must be emitted inside
        // FetchURLString itself.
        EventLog one(dc);
        dc.FetchURLString(url);
        EXPECT_EQ(one.lines, Strings{"DownloadFailed 11"}) << url;
        EXPECT_FALSE(dc.IsConnected()) << url;
        EXPECT_EQ(dc.URL(), "") << url;
    }
}

TEST_F(Fixture, ResumeAndAuthorizationLines)
{
    // A resume offset of 0 asks for the whole file and sends no Range line, and authorization with
    // an empty user sends no Authorization line. Just the offset of 100 adds something to the
    // request.
    struct Case
    {
        bool resume;
        int from;
        bool auth;
        QByteArray user, pass;
        std::string extra;
    } cases[] = {
        {true, 0, false, "", "", ""},
        {true, 100, false, "", "", "Range: bytes=100-\r\n"},
        {false, 0, true, "", "", ""},
    };
    for (const auto &c : cases) {
        RawServer server({answer(okReply("x"))});
        EventLog one(dc);
        // The connection keeps its settings from one fetch to the next, so each pass writes all
        // five; otherwise the Range of one case would leak into the following one.
        dc.setUseResume(c.resume);
        dc.setResumeFrom(c.from);
        dc.setUseHttpAuthorization(c.auth);
        dc.setHttpUser(c.user);
        dc.setHttpPass(c.pass);
        dc.FetchURLString(urlOf(server));
        ASSERT_TRUE(one.waitEnd());
        EXPECT_EQ(server.received(0), requestFor(urlOf(server).toStdString(), "127.0.0.1", c.extra));
    }
    // The Authorization line stands after the no-cache lines.
    RawServer server({answer(okReply("x"))});
    EventLog one(dc);
    dc.setUseResume(false);
    dc.setUseHttpAuthorization(true);
    dc.setHttpUser("bob");
    dc.FetchURLString(urlOf(server));
    ASSERT_TRUE(one.waitEnd());
    const std::string sent = server.received(0);
    // "Ym9iOg==" is "bob:", so the colon stays even when the password is empty. The closing blank
    // line in the search text proves that this is the last header.
    EXPECT_NE(sent.find("Cache-Control: no-cache\r\nAuthorization: Basic Ym9iOg==\r\n\r\n"), std::string::npos) << sent;
}

TEST_F(Fixture, HeaderSplitAtEveryByteIsParsedOnce)
{
    const std::string text = okReply("0123456789");
    RawServer server({concat({{Step::readHeader()}, splitWrites(text, 1)})});
    dc.FetchURLString(urlOf(server));
    ASSERT_TRUE(log.waitEnd());
    // Milestones leave out the BytesReceived entries, whose number depends on how the one-byte
    // writes are grouped into reads. One QuerySent and one Disconnected show that the header was
    // acted on once.
    EXPECT_EQ(log.milestones(), (Strings{"Connected", "QuerySent", "Disconnected"}));
    EXPECT_EQ(dc.GetBufferAsString(), "0123456789");
    EXPECT_EQ(dc.HTTPReply(), 200);
}

TEST_F(Fixture, BodyAfterHeaderInTheSameReadIsDeliveredWhole)
{
    // The pause breaks the header inside the name "Content-Length", and the second write carries
    // the end of the header together with the whole body. Bytes after the blank line must be
    // passed on as body, not dropped with the header.
    RawServer server({{Step::readHeader(), Step::write("HTTP/1.0 200 OK\r\nContent-Le"), Step::pause(30),
                       Step::write("ngth: 6\r\n\r\nabcdef")}});
    dc.FetchURLString(urlOf(server));
    ASSERT_TRUE(log.waitEnd());
    EXPECT_EQ(log.lines, (Strings{"Connected", "QuerySent", "BytesReceived 6", "Disconnected"}));
    EXPECT_EQ(dc.GetBufferAsString(), "abcdef");
}

TEST_F(Fixture, StatusAndLengthOutcomes)
{
    // A status line without a space after the code counts as reply 999. Bad statuses, including a
    // 301 with no Location, report failure 4, still keep the body and then disconnect normally. A
    // body shorter than announced (6 of 10) ends in failure 0 with no Disconnected after it.
    // Without a length, the close marks the end of a complete body, even when nothing at all was
    // sent.
    struct Case
    {
        std::string reply;
        int httpReply;
        Strings milestones;
        std::string body;
    } cases[] = {
        {"HTTP/1.1 200\r\n\r\nbody", 999, {"Connected", "QuerySent", "DownloadFailed 4", "Disconnected"}, "body"},
        {reply("404 Not Found", "Content-Length: 3\r\n", "nop"), 404,
         {"Connected", "QuerySent", "DownloadFailed 4", "Disconnected"}, "nop"},
        {reply("200 OK", "Content-Length: 10\r\n", "0123456789"), 200, {"Connected", "QuerySent", "Disconnected"}, "0123456789"},
        {reply("200 OK", "Content-Length: 10\r\n", "012345"), 200, {"Connected", "QuerySent", "DownloadFailed 0"}, "012345"},
        {reply("200 OK", "", "012345"), 200, {"Connected", "QuerySent", "Disconnected"}, "012345"},
        {"", 0, {"Connected", "QuerySent", "Disconnected"}, ""},
        {reply("301 Moved", "", "x"), 301, {"Connected", "QuerySent", "DownloadFailed 4", "Disconnected"}, "x"},
    };
    for (const auto &c : cases) {
        RawServer server({answer(c.reply)});
        EventLog one(dc);
        dc.FetchURLString(urlOf(server));
        ASSERT_TRUE(one.waitEnd()) << c.reply;
        // Gives a late or repeated event time to appear before the exact comparison.
        runFor(20);
        EXPECT_EQ(one.milestones(), c.milestones) << c.reply;
        // One connection serves all rows, so the empty reply expecting 0 and an empty body also
        // checks that the 200 and the text of the row before were cleared.
        EXPECT_EQ(dc.HTTPReply(), c.httpReply) << c.reply;
        EXPECT_EQ(dc.GetBufferAsString().toStdString(), c.body) << c.reply;
    }
}

TEST_F(Fixture, MaxDownloadCutsTheBodyAndCountsAsComplete)
{
    for (int max : {5, 0}) {
        // The server holds the connection open after writing, so the client has to finish by
        // itself once the limit is reached; waiting for a close would run into the timeout.
        RawServer server({{Step::readHeader(), Step::write(okReply("0123456789")), Step::hold()}});
        EventLog one(dc);
        dc.setMaxDownload(max);
        dc.FetchURLString(urlOf(server));
        ASSERT_TRUE(one.waitEnd(3000)) << max;
        EXPECT_EQ(one.milestones().back(), "Disconnected");
        EXPECT_EQ(dc.ReceivedBytes(), max);
        EXPECT_EQ(dc.GetBufferAsString(), QByteArray("0123456789").left(max));
    }
}

TEST_F(Fixture, RedirectFollowedOnTheSameServer)
{
    // Each connection takes the next script. The spaces around the Location value must be trimmed,
    // or the second request line would not match. The body of the 302 is discarded: the log shows
    // just the 6 bytes of "second".
    RawServer server({answer(reply("302 Found", "Location:  /other \r\n", "first body")), answer(okReply("second"))});
    dc.FetchURLString(urlOf(server, "/start"));
    ASSERT_TRUE(log.waitEnd());
    // Connected appears once although two connections are made, while QuerySent comes once for
    // each request.
    EXPECT_EQ(log.lines, (Strings{"Connected", "QuerySent", "QuerySent", "BytesReceived 6", "Disconnected"}));
    EXPECT_EQ(dc.GetBufferAsString(), "second");
    ASSERT_EQ(server.connections(), 2u);
    EXPECT_EQ(server.received(1), requestFor("/other", "127.0.0.1"));
}

TEST_F(Fixture, RedirectAnnouncedWhenNotFollowed)
{
    RawServer server({answer(reply("301 Moved", "Location: /other\r\n", ""))});
    dc.setAutoRedirect(false);
    dc.FetchURLString(urlOf(server));
    ASSERT_TRUE(log.waitEnd());
    // With following switched off, a 301 that has a Location is announced through ObjectMoved and
    // ends normally, without the failure 4 that a 301 lacking a Location gives.
    EXPECT_EQ(log.lines, (Strings{"Connected", "QuerySent", "ObjectMoved /other", "Disconnected"}));
}

TEST_F(Fixture, EndlessRedirectsEndWithFailure4)
{
    // The same redirect is served on each connection, so the chain has no natural end and the
    // client's own redirect limit must stop it.
    RawServer server({answer(reply("302 Found", "Location: /again\r\n", ""))});
    dc.FetchURLString(urlOf(server));
    ASSERT_TRUE(runUntil([&] { return log.count("DownloadFailed 4") > 0; }));
    EXPECT_LE(server.connections(), 22u);
}

TEST_F(Fixture, DisconnectReportsFailure1ExactlyOnce)
{
    RawServer server({{Step::readHeader(), Step::write(reply("200 OK", "Content-Length: 100\r\n", "part")), Step::pause(100)}});
    // Disconnect is called from inside the client's own signal, so the read code has to cope with
    // the connection being gone when the handler returns.
    QObject::connect(&dc, &serverlink::DataConnection::BytesReceived, &dc, [this](int, int) { dc.Disconnect(); });
    dc.FetchURLString(urlOf(server));
    ASSERT_TRUE(log.waitEnd());
    // Waits beyond the server's pause of 100 ms, so its close falls into this window. With 4 of
    // 100 bytes received, a close that was still being watched would add a failure 0.
    runFor(200);
    EXPECT_EQ(log.milestones(), (Strings{"Connected", "QuerySent", "DownloadFailed 1"}));
    EXPECT_FALSE(dc.IsConnected());
}

TEST_F(Fixture, DisconnectWhileStillResolvingIsReported)
{
    RawServer server({{Step::readHeader(), Step::hold()}});
    // A host name is used instead of an address so that a lookup is needed, and Disconnect follows
    // before the event loop has run. The failure is reported at once, and a lookup result arriving
    // later must be ignored.
    dc.FetchURLString(QByteArray::fromStdString("http://localhost:" + std::to_string(server.port()) + "/x"));
    dc.Disconnect();
    EXPECT_EQ(log.lines, Strings{"DownloadFailed 1"});
    runFor(200);
    EXPECT_EQ(log.lines, Strings{"DownloadFailed 1"});
}

TEST_F(Fixture, ResetAfterConnectEndsTheTransfer)
{
    // The pause lets the client read "part" before the reset, which could otherwise discard unread
    // data. A reset in mid-body is reported like an early close, with failure 0.
    RawServer server({{Step::readHeader(), Step::write(reply("200 OK", "Content-Length: 100\r\n", "part")),
                       Step::pause(50), Step::reset()}});
    dc.FetchURLString(urlOf(server));
    ASSERT_TRUE(log.waitEnd());
    EXPECT_EQ(log.milestones().back(), "DownloadFailed 0");
}

TEST_F(Fixture, MemoryBufferGrowthAndTrim)
{
    const std::string k(1024, 'k');
    // The pauses make the two 1024-byte writes arrive as separate reads, and the packet size of
    // 1024 makes each of them one BytesReceived event.
    RawServer server({{Step::readHeader(), Step::write(reply("200 OK", "", "")), Step::pause(60), Step::write(k),
                       Step::pause(60), Step::write(k)}});
    std::vector<int> capacities;
    QObject::connect(&dc, &serverlink::DataConnection::BytesReceived, &dc,
                     [&](int, int) { capacities.push_back(dc.bufferCapacity()); });
    dc.FetchURLString(urlOf(server));
    ASSERT_TRUE(log.waitEnd());
    // The first block needs its 1024 bytes plus the one byte of an empty buffer. The second leaves
    // spare room, 2151 for 2048 stored bytes, and GetBuffer then trims the capacity to the exact
    // size.
    EXPECT_EQ(capacities, (std::vector<int>{1025, 2151}));
    QByteArray out;
    EXPECT_EQ(dc.GetBuffer(out), 2048);
    EXPECT_EQ(out.size(), 2048);
    EXPECT_EQ(dc.bufferCapacity(), 2048);
    dc.ClearBuffer();
    EXPECT_EQ(dc.GetBuffer(out), 0);
    EXPECT_EQ(out.size(), 2048); // left alone
}

TEST_F(Fixture, StreamHandsOutEachChunkBeforeItsCount)
{
    dc.setDownloadType(2);
    RawServer server({answer(okReply("abc"))});
    dc.FetchURLString(urlOf(server));
    ASSERT_TRUE(log.waitEnd());
    // StreamBytes comes before the matching BytesReceived, so a receiver already holds the data
    // when it sees the new total.
    EXPECT_EQ(log.lines, (Strings{"Connected", "QuerySent", "StreamBytes 3", "BytesReceived 3", "Disconnected"}));
    EXPECT_EQ(log.streamed, "abc");
}

TEST_F(Fixture, ConnectFailures)
{
    int freePort;
    {
        // The probe is there to obtain a port number. It is destroyed at the end of the block, so
        // a later connect to that port finds no listener.
        RawServer probe(std::vector<Script>{Script{}});
        freePort = probe.port();
    }
    dc.FetchURLString(QByteArray::fromStdString("http://127.0.0.1:" + std::to_string(freePort) + "/x"));
    ASSERT_TRUE(log.waitEnd());
    EXPECT_EQ(log.lines, Strings{"DownloadFailed 5"});

    // The same refused connect gives 7 when it was meant for the proxy and 5 when it was meant for
    // the host. The host in the URL need not resolve, since the proxy is contacted first.
    EventLog viaProxy(dc);
    dc.setProxyType(1);
    dc.setProxyHostname("127.0.0.1");
    dc.setProxyPort(freePort);
    dc.FetchURLString("http://example.invalid/x");
    ASSERT_TRUE(viaProxy.waitEnd());
    EXPECT_EQ(viaProxy.lines, Strings{"DownloadFailed 7"});

    EventLog unknown(dc);
    // Must be switched back, or the next fetch would go to the dead proxy and report 7 again. A
    // failed lookup shares code 5 with a refused connect.
    dc.setProxyType(0);
    // Two dots: refused by the resolver itself, no query leaves the machine.
    dc.FetchURLString("http://no-such-host..invalid/x");
    ASSERT_TRUE(unknown.waitEnd(15000));
    EXPECT_EQ(unknown.lines, Strings{"DownloadFailed 5"});
}

TEST(DataConnectionFile, TempFileResumeAndRestart)
{
    TempDir dir;
    // The connection is made without the fixture because that would select the memory buffer; the
    // default type 0 is what writes to a file.
    serverlink::DataConnection dc;
    const std::string body = "0123456789";

    {   // A fresh temporary file of eight characters and ".tmp", made exclusively.
        RawServer server({answer(okReply(body))});
        EventLog log(dc);
        dc.FetchURLString(urlOf(server));
        ASSERT_TRUE(log.waitEnd());
        const std::filesystem::path p(dc.Filename().toStdString());
        EXPECT_EQ(p.parent_path(), std::filesystem::temp_directory_path());
        EXPECT_EQ(p.filename().string().size(), 12u);
        EXPECT_EQ(p.extension(), ".tmp");
        EXPECT_EQ(readFile(p.string()), body);
        // The client leaves its finished temporary file in place, so the test has to delete it.
        std::filesystem::remove(p);
    }
    const std::string target = dir.write("out.bin", "01234XXXXXXXXXXXXXX");
    dc.setUseTempFile(false);
    dc.setFilename(QByteArray::fromStdString(target));
    dc.setUseResume(true);
    dc.setResumeFrom(5);
    {   // 206: continued at ResumeFrom, counted from it.
        RawServer server({answer(reply("206 Partial", "Content-Length: 5\r\n", "56789"))});
        EventLog log(dc);
        dc.FetchURLString(urlOf(server));
        ASSERT_TRUE(log.waitEnd());
        EXPECT_EQ(log.milestones().back(), "Disconnected");
        EXPECT_EQ(server.received(0).find("Range: bytes=5-\r\n") != std::string::npos, true);
        // The old file was longer than the body, so just the ten bytes that the resumed transfer
        // accounts for are compared.
        EXPECT_EQ(readFile(target).substr(0, 10), body);
        // ReceivedBytes includes the offset, 5 + 5 = 10, while RealReceivedBytes counts what came
        // over the wire. DownloadLength adds the offset to the announced 5 as well.
        EXPECT_EQ(dc.ReceivedBytes(), 10);
        EXPECT_EQ(dc.RealReceivedBytes(), 5);
        EXPECT_EQ(dc.DownloadLength(), 10);
    }
    {   // 200 to a resumed request: the file starts over.
        // The old content is longer than "fresh", so a file that was overwritten but not truncated
        // would show its tail. The client also clears UseResume when it starts over.
        dir.write("out.bin", "0123456789abcdef");
        RawServer server({answer(okReply("fresh"))});
        EventLog log(dc);
        dc.setUseResume(true);
        dc.FetchURLString(urlOf(server));
        ASSERT_TRUE(log.waitEnd());
        EXPECT_EQ(readFile(target), "fresh");
        EXPECT_FALSE(dc.UseResume());
        EXPECT_EQ(dc.ReceivedBytes(), dc.RealReceivedBytes());
    }
    {   // A file that cannot be opened.
        EventLog log(dc);
        dc.setFilename(QByteArray::fromStdString(dir.file("missing/dir/file")));
        dc.FetchURLString("http://127.0.0.1:9/x");
        // Checked without running the event loop: the file is opened before any connecting is
        // reported, so nothing has to listen on that port.
        EXPECT_EQ(log.lines, Strings{"DownloadFailed 6"});
    }
}

// Counts past 2 GiB: sizes are reported whole, a body kept in memory is
// refused past its cap instead of overrunning the store.
TEST_F(Fixture, BodiesPastTwoGigabytesAreCountedWhole)
{
    const std::string chunk(1 << 20, 'z');
    // The LL suffix is needed because 2049 << 20 is 2148532224, just above the largest 32-bit int,
    // 2147483647. Shifted back by 20 it gives the 2049 repeats of the 1 MiB chunk.
    const long long total = 2049LL << 20; // 2 GiB + 1 MiB
    RawServer server({{Step::readHeader(),
                       Step::write(reply("200 OK", "Content-Length: " + std::to_string(total) + "\r\n", "")),
                       Step::writeRepeated(chunk, total >> 20)}});
    dc.setDownloadType(3); // counted, stored nowhere
    // Larger pieces keep the event count down: about 33 thousand at 64 KiB, against some 2.1
    // million at the default 1024.
    dc.setPacketSize(1 << 16);
    qint64 last = 0;
    QObject::connect(&dc, &serverlink::DataConnection::BytesReceived, &dc, [&](qint64 n, int) { last = n; });
    dc.FetchURLString(urlOf(server));
    ASSERT_TRUE(log.waitEnd(120000));
    EXPECT_EQ(log.milestones().back(), "Disconnected");
    EXPECT_EQ(dc.DownloadLength(), total);
    EXPECT_EQ(dc.ReceivedBytes(), total);
    EXPECT_EQ(last, total);
}

TEST_F(Fixture, AnnouncedLengthPastTwoGigabytesIsKept)
{
    RawServer server({answer(reply("200 OK", "Content-Length: 3000000000\r\n", "short"))});
    dc.FetchURLString(urlOf(server));
    ASSERT_TRUE(log.waitEnd());
    EXPECT_EQ(log.milestones().back(), "DownloadFailed 0");
    EXPECT_EQ(dc.DownloadLength(), 3000000000LL);
    EXPECT_EQ(dc.ReceivedBytes(), 5);
}

TEST_F(Fixture, MemoryBodyPastItsCapIsRefused)
{
    const std::string chunk(1 << 20, 'm');
    // Sends about 4 MiB more than the cap. No length is announced, so the refusal has to come from
    // counting the body as it arrives.
    const long long chunks = (serverlink::DataConnection::kMaxMemoryBody >> 20) + 4;
    RawServer server({{Step::readHeader(), Step::write(reply("200 OK", "", "")), Step::writeRepeated(chunk, chunks)}});
    dc.setPacketSize(1 << 16);
    dc.FetchURLString(urlOf(server));
    ASSERT_TRUE(log.waitEnd(120000));
    EXPECT_EQ(log.milestones(), (Strings{"Connected", "QuerySent", "DownloadFailed 12"}));
    EXPECT_LE(dc.GetBufferSize(), serverlink::DataConnection::kMaxMemoryBody);
    EXPECT_LE(dc.bufferCapacity(), serverlink::DataConnection::kMaxMemoryBody);
    EXPECT_FALSE(dc.IsConnected());
    EXPECT_EQ(serverlink::DataConnection::FailureToString(12), "The reply is larger than the client accepts.");
}

TEST_F(Fixture, AnOwnersSmallerMemoryLimitHolds)
{
    // The limit is inclusive: 5000 bytes are refused against 4096, and exactly 4096 are accepted.
    // The second fetch also shows that the connection is usable after a refusal.
    RawServer server({answer(okReply(std::string(5000, 'x'))), answer(okReply(std::string(4096, 'y')))});
    dc.setMemoryLimit(4096);
    dc.FetchURLString(urlOf(server));
    ASSERT_TRUE(log.waitEnd());
    EXPECT_EQ(log.milestones().back(), "DownloadFailed 12");
    EventLog fits(dc);
    dc.FetchURLString(urlOf(server));
    ASSERT_TRUE(fits.waitEnd());
    EXPECT_EQ(fits.milestones().back(), "Disconnected");
    EXPECT_EQ(dc.GetBufferSize(), 4096);
    serverlink::CommandChannel channel;
    // A CommandChannel gives its own connection the smaller limit on construction, with no call
    // from its owner.
    EXPECT_EQ(channel.RemoteFile()->MemoryLimit(), serverlink::CommandChannel::kMaxReplyBytes);
}

// A header without end (or just a huge one) is refused once past its cap,
// quickly, whether it comes in one burst or line by line.
TEST_F(Fixture, EndlessHeaderIsRefused)
{
    // Each line is 102 bytes, so 200000 of them make about 20 MB of header with no blank line to
    // end it.
    const std::string line = "X-Filler: " + std::string(90, 'f') + "\r\n";
    RawServer server({{Step::readHeader(), Step::write("HTTP/1.0 200 OK\r\n"), Step::writeRepeated(line, 200000)}});
    dc.FetchURLString(urlOf(server));
    ASSERT_TRUE(log.waitEnd(10000));
    EXPECT_EQ(log.lines, (Strings{"Connected", "QuerySent", "DownloadFailed 12"}));
    EXPECT_FALSE(dc.IsConnected());
}

// A server that sends as fast as it can must not starve the event loop:
// timers keep firing while the body streams in.
TEST_F(Fixture, FastServerLeavesTheEventLoopItsTurns)
{
    const std::string chunk(1 << 20, 'q');
    RawServer server({{Step::readHeader(), Step::write(reply("200 OK", "", "")), Step::writeRepeated(chunk, 64)}});
    dc.setDownloadType(3);
    int ticks = 0;
    QTimer timer;
    // A timer of 0 ms fires whenever the event loop gets a turn, so the ticks count the turns that
    // the transfer leaves free.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(0);
    dc.FetchURLString(urlOf(server));
    ASSERT_TRUE(log.waitEnd(60000));
    EXPECT_EQ(dc.ReceivedBytes(), 64LL << 20);
    // At most kReadBudgetPerReport bytes are taken for each socket report, so 64 MiB needs at
    // least the quotient in reports. Half of that is required, which leaves slack for turns in
    // which the timer does not fire.
    EXPECT_GE(ticks, (64 << 20) / serverlink::DataConnection::kReadBudgetPerReport / 2);
}

// Basic credentials belong to the server they were given for.
TEST_F(Fixture, CredentialsNeverFollowARedirectToAnotherServer)
{
    RawServer other({answer(okReply("there"))});
    struct Case
    {
        std::string location;
        bool toOther;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(other.port()) + "/y", true},
        {"/same", false},
    };
    for (const auto &c : cases) {
        RawServer first({answer(reply("302 Found", "Location: " + c.location + "\r\n", "")), answer(okReply("here"))});
        EventLog one(dc);
        dc.setUseHttpAuthorization(true);
        dc.setHttpUser("bob");
        dc.setHttpPass("secret");
        dc.FetchURLString(urlOf(first));
        ASSERT_TRUE(one.waitEnd()) << c.location;
        EXPECT_EQ(one.milestones().back(), "Disconnected");
        EXPECT_NE(first.received(0).find("Authorization: Basic"), std::string::npos);
        const std::string followed = c.toOther ? other.received(other.connections() - 1) : first.received(1);
        // Without this check, an empty request would pass the first case, since it holds no
        // Authorization line either.
        ASSERT_FALSE(followed.empty()) << c.location;
        // Relative: the same server, so the credentials go along.
        EXPECT_EQ(followed.find("Authorization: Basic Ym9iOnNlY3JldA==") != std::string::npos, !c.toOther)
            << c.location;
    }
}

// However a transfer ends, the client is Idle again: a failed redirect must
// not leave the next fetch half set up.
TEST(DataConnectionRedirect, FailedRedirectLeavesTheClientIdle)
{
    TempDir dir;
    serverlink::DataConnection dc;
    int closedPort;
    {
        RawServer probe(std::vector<Script>{Script{}});
        closedPort = probe.port();
    }
    {
        RawServer server({answer(reply("302 Found", "Location: http://127.0.0.1:" + std::to_string(closedPort) + "/x\r\n", ""))});
        EventLog log(dc);
        dc.FetchURLString(urlOf(server));
        ASSERT_TRUE(log.waitEnd());
        // A refused connect during a redirect gives the same failure 5 as a direct one, and no
        // Disconnected follows.
        EXPECT_EQ(log.milestones(), (Strings{"Connected", "QuerySent", "DownloadFailed 5"}));
    }
    const std::string target = dir.file("next.bin");
    dc.setUseTempFile(false);
    dc.setFilename(QByteArray::fromStdString(target));
    RawServer good({answer(okReply("next body"))});
    EventLog log(dc);
    dc.FetchURLString(urlOf(good));
    ASSERT_TRUE(log.waitEnd());
    EXPECT_EQ(log.milestones(), (Strings{"Connected", "QuerySent", "Disconnected"}));
    EXPECT_EQ(readFile(target), "next body");
    ASSERT_EQ(good.connections(), 1u);
    // The full URL in the request line shows that this is a fresh first request; state left from
    // the redirect would show up as a bare path or a second connection.
    EXPECT_EQ(good.received(0), requestFor(urlOf(good).toStdString(), "127.0.0.1"));
}

TEST_F(Fixture, NothingIsReportedAfterARedirectThatCannotBeFollowed)
{
    // The explicit length of 4 keeps the NUL and the 'b' behind it, which a plain C string would
    // lose.
    const std::string location("/a\0b", 4); // a NUL would cut the request line
    RawServer server({answer(reply("302 Found", "Location: " + location + "\r\n", "old body"))});
    dc.FetchURLString(urlOf(server));
    ASSERT_TRUE(log.waitEnd());
    // Neither the old body nor a Disconnected is reported after the failure, and the rejected
    // target is not contacted.
    EXPECT_EQ(log.lines, (Strings{"Connected", "QuerySent", "DownloadFailed 11"}));
    EXPECT_FALSE(dc.IsConnected());
    EXPECT_EQ(server.connections(), 1u);
}

// Reads take as much as the socket holds, but the body is still handed out
// in PacketSize pieces, in order.
TEST_F(Fixture, EventsComeInPacketSizePiecesWhateverTheReads)
{
    std::string body(200000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    for (int packet : {1, 7, 1024, 65536}) {
        RawServer server({answer(okReply(body))});
        EventLog one(dc);
        dc.setDownloadType(2);
        dc.setPacketSize(packet);
        std::vector<int> pieces;
        std::string streamed;
        qint64 lastTotal = 0;
        bool ordered = true;
        auto c1 = QObject::connect(&dc, &serverlink::DataConnection::StreamBytes,
                                   [&](int n, const QByteArray &data, int) {
                                       pieces.push_back(n);
                                       streamed.append(data.constData(), static_cast<std::size_t>(data.size()));
                                   });
        auto c2 = QObject::connect(&dc, &serverlink::DataConnection::BytesReceived, [&](qint64 total, int) {
            // Relies on StreamBytes arriving first: pieces.back() is the piece just handed out,
            // and the total must grow by exactly its size.
            ordered = ordered && total == lastTotal + pieces.back();
            lastTotal = total;
        });
        dc.FetchURLString(urlOf(server));
        ASSERT_TRUE(one.waitEnd(20000)) << packet;
        // The connections hold references to variables of this pass while dc lives on, so they
        // must be cut before the next pass begins.
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        EXPECT_EQ(one.milestones().back(), "Disconnected") << packet;
        EXPECT_TRUE(streamed == body) << packet;
        EXPECT_TRUE(ordered) << packet;
        EXPECT_TRUE(std::all_of(pieces.begin(), pieces.end(), [&](int n) { return n > 0 && n <= packet; })) << packet;
        // The smallest possible number of pieces, rounded up: for packets of 7 it is (200000 + 6)
        // / 7 = 28572. More are allowed, since a read may end in a shorter piece; with packets of
        // 1 no shorter piece exists, so the count is exact.
        EXPECT_GE(pieces.size(), (body.size() + packet - 1) / packet) << packet;
        if (packet == 1) {
            EXPECT_EQ(pieces.size(), body.size());
        }
    }
}
