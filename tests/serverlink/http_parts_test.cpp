// The download client's parts that need no socket: URL and header reading,
// the memory buffer's growth rule and the SOCKS negotiation over bytes.
#include "raw_server.h"

#include "serverlink/body_store.h"
#include "serverlink/http_header.h"
#include "serverlink/http_url.h"
#include "serverlink/proxy.h"

#include <gtest/gtest.h>

using namespace keystrel;
using namespace keystrel::serverlink;
using keystrel::test::bytes;

TEST(HttpUrl, AuthorityOfAbsoluteHttpUrls)
{
    struct Case
    {
        const char *url;
        const char *host; // nullptr: refused
        int port;
    } cases[] = {
        {"HTTP://Host:8080/X", "host", 8080}, {"http://host", "host", 80},
        {"http://h:65535/", "h", 65535},      {"http://h:65536/", nullptr, 0},
        {"http://h:0/", nullptr, 0},          {"http:///x", nullptr, 0},
        {"https://h/", nullptr, 0},           {"no scheme", nullptr, 0},
        {"http://h:99999999999999999999/", nullptr, 0},
    };
    for (const auto &c : cases) {
        const auto a = http::parseHttpUrl(c.url);
        ASSERT_EQ(a.has_value(), c.host != nullptr) << c.url;
        if (a) {
            EXPECT_EQ(a->host, c.host) << c.url;
            EXPECT_EQ(a->port, c.port) << c.url;
        }
    }
}

TEST(HttpHeader, TakeLine)
{
    std::string text = "ab\r\ncd";
    EXPECT_EQ(http::TakeLine(text), "ab");
    EXPECT_EQ(text, "cd");
    EXPECT_EQ(http::TakeLine(text), "cd");
    EXPECT_EQ(text, "");
    std::string sep = "\r\n";
    EXPECT_EQ(http::TakeLine(sep), "");
    EXPECT_EQ(sep, "");
}

TEST(HttpHeader, CollectedAcrossReadsAtEveryCut)
{
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc";
    const std::size_t headerEnd = reply.find("\r\n\r\n") + 4;
    for (std::size_t cut = 1; cut < reply.size(); ++cut) {
        http::HeaderCollector c(1024);
        std::size_t bodyStart = 0;
        auto state = c.add(reply.data(), cut, bodyStart);
        std::size_t bodyAt = bodyStart;
        if (state == http::HeaderCollector::State::NeedMore) {
            state = c.add(reply.data() + cut, reply.size() - cut, bodyStart);
            bodyAt = cut + bodyStart;
        }
        ASSERT_EQ(state, http::HeaderCollector::State::Complete) << cut;
        EXPECT_EQ(c.header(), reply.substr(0, headerEnd)) << cut;
        EXPECT_EQ(bodyAt, headerEnd) << cut;
    }
}

TEST(HttpHeader, CappedWhetherEndlessOrJustTooLong)
{
    http::HeaderCollector endless(100);
    std::size_t bodyStart = 0;
    const std::string line = "X-Filler: 0123456789\r\n";
    auto state = http::HeaderCollector::State::NeedMore;
    for (int i = 0; i < 10 && state == http::HeaderCollector::State::NeedMore; ++i)
        state = endless.add(line.data(), line.size(), bodyStart);
    EXPECT_EQ(state, http::HeaderCollector::State::TooLarge);

    // Complete in one read, but longer than the cap: refused all the same.
    http::HeaderCollector longOne(20);
    const std::string reply = "HTTP/1.0 200 OK\r\nX: 12345678\r\n\r\n";
    EXPECT_EQ(longOne.add(reply.data(), reply.size(), bodyStart), http::HeaderCollector::State::TooLarge);
}

TEST(HttpHeader, StatusAndFields)
{
    struct Case
    {
        std::string header;
        bool hasStatus;
        int status;
        long long length;
        const char *location; // nullptr: none
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n", true, 200, 10, nullptr},
        {"HTTP/1.1 200\r\n\r\n", false, 999, -1, nullptr},
        {"HTTP/1.1  200 x\r\n\r\n", false, 999, -1, nullptr},
        {"HTTP/1.0 302 Found\r\nLOCATION:   /a b  \r\nlocation: /last\r\n\r\n", true, 302, -1, "/last"},
        {"HTTP/1.0 200 OK\r\ncontent-length: 3000000000\r\n\r\n", true, 200, 3000000000LL, nullptr},
        {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", true, 200, http::DecimalCap, nullptr},
        {"HTTP/1.0 404 Not Found\r\nno colon here\r\n\r\n", true, 404, -1, nullptr},
    };
    for (const auto &c : cases) {
        const auto r = http::parseReplyHeader(c.header);
        EXPECT_EQ(r.hasStatus, c.hasStatus) << c.header;
        EXPECT_EQ(r.status, c.status) << c.header;
        EXPECT_EQ(r.contentLength, c.length) << c.header;
        EXPECT_EQ(r.location.has_value(), c.location != nullptr) << c.header;
        if (c.location && r.location) {
            EXPECT_EQ(*r.location, c.location) << c.header;
        }
    }
}

TEST(BodyStore, GrowsByATenthPlusWhatIsNeededUpToItsCap)
{
    struct Case
    {
        std::int64_t capacity, used, n, cap, expected;
    } cases[] = {
        {1, 0, 1024, 1 << 30, 1025},      // first chunk
        {1025, 1024, 1024, 1 << 30, 2151}, // 102 + 1025 + 1024
        {4096, 1000, 1000, 1 << 30, 4096}, // fits: unchanged
        {1000000, 999000, 2000, 1050000, 1050000}, // held at the cap
    };
    for (const auto &c : cases)
        EXPECT_EQ(serverlink::BodyStore::grownCapacity(c.capacity, c.used, c.n, c.cap), c.expected)
            << c.capacity << "+" << c.n;

    serverlink::BodyStore store(3000);
    const std::string k(1024, 'k');
    ASSERT_TRUE(store.append(k.data(), 1024));
    ASSERT_TRUE(store.append(k.data(), 1024));
    EXPECT_EQ(store.capacity(), 2151);
    EXPECT_FALSE(store.append(k.data(), 1024)); // 3072 bytes would pass the cap
    EXPECT_EQ(store.used(), 2048);               // and nothing changed
    store.trim();
    EXPECT_EQ(store.capacity(), 2048);
    EXPECT_EQ(std::string(store.data(), 2048), k + k);
    store.clear();
    EXPECT_EQ(store.used(), 0);
    EXPECT_EQ(store.capacity(), 1);
}

// Room lent by the store's owner is filled in place; a body that outgrows it
// moves to room of the store's own, whole; the lent room is never freed by
// the store (the sanitizer build would tell).
TEST(BodyStore, FillsLentRoomInPlaceAndMovesOutWhenItOutgrowsIt)
{
    std::vector<char> room(1000);
    serverlink::BodyStore store(5000);
    const std::string k(600, 'k'), m(600, 'm');
    ASSERT_TRUE(store.append(k.data(), 10));
    EXPECT_FALSE(store.lend(room.data(), 1000)); // holds bytes already
    store.clear();
    EXPECT_FALSE(store.lend(room.data(), 6000)); // past the cap
    ASSERT_TRUE(store.lend(room.data(), 1000));
    EXPECT_TRUE(store.lent());
    ASSERT_TRUE(store.append(k.data(), 600));
    EXPECT_EQ(store.data(), room.data());
    EXPECT_EQ(std::string(room.data(), 600), k);
    store.trim(); // lent room is its owner's to size
    EXPECT_EQ(store.capacity(), 1000);
    ASSERT_TRUE(store.append(m.data(), 600));
    EXPECT_FALSE(store.lent());
    EXPECT_NE(store.data(), room.data());
    EXPECT_EQ(std::string(store.data(), 1200), k + m);
    store.clear();

    ASSERT_TRUE(store.lend(room.data(), 1000));
    ASSERT_TRUE(store.append(m.data(), 600));
    store.clear(); // forgotten, not freed
    EXPECT_FALSE(store.lent());
    EXPECT_EQ(store.used(), 0);
    EXPECT_EQ(std::string(room.data(), 600), m);
}

namespace {

using Neg = proxy::SocksNegotiation;

// Runs a negotiation against scripted replies, each fed one byte at a time;
// returns the messages sent and the end state.
std::pair<std::vector<std::string>, Neg::State> run(Neg &n, const std::vector<std::string> &replies)
{
    std::vector<std::string> sent;
    for (const auto &reply : replies) {
        if (n.state() != Neg::State::Send)
            break;
        const auto m = n.message();
        if (!m)
            break;
        sent.push_back(*m);
        for (char c : reply)
            if (n.wanted() > 0)
                n.feed(&c, 1);
    }
    return {sent, n.state()};
}

} // namespace

TEST(SocksNegotiation, MessagesAndVerdicts)
{
    Neg::Setup v5;
    v5.socks5 = true;
    v5.host = "h";
    v5.port = 80;
    v5.address = 0x0A000005;
    const std::string connectOk = bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0});
    {
        Neg n(v5);
        auto [sent, state] = run(n, {bytes({5, 0}), connectOk});
        EXPECT_EQ(state, Neg::State::Granted);
        EXPECT_EQ(sent, (std::vector<std::string>{bytes({5, 1, 0}), bytes({5, 1, 0, 1, 10, 0, 0, 5, 0, 80})}));
    }
    {   // Method 2 picked although only "none" was offered.
        Neg n(v5);
        auto [sent, state] = run(n, {bytes({5, 2})});
        EXPECT_EQ(state, Neg::State::Failed);
        EXPECT_EQ(n.failure(), Neg::FailMethod);
        EXPECT_EQ(sent.size(), 1u);
    }
    {   // User and password offered, the proxy picks "none": no credentials go out.
        Neg::Setup s = v5;
        s.authentication = 2;
        s.user = "u";
        s.password = "p";
        Neg n(s);
        auto [sent, state] = run(n, {bytes({5, 0}), connectOk});
        EXPECT_EQ(state, Neg::State::Granted);
        EXPECT_EQ(n.authentication(), 0);
        EXPECT_EQ(sent[0], bytes({5, 2, 2, 0}));
        EXPECT_EQ(sent[1][0], 5);
    }
    {   // Rejected credentials.
        Neg::Setup s = v5;
        s.authentication = 2;
        s.user = "u";
        Neg n(s);
        auto [sent, state] = run(n, {bytes({5, 2}), bytes({1, 1})});
        EXPECT_EQ(state, Neg::State::Failed);
        EXPECT_EQ(n.failure(), Neg::FailAuth);
    }
    {   // SOCKS4 refusal is judged on its second byte, without waiting for the rest.
        Neg::Setup s;
        s.port = 80;
        s.address = 0x0A000005;
        Neg n(s);
        ASSERT_TRUE(n.message());
        const std::string reply = bytes({0, 91});
        EXPECT_EQ(n.feed(reply.data(), reply.size()), Neg::State::Failed);
        EXPECT_EQ(n.failure(), Neg::FailRefused);
    }
    {   // A field the protocol cannot carry is never sent cut.
        Neg::Setup s = v5;
        s.authentication = 2;
        s.user = std::string(300, 'u');
        Neg n(s);
        auto [sent, state] = run(n, {bytes({5, 2}), bytes({1, 0})});
        EXPECT_EQ(state, Neg::State::Failed);
        EXPECT_EQ(n.failure(), Neg::FailSend);
        EXPECT_EQ(sent.size(), 1u);
    }
}
