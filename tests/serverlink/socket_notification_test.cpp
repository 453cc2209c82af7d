// The registry of live clients and its routing by socket, with stand-in
// clients.
#include "serverlink/socket_notification.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace keystrel;
using namespace keystrel::serverlink;

namespace {

struct FakeClient : NotificationTarget
{
    int socket = NoSocket;
    std::vector<int> words;
    int SocketHandle() const override { return socket; }
    void ProcessMessage(int word) override { words.push_back(word); }
};

} // namespace

TEST(SocketRegistry, SlotsAreReusedAndNeverShrink)
{
    ASSERT_EQ(liveCount(), 0);
    EXPECT_FALSE(notificationSinkExists());
    FakeClient a, b, c;
    ASSERT_TRUE(RegisterConnection(&a));
    ASSERT_TRUE(RegisterConnection(&a));
    EXPECT_EQ(liveCount(), 1);
    EXPECT_EQ(slotCount(), 1);
    EXPECT_TRUE(notificationSinkExists());
    RegisterConnection(&b);
    UnregisterConnection(&a);
    EXPECT_EQ(FindConnection(&a), -1);
    EXPECT_EQ(FindFreeSlot(), 0);
    RegisterConnection(&c);
    EXPECT_EQ(FindConnection(&c), 0);
    EXPECT_EQ(slotCount(), 2);
    EXPECT_EQ(liveCount(), 2);

    // Routing by socket; a report for nobody's socket does nothing.
    b.socket = 7;
    c.socket = 9;
    RouteNotification(9, NotifyReadable);
    RouteNotification(7, NotifyClosed | (104 << 16));
    RouteNotification(8, NotifyWritable);
    EXPECT_EQ(c.words, std::vector<int>{NotifyReadable});
    EXPECT_EQ(b.words, std::vector<int>{NotifyClosed | (104 << 16)});
    EXPECT_EQ(FindBySocket(8), -1);

    UnregisterConnection(&b);
    UnregisterConnection(&c);
    UnregisterConnection(&c);
    EXPECT_EQ(liveCount(), 0);
    EXPECT_FALSE(notificationSinkExists());
    EXPECT_EQ(slotCount(), 2);
}

namespace {

// A client whose report leaves work for afterwards, as the command channel
// does when an answer is complete.
struct LeavingClient : NotificationTarget
{
    int socket = 5;
    std::vector<std::string> *log = nullptr;
    int SocketHandle() const override { return socket; }
    void ProcessMessage(int) override
    {
        log->push_back("report");
        EXPECT_TRUE(runAfterReport([this] {
            log->push_back("first");
            // That work is no report: what it leaves goes through the event
            // loop, so work can never chain itself without end here.
            EXPECT_FALSE(runAfterReport([this] { log->push_back("never"); }));
        }));
        runAfterReport([this] { log->push_back("second"); });
        log->push_back("report returns");
    }
};

} // namespace

TEST(SocketRegistry, WorkLeftByAReportRunsWhenItReturnsBeforeTheEventLoop)
{
    std::vector<std::string> log;
    EXPECT_FALSE(runAfterReport([&] { log.push_back("outside"); }));
    LeavingClient client;
    client.log = &log;
    ASSERT_TRUE(RegisterConnection(&client));
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { log.push_back("posted"); }, Qt::QueuedConnection);
    RouteNotification(client.socket, NotifyReadable);
    EXPECT_EQ(log, (std::vector<std::string>{"report", "report returns", "first", "second"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.back(), "posted");
    UnregisterConnection(&client);
    QCoreApplication::processEvents();
}
