// The command servers' HTTP side on its own, its answers given by the test: the
// bound on the bytes held for replies that clients have not taken, and song
// pictures beside the commands.
#include "command_front.h"
#include "support/reply_page.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <memory>
#include <thread>
#include <vector>

namespace keystrel::serverfront {
namespace {

using namespace keystrel::test;

// A client that asks and then reads only when told to, with a small receive
// buffer so that what it does not read stays with the server.
class SlowClient
{
public:
    SlowClient(int port, const std::string &command)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
            const std::string request = shortRequest(command);
            ::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL);
        }
    }
    ~SlowClient() { close(m_fd); }
    SlowClient(const SlowClient &) = delete;
    SlowClient &operator=(const SlowClient &) = delete;

    // Something came: bytes of the reply, or the end.
    bool heard() const
    {
        pollfd p { m_fd, POLLIN, 0 };
        return poll(&p, 1, 0) == 1;
    }

    // Reads to the end while the server's event loop goes on.
    RawConnection::Received readAll(milliseconds timeout = milliseconds(10000))
    {
        RawConnection::Received r;
        [[maybe_unused]] const bool ended = QTest::qWaitFor(
            [&] {
                char buf[65536];
                ssize_t n;
                while ((n = recv(m_fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
                    r.bytes.append(buf, static_cast<std::size_t>(n));
                r.closed = n == 0 || (n < 0 && errno != EAGAIN);
                return r.closed;
            },
            static_cast<int>(timeout.count()));
        return r;
    }

private:
    int m_fd = -1;
};

TEST(CommandFront, RepliesNotTakenAreBoundedAllTogether)
{
    // A long answer, the same one for every command: each reply holds it once
    // however many commands asked for it, and two replies fit the bound.
    const QByteArray list(2 * 1024 * 1024, 'x');
    FrontLimits limits;
    limits.maxHeldBytes = 5 * 1024 * 1024;
    CommandFront front("keystrel-test-server", {}, limits,
        [&list](std::string command, CommandFront::Abandoned, CommandFront::Deliver deliver) {
            const auto n = std::count(command.begin(), command.end(), '~') + 1;
            deliver(CommandFront::Items(static_cast<std::size_t>(n), list));
        });
    QString error;
    ASSERT_TRUE(front.listen(QHostAddress::LocalHost, 0, error)) << error.toStdString();
    const int port = front.port();
    const std::string expected
        = list.toStdString() + "<BR>" + list.toStdString() + "<BR>" + list.toStdString();

    SlowClient first(port, "a~b~c");
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.heard(); }, 5000));
    SlowClient second(port, "a~b~c");
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.heard(); }, 5000));
    // Over the bound: closed without a reply.
    SlowClient third(port, "a");
    ASSERT_TRUE(QTest::qWaitFor([&] { return third.heard(); }, 5000));
    auto dropped = third.readAll();
    EXPECT_TRUE(dropped.closed);
    EXPECT_EQ(dropped.bytes.size(), 0u);

    // (Compared whole, printed only by size: the texts are megabytes.)
    const std::string firstAnswer = answerOf(first.readAll());
    EXPECT_TRUE(firstAnswer == expected) << firstAnswer.size() << " bytes";
    const std::string secondAnswer = answerOf(second.readAll());
    EXPECT_TRUE(secondAnswer == expected) << secondAnswer.size() << " bytes";
    // Taken, they make room again.
    SlowClient fourth(port, "a");
    const std::string fourthAnswer = answerOf(fourth.readAll());
    EXPECT_TRUE(fourthAnswer == list.toStdString()) << fourthAnswer.size() << " bytes";
}

// A picture request goes to the picture answer, which the front turns into
// the picture's bytes with their type or a 404; anything else, and every
// request of a front without pictures, stays a command.
TEST(CommandFront, PictureRequestsGetTheirBytesOrNotFound)
{
    const auto png
        = std::make_shared<const std::string>(std::string("\x89PNG\r\n\x1a\n\0\r\n\r\n", 12) + "tail");
    std::vector<std::string> commands;
    std::vector<int> songs;
    const auto answer
        = [&commands](std::string command, CommandFront::Abandoned, CommandFront::Deliver deliver) {
              commands.push_back(command);
              deliver({ QByteArray("said ") + QByteArray::fromStdString(command) });
          };
    CommandFront plain("s", {}, FrontLimits {}, answer);
    CommandFront front("s", {}, FrontLimits {}, answer);
    front.answerCovers(
        [&songs, png](int song, CommandFront::Abandoned, CommandFront::DeliverPicture deliver) {
            songs.push_back(song);
            // From another thread, as a backend answers.
            std::thread([song, png, deliver = std::move(deliver)] {
                if (song == 2)
                    deliver(CommandFront::Picture { png, "image/png" });
                else
                    deliver(std::nullopt);
            }).detach();
        });
    QString error;
    ASSERT_TRUE(front.listen(QHostAddress::LocalHost, 0, error)) << error.toStdString();
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0, error)) << error.toStdString();
    const auto get = [](int port, const std::string &target) {
        SlowClient client(port, target.substr(1));
        return client.readAll();
    };

    EXPECT_EQ(get(front.port(), "/cover/2").bytes,
        "HTTP/1.0 200 OK\r\nServer: s\r\nContent-Type: image/png\r\nContent-Length: 16\r\n\r\n" + *png);
    EXPECT_EQ(get(front.port(), "/cover/3").bytes.substr(0, 24), "HTTP/1.0 404 Not Found\r\n");
    EXPECT_EQ(answerOf(get(front.port(), "/cover/02")), "said cover/02");
    EXPECT_EQ(answerOf(get(plain.port(), "/cover/2")), "said cover/2");
    EXPECT_EQ(songs, (std::vector<int> { 2, 3 }));
    EXPECT_EQ(commands, (std::vector<std::string> { "cover/02", "cover/2" }));
}

} // namespace
} // namespace keystrel::serverfront
