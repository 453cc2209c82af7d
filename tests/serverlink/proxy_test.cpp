// The proxy negotiation against a scripted loopback proxy: each message byte
// for byte, refusals, replies split over reads, and fields out of range.
#include "event_log.h"
#include "raw_server.h"

#include "serverlink/proxy.h"

#include <gtest/gtest.h>

using namespace keystrel;
using namespace keystrel::serverlink;
using namespace keystrel::test;
using Strings = std::vector<std::string>;

namespace {

// The body is the two bytes "ok", as Content-Length says; a successful case must leave just that
// in the client's buffer.
const std::string httpOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
// Besides being the expected events, this list is compared with a case's milestones to choose
// which checks run in BytesAndOutcome.
const Strings success{"Connected", "QuerySent", "Disconnected"};

// One row of the table: the client's settings, what the scripted proxy does, and what must come of
// it. In these rows type 2 is SOCKS4 and type 3 is SOCKS5; auth 0 offers no credentials and auth 2
// offers user and password.
struct ProxyCase
{
    const char *name;
    int type;
    bool remoteDns;
    int auth;
    std::string user, pass;
    std::string url;
    Script script;
    std::string negotiation; // exact bytes the client sends before the HTTP request
    Strings milestones;
    // What ProxyAuthentication() must return after the fetch. It can differ from auth: if 2 was
    // set but the proxy picks "no authentication", the client ends with 0.
    int authAfter;
};

// Completes a script whose negotiation succeeds. The script comes in by value, so the caller's
// steps stay as they were.
Script withHttp(Script s)
{
    s.push_back(Step::readHeader());
    s.push_back(Step::write(httpOk));
    return s;
}

std::vector<ProxyCase> cases()
{
    const std::string v4ok = bytes({0, 90, 0, 0, 0, 0, 0, 0});
    const std::string v5ok = bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0});
    // Ports go out high byte first, so 80 is 0, 80 here, and 8080 in the socks4a row is 31, 144
    // (31 * 256 + 144).
    const std::string v5connectLocal = bytes({5, 1, 0, 1, 10, 0, 0, 5, 0, 80});
    // A SOCKS5 length byte holds at most 255, so this name cannot be sent. The failure shows only
    // after the proxy has chosen user and password, hence the greeting alone in that row.
    const std::string user300(300, 'u');
    // A Read count is the length of the client's message at that point: the first row's 10 is
    // eight fixed bytes, 'u' and a zero. A larger count would leave the proxy waiting. A closing
    // Pause holds the connection open, so the failure must come from the reply and not from the
    // hang-up.
    return {
        {"socks4", 2, false, 0, "u", "", "http://10.0.0.5/", withHttp({Step::read(10), Step::write(v4ok)}),
         bytes({4, 1, 0, 80, 10, 0, 0, 5, 'u', 0}), success, 0},
        {"socks4a", 2, true, 0, "", "", "http://h:8080/", withHttp({Step::read(11), Step::write(v4ok)}),
         bytes({4, 1, 31, 144, 0, 0, 0, 1, 0, 'h', 0}), success, 0},
        {"socks4 refused", 2, false, 0, "", "", "http://10.0.0.5/", {Step::read(9), Step::write(bytes({0, 91}))},
         bytes({4, 1, 0, 80, 10, 0, 0, 5, 0}), {"Connected", "DownloadFailed 8"}, 0},
        {"socks4 proxy hangs up", 2, true, 0, "", "", "http://h/", {Step::read(11)},
         bytes({4, 1, 0, 80, 0, 0, 0, 1, 0, 'h', 0}), {"Connected", "DownloadFailed 8"}, 0},
        {"socks4 reply and answer in one write", 2, false, 0, "", "", "http://10.0.0.5/",
         {Step::read(9), Step::write(v4ok + httpOk), Step::readHeader()},
         bytes({4, 1, 0, 80, 10, 0, 0, 5, 0}), success, 0},
        {"socks5 no auth", 3, false, 0, "", "", "http://10.0.0.5/",
         withHttp({Step::read(3), Step::write(bytes({5, 0})), Step::read(10), Step::write(v5ok)}),
         bytes({5, 1, 0}) + v5connectLocal, success, 0},
        {"socks5 no method accepted", 3, false, 0, "", "", "http://10.0.0.5/",
         {Step::read(3), Step::write(bytes({5, 255})), Step::pause(100)}, bytes({5, 1, 0}),
         {"Connected", "DownloadFailed 9"}, 0},
        {"socks5 unknown method", 3, false, 0, "", "", "http://10.0.0.5/",
         {Step::read(3), Step::write(bytes({5, 3})), Step::pause(100)}, bytes({5, 1, 0}),
         {"Connected", "DownloadFailed 9"}, 0},
        // Only "no authentication" was offered: a proxy that picks user and
        // password anyway is refused, and no (empty) credentials go out.
        {"socks5 method not offered", 3, false, 0, "", "", "http://10.0.0.5/",
         {Step::read(3), Step::write(bytes({5, 2})), Step::pause(100)}, bytes({5, 1, 0}),
         {"Connected", "DownloadFailed 9"}, 0},
        {"socks5 password rejected", 3, true, 2, "us", "pw", "http://h/",
         {Step::read(4), Step::write(bytes({5, 2})), Step::read(7), Step::write(bytes({1, 1}))},
         bytes({5, 2, 2, 0, 1, 2, 'u', 's', 2, 'p', 'w'}), {"Connected", "DownloadFailed 10"}, 2},
        {"socks5 password accepted, replies split", 3, true, 2, "us", "pw", "http://h/",
         withHttp(concat({{Step::read(4)}, splitWrites(bytes({5, 2})), {Step::read(7)}, splitWrites(bytes({1, 0})),
                          {Step::read(8)}, splitWrites(bytes({5, 0, 0, 3, 4, 'n', 'a', 'm', 'e', 0, 80}))})),
         bytes({5, 2, 2, 0, 1, 2, 'u', 's', 2, 'p', 'w', 5, 1, 0, 3, 1, 'h', 0, 80}), success, 2},
        {"socks5 proxy picks no auth", 3, false, 2, "us", "pw", "http://10.0.0.5/",
         withHttp({Step::read(4), Step::write(bytes({5, 0})), Step::read(10), Step::write(v5ok)}),
         bytes({5, 2, 2, 0}) + v5connectLocal, success, 0},
        {"socks5 connect refused", 3, false, 0, "", "", "http://10.0.0.5/",
         {Step::read(3), Step::write(bytes({5, 0})), Step::read(10), Step::write(bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}))},
         bytes({5, 1, 0}) + v5connectLocal, {"Connected", "DownloadFailed 8"}, 0},
        {"socks5 user name too long", 3, true, 2, user300, "pw", "http://h/",
         {Step::read(4), Step::write(bytes({5, 2})), Step::pause(100)}, bytes({5, 2, 2, 0}),
         {"Connected", "DownloadFailed 7"}, 2},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ProxyCase; failures then show the case name instead of raw bytes.
void PrintTo(const ProxyCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProxyNegotiation : public ::testing::TestWithParam<ProxyCase>
{};

} // namespace

TEST_P(ProxyNegotiation, BytesAndOutcome)
{
    const ProxyCase &c = GetParam();
    // Declared before the client, so the proxy is destroyed after it and still listens while the
    // client shuts down.
    RawServer proxy({c.script});
    serverlink::DataConnection dc;
    EventLog log(dc);
    dc.setDownloadType(1);
    dc.setProxyType(c.type);
    dc.setProxyHostname("127.0.0.1");
    dc.setProxyPort(proxy.port());
    dc.setProxyUseRemoteDNS(c.remoteDns);
    dc.setProxyAuthentication(c.auth);
    dc.setProxyUsername(QByteArray::fromStdString(c.user));
    dc.setProxyPassword(QByteArray::fromStdString(c.pass));
    dc.FetchURLString(QByteArray::fromStdString(c.url));
    ASSERT_TRUE(log.waitEnd());
    // The client runs on a little after the end, so a surplus event would still reach the log and
    // the proxy thread can record the last bytes.
    runFor(50);
    EXPECT_EQ(log.milestones(), c.milestones);
    EXPECT_EQ(dc.ProxyAuthentication(), c.authAfter);
    const std::string sent = proxy.received(0);
    if (c.milestones == success) {
        EXPECT_EQ(sent.substr(0, c.negotiation.size()), c.negotiation);
        EXPECT_EQ(sent.substr(c.negotiation.size(), 4 + c.url.size()), "GET " + c.url);
        EXPECT_EQ(dc.GetBufferAsString(), "ok");
    } else {
        // On failure the whole record must match, which also proves that neither credentials nor
        // an HTTP request followed the refusal.
        EXPECT_EQ(sent, c.negotiation);
        EXPECT_FALSE(dc.IsConnected());
    }
}

INSTANTIATE_TEST_SUITE_P(Socks, ProxyNegotiation, ::testing::ValuesIn(cases()),
                         [](const auto &caseInfo) {
                             // Test names may hold only letters, digits and underscores, and must
                             // differ: "socks4 refused" becomes "socks4_refused". Two case names
                             // that differ only in punctuation would clash.
                             std::string n;
                             for (char ch : std::string(caseInfo.param.name))
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// An HTTP proxy needs no negotiation, so the request is the first thing sent and the record can be
// compared as a whole. Host carries the name without the port, and the colon in the path stays
// untouched.
TEST(HttpProxy, RequestGoesAtOnceWithProxyConnection)
{
    RawServer proxy({{Step::readHeader(), Step::write(httpOk)}});
    serverlink::DataConnection dc;
    EventLog log(dc);
    dc.setDownloadType(1);
    dc.setProxyType(1);
    dc.setProxyHostname("127.0.0.1");
    dc.setProxyPort(proxy.port());
    dc.FetchURLString("http://house.example:8080/device:count");
    ASSERT_TRUE(log.waitEnd());
    EXPECT_EQ(log.milestones(), success);
    EXPECT_EQ(proxy.received(0),
              "GET http://house.example:8080/device:count HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Quorrel Download "
              "Class\r\nHost: house.example\r\nProxy-Connection: Keep-Alive\r\nPragma: no-cache\r\nCache-Control: "
              "no-cache\r\n\r\n");
}

TEST(ProxyMessages, FieldsOutOfRangeAreRefused)
{
    EXPECT_FALSE(proxy::socks4Request(70000, 1, "", false, ""));
    // The explicit length 3 keeps the zero byte inside the string. SOCKS4 ends the user name at
    // the first zero, so the proxy would misread what follows it.
    EXPECT_FALSE(proxy::socks4Request(80, 1, std::string("a\0b", 3), false, ""));
    EXPECT_FALSE(proxy::socks5UserPass(std::string(256, 'u'), "p"));
    EXPECT_FALSE(proxy::socks5UserPass("u", std::string(256, 'p')));
    // 255 is the longest length that one byte can state, so both fields at that limit must still
    // pass.
    EXPECT_TRUE(proxy::socks5UserPass(std::string(255, 'u'), std::string(255, 'p')));
    EXPECT_FALSE(proxy::socks5Connect(80, 0, true, std::string(256, 'h')));
    EXPECT_EQ(proxy::socks5Greeting(2), bytes({5, 2, 2, 0}));
    // Four bytes are enough to tell the length: type 4 is an IPv6 address, so 4 + 16 + 2 for the
    // port makes 22.
    EXPECT_EQ(proxy::socks5ConnectReplyLength(bytes({5, 0, 0, 4})), 22u);
}
