// A file fetched whole on a transfer of its own.
#include "serverlink/file_transfer.h"

#include "serverlink/download_client.h"

#include <QCoreApplication>
#include <QTimer>

#include <utility>

namespace keystrel::serverlink {

// One fetch, kept in its caller's frame while it waits.
struct FileTransfer::Fetch
{
    std::coroutine_handle<> waiter;
    bool done = false;
    QByteArray body;
};

namespace {
// Awaits a fetch's end. It refers to the fetch: the promise may copy what
// it awaits.
struct Until
{
    FileTransfer::Fetch &fetch;
    bool await_ready() const noexcept { return fetch.done; }
    void await_suspend(std::coroutine_handle<> h) const noexcept { fetch.waiter = h; }
    void await_resume() const noexcept {}
};
} // namespace

namespace {
// Resumes a waiting fetch from the event loop, never inside a signal of the
// download client that is still on the stack. Queued on the application,
// not on the transfer: a transfer that goes before the event loop's turn
// would drop the call, and the fetch would wait for good.
void resumeFetchLater(std::coroutine_handle<> h)
{
    if (h)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
}
} // namespace

FileTransfer::FileTransfer(QObject *parent)
    : QObject(parent), m_download(new DataConnection(this)), m_silence(new QTimer(this))
{
    m_silence->setSingleShot(true);
    connect(m_silence, &QTimer::timeout, this, [this] { abandon(); });
    // A file is wanted whole: it is handed out in large pieces.
    m_download->setPacketSize(DataConnection::kReadBlockBytes);
    m_download->setDownloadType(1);
    m_download->setAutoRedirect(false);
    m_download->setUseResume(false);
    connect(m_download, &DataConnection::BytesReceived, this, [this] {
        if (m_current)
            m_silence->start(m_silence->interval());
    });
    connect(m_download, &DataConnection::Disconnected, this, [this] { finish(!m_refused); });
    connect(m_download, &DataConnection::DownloadFailed, this, [this](int code) {
        // A refused reply (404: no such file) runs on to its close; any other
        // failure ends the transfer here.
        m_refused = true;
        if (code != DataConnection::FailReplyCode)
            finish(false);
    });
}

FileTransfer::~FileTransfer()
{
    // A waiting fetch wakes to find the transfer gone and returns nothing;
    // it must not be resumed by an event of this object, which is going.
    if (Fetch *f = std::exchange(m_current, nullptr)) {
        f->done = true;
        resumeFetchLater(f->waiter);
    }
}

void FileTransfer::abandon()
{
    // Taken first: what the closing transfer says is no longer this fetch's.
    Fetch *f = std::exchange(m_current, nullptr);
    m_silence->stop();
    m_download->Disconnect();
    m_download->ClearBuffer();
    if (f) {
        f->done = true;
        resumeFetchLater(f->waiter);
    }
}

void FileTransfer::finish(bool ok)
{
    Fetch *f = std::exchange(m_current, nullptr);
    if (!f)
        return;
    m_silence->stop();
    const bool whole = ok && m_download->HTTPReply() == 200 && !m_download->headerPending();
    f->body = whole ? m_download->takeBuffer() : QByteArray();
    m_download->ClearBuffer();
    f->done = true;
    resumeFetchLater(f->waiter);
}

QCoro::Task<QByteArray> FileTransfer::fetch(QByteArray url, qint64 maxBytes, int silentMs)
{
    QPointer<FileTransfer> self(this);
    // The one before ends first, with nothing.
    abandon();
    Fetch fetch;
    m_current = &fetch;
    m_refused = false;
    m_download->setMemoryLimit(static_cast<DataConnection::Count>(maxBytes));
    m_download->ClearBuffer();
    m_silence->setInterval(silentMs);
    m_silence->start();
    m_download->FetchURLString(url);
    co_await Until{fetch};
    if (!self)
        co_return QByteArray();
    co_return std::move(fetch.body);
}

} // namespace keystrel::serverlink
