// Registry of live download clients and the QSocketNotifier sink that turns
// socket readiness into the reports the clients act on.
#include "serverlink/socket_notification.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <map>
#include <memory>
#include <sys/socket.h>
#include <vector>

namespace keystrel::serverlink {

namespace {

struct Watch
{
    QPointer<QSocketNotifier> read;
    QPointer<QSocketNotifier> write;
};

// Owns the notifiers. Exists exactly while at least one client is registered.
class NotificationSink : public QObject
{
public:
    ~NotificationSink() override
    {
        for (auto &[fd, w] : m_watches)
            drop(w);
    }

    Watch &watch(int fd)
    {
        Watch &w = m_watches[fd];
        if (!w.read) {
            w.read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            w.read->setEnabled(false);
            QObject::connect(w.read, &QSocketNotifier::activated, this, [this, fd] { onReadable(fd); });
        }
        if (!w.write) {
            w.write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
            w.write->setEnabled(false);
            QObject::connect(w.write, &QSocketNotifier::activated, this, [this, fd] { onWritable(fd); });
        }
        return w;
    }

    void remove(int fd)
    {
        auto it = m_watches.find(fd);
        if (it == m_watches.end())
            return;
        drop(it->second);
        m_watches.erase(it);
    }

private:
    static void drop(Watch &w)
    {
        // The notifier may be the one whose signal is running right now.
        for (QSocketNotifier *n : {w.read.data(), w.write.data()}) {
            if (n) {
                n->setEnabled(false);
                n->deleteLater();
            }
        }
    }

    void onReadable(int fd)
    {
        // Peek to tell data from the peer's close (or an error) apart, as the
        // reports of this layer keep them apart.
        char c;
        const ssize_t r = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (r > 0) {
            RouteNotification(fd, NotifyReadable);
            return;
        }
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        const int err = r < 0 ? errno : 0;
        // *closed* is reported once; no more read reports for this socket.
        auto it = m_watches.find(fd);
        if (it != m_watches.end() && it->second.read)
            it->second.read->setEnabled(false);
        RouteNotification(fd, NotifyClosed | ((err & 0xFFFF) << 16));
    }

    void onWritable(int fd)
    {
        auto it = m_watches.find(fd);
        if (it != m_watches.end() && it->second.write)
            it->second.write->setEnabled(false);
        RouteNotification(fd, NotifyWritable);
    }

    std::map<int, Watch> m_watches;
};

std::vector<NotificationTarget *> g_slots;
int g_liveCount = 0;
NotificationSink *g_sink = nullptr;
int g_reportDepth = 0;
std::vector<std::function<void()>> g_afterReport;

// Runs what the reports left for afterwards. A report that comes in while
// it runs (from a nested turn of the event loop) adds to the list, so the
// list is taken empty before each pass.
void runLeftWork()
{
    while (!g_afterReport.empty()) {
        std::vector<std::function<void()>> now;
        now.swap(g_afterReport);
        for (auto &fn : now)
            fn();
    }
}

} // namespace

bool RegisterConnection(NotificationTarget *instance)
{
    if (FindConnection(instance) >= 0)
        return true;
    if (!g_sink) {
        if (!QCoreApplication::instance())
            return false;
        g_sink = new NotificationSink;
    }
    const int slot = FindFreeSlot();
    if (slot < 0)
        g_slots.push_back(instance);
    else
        g_slots[static_cast<std::size_t>(slot)] = instance;
    ++g_liveCount;
    return true;
}

void UnregisterConnection(NotificationTarget *instance)
{
    const int slot = FindConnection(instance);
    if (slot < 0)
        return;
    g_slots[static_cast<std::size_t>(slot)] = nullptr;
    if (--g_liveCount == 0) {
        // The last client may go from inside a report of this very sink.
        g_sink->deleteLater();
        g_sink = nullptr;
    }
}

int FindConnection(const NotificationTarget *instance)
{
    for (std::size_t i = 0; i < g_slots.size(); ++i)
        if (g_slots[i] && g_slots[i] == instance)
            return static_cast<int>(i);
    return -1;
}

int FindFreeSlot()
{
    for (std::size_t i = 0; i < g_slots.size(); ++i)
        if (!g_slots[i])
            return static_cast<int>(i);
    return -1;
}

int FindBySocket(int socket)
{
    for (std::size_t i = 0; i < g_slots.size(); ++i)
        if (g_slots[i] && g_slots[i]->SocketHandle() == socket)
            return static_cast<int>(i);
    return -1;
}

void RouteNotification(int socket, int word)
{
    if (socket == NoSocket)
        return;
    const int slot = FindBySocket(socket);
    if (slot < 0)
        return;
    ++g_reportDepth;
    g_slots[static_cast<std::size_t>(slot)]->ProcessMessage(word);
    if (--g_reportDepth == 0)
        runLeftWork();
}

bool runAfterReport(std::function<void()> fn)
{
    if (g_reportDepth == 0 || !fn)
        return false;
    g_afterReport.push_back(std::move(fn));
    return true;
}

int slotCount()
{
    return static_cast<int>(g_slots.size());
}

int liveCount()
{
    return g_liveCount;
}

bool notificationSinkExists()
{
    return g_sink != nullptr;
}

bool StartSockets(std::string &description)
{
    description = "POSIX sockets";
    return true;
}

void StopSockets() {}

void subscribeSocket(int socket)
{
    if (!g_sink)
        return;
    Watch &w = g_sink->watch(socket);
    w.read->setEnabled(true);
    w.write->setEnabled(true);
}

void watchConnect(int socket)
{
    if (!g_sink)
        return;
    Watch &w = g_sink->watch(socket);
    w.write->setEnabled(true);
}

void armWritable(int socket)
{
    if (!g_sink)
        return;
    Watch &w = g_sink->watch(socket);
    w.write->setEnabled(true);
}

void unsubscribeSocket(int socket)
{
    if (g_sink)
        g_sink->remove(socket);
}


} // namespace keystrel::serverlink
