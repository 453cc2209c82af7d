// The transfer machine driven with byte sequences and closes, no socket: what
// the download client reports for each reply follows from these events.
#include "serverlink/transfer_machine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace keystrel;
using namespace keystrel::serverlink;
using Kind = serverlink::TransferMachine::Event::Kind;

namespace {

struct Close
{
    int error = 0;
    bool byUser = false;
};

// One line per event, "|"-joined; the pieces of a body in a row are one
// "body <bytes> @<count>" entry, so that how the bytes were cut into reads
// does not show. Pieces are handed out as a driver would.
std::string run(serverlink::TransferMachine &m, const std::vector<std::string> &reads,
                std::optional<Close> close = Close{})
{
    std::string trace;
    std::string body;
    serverlink::TransferMachine::Count total = 0;
    const auto add = [&trace](const std::string &line) { trace += (trace.empty() ? "" : "|") + line; };
    const auto flush = [&] {
        if (!body.empty())
            add("body " + body + " @" + std::to_string(total));
        body.clear();
    };
    const auto describe = [&m](const serverlink::TransferMachine::Event &e) -> std::string {
        switch (e.kind) {
        case Kind::HeaderRead:
            return "header " + std::to_string(m.status()) + " " + std::to_string(m.length());
        case Kind::Restart:
            return "restart";
        case Kind::Resume:
            return "resume " + std::to_string(e.total);
        case Kind::Moved:
            return "moved " + e.location;
        case Kind::Redirect:
            return "redirect " + e.location;
        case Kind::LimitReached:
            return "limit";
        case Kind::Failed:
            return "failed " + std::to_string(e.code) + (e.ends ? " ends" : "");
        case Kind::Finished:
            return "finished";
        case Kind::Block:
        case Kind::Piece:
            break;
        }
        return "?";
    };
    for (const std::string &read : reads) {
        for (const serverlink::TransferMachine::Event &e : m.received(read.data(), read.size())) {
            if (e.kind == Kind::Block)
                continue;
            if (e.kind == Kind::Piece) {
                m.handedOut(e);
                body += read.substr(e.offset, e.length);
                total = e.total;
                continue;
            }
            flush();
            add(describe(e));
        }
    }
    flush();
    if (close)
        add(describe(m.closed(close->error, close->byUser)));
    return trace;
}

serverlink::TransferMachine::Settings settings(serverlink::TransferMachine::Count maxDownload = -1,
                                               bool autoRedirect = true)
{
    serverlink::TransferMachine::Settings s;
    s.maxDownload = maxDownload;
    s.autoRedirect = autoRedirect;
    return s;
}

constexpr std::size_t HeaderCap = 64 * 1024;

} // namespace

TEST(TransferMachine, RepliesAndHowTheyEnd)
{
    const std::string ok10 = "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n";
    struct Case
    {
        const char *name;
        serverlink::TransferMachine::Settings settings;
        std::vector<std::string> reads;
        std::optional<Close> close;
        const char *expected;
    } cases[] = {
        { "announced length arrived", settings(), { ok10 + "0123456789" }, Close {},
            "header 200 10|restart|body 0123456789 @10|finished" },
        { "announced length short", settings(), { ok10 + "012345" }, Close {},
            "header 200 10|restart|body 012345 @6|failed 0 ends" },
        { "no length: the close ends the body", settings(), { "HTTP/1.0 200 OK\r\n\r\n", "abc" }, Close {},
            "header 200 -1|restart|body abc @3|finished" },
        { "reset without a length", settings(), { "HTTP/1.0 200 OK\r\n\r\nabc" }, Close { 104, false },
            "header 200 -1|restart|body abc @3|failed 0 ends" },
        { "reset after the whole length", settings(), { ok10 + "0123456789" }, Close { 104, false },
            "header 200 10|restart|body 0123456789 @10|finished" },
        { "unwanted status: the body and close still follow", settings(),
            { "HTTP/1.0 404 Not Found\r\n\r\nnope" }, Close {},
            "header 404 -1|failed 4|body nope @4|finished" },
        { "status line without a code", settings(), { "HTTP/1.0 200\r\n\r\nabc" }, Close {},
            "header 999 -1|failed 4|body abc @3|finished" },
        { "redirect followed: nothing more of this reply", settings(),
            { "HTTP/1.0 302 Found\r\nLocation: /other\r\n\r\nold body", "more" }, std::nullopt,
            "header 302 -1|redirect /other" },
        { "redirect announced only", settings(-1, false),
            { "HTTP/1.0 301 Moved\r\nlocation:  http://h:81/x \r\n\r\nold" }, Close {},
            "header 301 -1|moved http://h:81/x|body old @3|finished" },
        { "redirect without a location", settings(), { "HTTP/1.0 302 Found\r\n\r\n" }, Close {},
            "header 302 -1|failed 4|finished" },
        { "close before the header ended", settings(), { "HTTP/1.0 200 OK\r\nContent-Le" }, Close {},
            "finished" },
        { "close before the header ended, reset", settings(), { "HTTP/1.0 200 OK\r\n" }, Close { 104, false },
            "failed 0 ends" },
        { "aborted by the owner", settings(), { ok10 + "0123456789" }, Close { 0, true },
            "header 200 10|restart|body 0123456789 @10|failed 1 ends" },
        { "limit cuts the body and counts as complete", settings(5), { ok10 + "0123456789" }, Close {},
            "header 200 10|restart|body 01234 @5|limit|finished" },
        { "limit 0: nothing is delivered", settings(0), { ok10 + "0123456789" }, Close {},
            "header 200 10|restart|limit|finished" },
        { "limit above the body", settings(20), { ok10 + "012345" }, Close {},
            "header 200 10|restart|body 012345 @6|failed 0 ends" },
        { "header past its cap", settings(), { "HTTP/1.0 200 OK\r\nX: " + std::string(HeaderCap, 'x') },
            std::nullopt, "failed 12 ends" },
    };
    for (const Case &c : cases) {
        serverlink::TransferMachine m(HeaderCap);
        m.settings() = c.settings;
        m.start(false);
        EXPECT_EQ(run(m, c.reads, c.close), c.expected) << c.name;
    }
}

TEST(TransferMachine, ResumedReplyCountsFromResumeFrom)
{
    struct Case
    {
        bool useResume;
        const char *reply;
        const char *expected;
        bool resumeKept;
    } cases[] = {
        { true, "HTTP/1.0 206 Partial\r\nContent-Length: 5\r\n\r\nabcde",
            "header 206 105|resume 100|body abcde @105|finished", true },
        { false, "HTTP/1.0 206 Partial\r\nContent-Length: 5\r\n\r\nabcde",
            "header 206 5|resume 100|body abcde @105|failed 0 ends", false },
        // A server that ignores the range sends it all again from byte 0.
        { true, "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nabcde",
            "header 200 5|restart|body abcde @5|finished", false },
    };
    for (const Case &c : cases) {
        serverlink::TransferMachine m(HeaderCap);
        m.settings().useResume = c.useResume;
        m.settings().resumeFrom = 100;
        m.start(false);
        EXPECT_EQ(run(m, { c.reply }), c.expected) << c.reply;
        EXPECT_EQ(m.settings().useResume, c.resumeKept) << c.reply;
    }
}

// However the reply is cut into reads, the same events and the same body
// come out: the header may end in any read, and only its own bytes are
// taken as header.
TEST(TransferMachine, ReadBoundariesDoNotShow)
{
    const std::string replies[] = {
        "HTTP/1.0 200 OK\r\nContent-Length: 12\r\n\r\nhello\r\n\r\nworld",
        "HTTP/1.0 302 Found\r\nLocation: /next\r\n\r\nignored",
        "HTTP/1.0 404 Not Found\r\n\r\n\r\n",
    };
    for (const std::string &reply : replies) {
        serverlink::TransferMachine whole(HeaderCap);
        whole.start(false);
        const std::string expected = run(whole, { reply });
        for (std::size_t cut = 1; cut < reply.size(); ++cut) {
            serverlink::TransferMachine m(HeaderCap);
            m.start(false);
            EXPECT_EQ(run(m, { reply.substr(0, cut), reply.substr(cut) }), expected)
                << reply << " cut at " << cut;
        }
        std::vector<std::string> singles;
        for (char ch : reply)
            singles.emplace_back(1, ch);
        serverlink::TransferMachine m(HeaderCap);
        m.start(false);
        EXPECT_EQ(run(m, singles), expected) << reply << " byte by byte";
    }
}

// A read becomes one Block (written to a file whole) and PacketSize pieces
// (one event each), both cut at the limit; a piece the driver did not hand
// out (its handler ended the transfer) is not counted.
TEST(TransferMachine, BlocksPiecesAndTheLimit)
{
    struct Case
    {
        int packetSize;
        serverlink::TransferMachine::Count maxDownload;
        const char *expected; // kind offset+length @total per event
    } cases[] = {
        { 4, -1, "block 0+10|piece 0+4 @4|piece 4+4 @8|piece 8+2 @10" },
        { 1024, -1, "block 0+10|piece 0+10 @10" },
        { 4, 6, "block 0+6|piece 0+4 @4|piece 4+2 @6|limit" },
        { 4, 8, "block 0+8|piece 0+4 @4|piece 4+4 @8|limit" },
    };
    for (const Case &c : cases) {
        serverlink::TransferMachine m(HeaderCap);
        m.settings().packetSize = c.packetSize;
        m.settings().maxDownload = c.maxDownload;
        m.start(false);
        m.received("HTTP/1.0 200 OK\r\n\r\n", 19);
        std::string trace;
        for (const auto &e : m.received("0123456789", 10)) {
            std::string line = e.kind == Kind::Block ? "block" : e.kind == Kind::Piece ? "piece" : "limit";
            if (e.kind != Kind::LimitReached)
                line += " " + std::to_string(e.offset) + "+" + std::to_string(e.length);
            if (e.kind == Kind::Piece) {
                line += " @" + std::to_string(e.total);
                m.handedOut(e);
            }
            trace += (trace.empty() ? "" : "|") + line;
        }
        EXPECT_EQ(trace, c.expected) << c.packetSize << " " << c.maxDownload;
    }

    serverlink::TransferMachine m(HeaderCap);
    m.settings().packetSize = 4;
    m.start(false);
    m.received("HTTP/1.0 200 OK\r\n\r\n", 19);
    const auto first = m.received("01234567", 8);
    ASSERT_EQ(first.size(), 3u);
    m.handedOut(first[1]);
    EXPECT_EQ(m.receivedBytes(), 4);
    const auto next = m.received("89", 2);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[1].total, 6);
}

TEST(TransferMachine, RedirectHopsAreCountedAcrossStarts)
{
    const std::string moved = "HTTP/1.0 302 Found\r\nLocation: /again\r\n\r\n";
    serverlink::TransferMachine m(HeaderCap);
    m.start(false);
    for (int hop = 1; hop <= serverlink::TransferMachine::kMaxRedirects; ++hop) {
        ASSERT_EQ(run(m, { moved }, std::nullopt), "header 302 -1|redirect /again") << hop;
        m.start(true);
    }
    EXPECT_EQ(run(m, { moved + "body" }), "header 302 -1|failed 4|body body @4|finished");
    // A fetch of its own starts the count again.
    m.start(false);
    EXPECT_EQ(run(m, { moved }, std::nullopt), "header 302 -1|redirect /again");
}
