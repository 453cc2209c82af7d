// Records the events of a DataConnection as lines ("Connected",
// "BytesReceived 10", "DownloadFailed 4") and waits for the transfer's end
// while the event loop runs.
#pragma once

#include "serverlink/download_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace keystrel::test {

// Runs the event loop until done() holds or the time is up. The loop sleeps
// between events; a coarse timer wakes it to look at done() again.
inline bool runUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    // Wakes the loop about every 10 ms. Without it WaitForMoreEvents could sleep past the deadline
    // when no event arrives.
    tick.start(10);
    // done() is asked before the deadline, so a condition that already holds gives true even with
    // timeoutMs 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the loop for the full time: its condition never holds, so only the deadline ends it. With
// -1 the deadline never expires.
inline void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

class EventLog
{
public:
    explicit EventLog(serverlink::DataConnection &dc)
    {
        // The lambdas hold a plain this and no context object, so each connection is kept for the
        // destructor to cut.
        m_connections << QObject::connect(&dc, &serverlink::DataConnection::Connected,
                                          [this](int) { add("Connected"); });
        m_connections << QObject::connect(&dc, &serverlink::DataConnection::QuerySent,
                                          [this](int) { add("QuerySent"); });
        m_connections << QObject::connect(&dc, &serverlink::DataConnection::BytesReceived,
                                          [this](qint64 total, int) { add("BytesReceived " + std::to_string(total)); });
        m_connections << QObject::connect(&dc, &serverlink::DataConnection::StreamBytes,
                                          [this](int n, const QByteArray &data, int) {
                                              add("StreamBytes " + std::to_string(n));
                                              // The line carries only the count; the bytes
                                              // themselves gather here across calls, zero bytes
                                              // included.
                                              streamed += data.toStdString();
                                          });
        m_connections << QObject::connect(
            &dc, &serverlink::DataConnection::ObjectMoved,
            [this](const QByteArray &where, int) { add("ObjectMoved " + where.toStdString()); });
        m_connections << QObject::connect(&dc, &serverlink::DataConnection::Disconnected, [this](int) {
            add("Disconnected");
            ++ends;
        });
        m_connections << QObject::connect(&dc, &serverlink::DataConnection::DownloadFailed, [this](int code, int) {
            add("DownloadFailed " + std::to_string(code));
            // A FailReplyCode failure is logged but not counted as an end, so waitEnd() goes on
            // waiting for a later event.
            if (code != serverlink::DataConnection::FailReplyCode)
                ++ends;
        });
    }

    ~EventLog()
    {
        // A signal emitted after the log is gone would otherwise write through a dangling this.
        for (const auto &c : m_connections)
            QObject::disconnect(c);
    }
    // A copy's lambdas would still point at the original, and its destructor would cut the
    // original's connections.
    EventLog(const EventLog &) = delete;
    EventLog &operator=(const EventLog &) = delete;

    // Returns at once if an end was already counted; set ends to 0 before waiting for another
    // transfer.
    bool waitEnd(int timeoutMs = 5000)
    {
        return runUntil([this] { return ends > 0; }, timeoutMs);
    }

    // Lines without the BytesReceived/StreamBytes ones, for order checks.
    std::vector<std::string> milestones() const
    {
        std::vector<std::string> out;
        for (const auto &l : lines)
            if (l.rfind("BytesReceived", 0) != 0 && l.rfind("StreamBytes", 0) != 0)
                out.push_back(l);
        return out;
    }
    // Compares whole lines: "DownloadFailed 4" does not count "DownloadFailed 40".
    int count(const std::string &line) const
    {
        int n = 0;
        for (const auto &l : lines)
            n += l == line;
        return n;
    }

    std::vector<std::string> lines;
    std::string streamed;
    int ends = 0;

private:
    QList<QMetaObject::Connection> m_connections;
    void add(std::string line) { lines.push_back(std::move(line)); }
};

} // namespace keystrel::test
