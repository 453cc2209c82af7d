// One file fetched whole beside a channel's commands (a song's picture): a
// plain GET on a transfer of its own, bounded in bytes and in silence, and
// awaited as a coroutine. A new fetch ends the one before.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <coroutine>

class QTimer;

namespace keystrel::serverlink {

class DataConnection;

class FileTransfer : public QObject
{
    Q_OBJECT

public:
    explicit FileTransfer(QObject *parent = nullptr);
    ~FileTransfer() override;

    // The body of a 200 reply taken whole; empty for any other reply, a
    // failure, a body over maxBytes, silence past silentMs, a later fetch
    // or the transfer's going.
    QCoro::Task<QByteArray> fetch(QByteArray url, qint64 maxBytes, int silentMs);

    // One fetch, kept in its caller's frame while it waits.
    struct Fetch;

private:
    void finish(bool ok);
    // Ends the fetch under way with nothing.
    void abandon();

    DataConnection *m_download;
    QTimer *m_silence;
    Fetch *m_current = nullptr;
    bool m_refused = false;
};

} // namespace keystrel::serverlink
