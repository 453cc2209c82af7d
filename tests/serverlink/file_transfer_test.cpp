// The file fetched beside a channel's commands (a song's picture) against a
// scripted loopback server: what counts as the file, what counts as none,
// the silence that ends a fetch, and a new fetch ending the one before.
#include "serverlink/file_transfer.h"

#include "raw_server.h"
#include "support/fake_transport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace keystrel;
using namespace keystrel::serverlink;
using keystrel::test::RawServer;
using keystrel::test::Script;
using keystrel::test::Step;

namespace {

constexpr int kPatienceMs = 10000;

QByteArray urlOf(const RawServer &server)
{
    return "http://127.0.0.1:" + QByteArray::number(server.port()) + "/cover/1";
}

// Runs one fetch; its answer lands in *out when it returns.
QCoro::Task<> fetchInto(serverlink::FileTransfer &transfer, QByteArray url, qint64 maxBytes, int silentMs,
                        std::optional<QByteArray> *out)
{
    QCoro::Task<QByteArray> fetching = transfer.fetch(std::move(url), maxBytes, silentMs);
    QByteArray body = co_await std::move(fetching);
    *out = std::move(body);
}

Script reply(const std::string &statusLine, const std::string &body, const std::string &length = {})
{
    const std::string declared = length.empty() ? std::to_string(body.size()) : length;
    return {Step::readHeader(),
            Step::write(statusLine + "\r\nContent-Type: image/png\r\nContent-Length: " + declared + "\r\n\r\n" + body)};
}

} // namespace

// What a reply gives: the body of a whole 200 reply within the cap, and
// nothing for a refusal ("no picture"), an error, a body past the cap, a
// body cut short, or no reply at all.
TEST(FileTransfer, OnlyAWhole200ReplyWithinTheCapIsTheFile)
{
    const std::string picture(3000, 'p');
    struct Case
    {
        const char *what;
        Script script;
        qint64 maxBytes;
        QByteArray expected;
    };
    const Case cases[] = {
        {"a picture", reply("HTTP/1.0 200 OK", picture), 8 * 1024, QByteArray::fromStdString(picture)},
        {"a picture exactly at the cap", reply("HTTP/1.0 200 OK", picture), 3000, QByteArray::fromStdString(picture)},
        {"no such picture", reply("HTTP/1.0 404 Not Found", "no cover"), 8 * 1024, {}},
        {"a server error", reply("HTTP/1.0 500 Internal Server Error", "oops"), 8 * 1024, {}},
        {"past the cap", reply("HTTP/1.0 200 OK", picture), 2999, {}},
        {"cut short", reply("HTTP/1.0 200 OK", picture.substr(0, 100), "3000"), 8 * 1024, {}},
        {"closed before any reply", {Step::readHeader()}, 8 * 1024, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawServer server({c.script});
        serverlink::FileTransfer transfer;
        std::optional<QByteArray> got;
        QCoro::Task<> running = fetchInto(transfer, urlOf(server), c.maxBytes, kPatienceMs, &got);
        ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }, kPatienceMs));
        EXPECT_EQ(*got, c.expected);
        EXPECT_NE(server.received(0).find("/cover/1 HTTP/1.0\r\n"), std::string::npos) << server.received(0);
    }
}

// A server that sends part of the picture and then nothing ends the fetch
// after the silence, with nothing; bytes arriving start the silence over.
TEST(FileTransfer, SilenceEndsAFetchWithNothing)
{
    RawServer server({{Step::readHeader(), Step::write("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nab"),
                       Step::pause(150), Step::write("cd"), Step::hold()}});
    serverlink::FileTransfer transfer;
    std::optional<QByteArray> got;
    QCoro::Task<> running = fetchInto(transfer, urlOf(server), 1024, 400, &got);
    ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }, kPatienceMs));
    EXPECT_EQ(*got, QByteArray());
}

// A new fetch ends the one before, which returns nothing, even when the
// transfer goes before the event loop has had its turn; a fetch waiting as
// the transfer goes returns nothing too.
TEST(FileTransfer, ANewFetchEndsTheOneBeforeAndNoFetchOutlivesTheTransfer)
{
    const std::string picture = "PNG-BYTES";
    RawServer server({{Step::readHeader(), Step::hold()}, reply("HTTP/1.0 200 OK", picture)});
    auto *transfer = new serverlink::FileTransfer;
    std::optional<QByteArray> first, second;
    QCoro::Task<> a = fetchInto(*transfer, urlOf(server), 1024, kPatienceMs, &first);
    ASSERT_TRUE(test::waitUntil([&] { return server.received(0).find("\r\n\r\n") != std::string::npos; }));
    QCoro::Task<> b = fetchInto(*transfer, urlOf(server), 1024, kPatienceMs, &second);
    ASSERT_TRUE(test::waitUntil([&] { return first.has_value() && second.has_value(); }, kPatienceMs));
    EXPECT_EQ(*first, QByteArray());
    EXPECT_EQ(*second, QByteArray::fromStdString(picture));

    // Ended by a newer fetch, and the transfer deleted at once.
    RawServer holding({{Step::readHeader(), Step::hold()}});
    std::optional<QByteArray> ended, waiting;
    QCoro::Task<> c = fetchInto(*transfer, urlOf(holding), 1024, kPatienceMs, &ended);
    QCoro::Task<> d = fetchInto(*transfer, urlOf(holding), 1024, kPatienceMs, &waiting);
    delete transfer;
    ASSERT_TRUE(test::waitUntil([&] { return ended.has_value() && waiting.has_value(); }, kPatienceMs));
    EXPECT_EQ(*ended, QByteArray());
    EXPECT_EQ(*waiting, QByteArray());
}
