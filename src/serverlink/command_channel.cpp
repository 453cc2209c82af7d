// The command channel: request queue, attempt loop with back-off, and the
// reply page's removal.
#include "serverlink/command_channel.h"

#include "protocol/reply_envelope.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace keystrel {

const QByteArray CommandChannel::replyHeader
    = QByteArray(protocol::kReplyHeader.data(), static_cast<qsizetype>(protocol::kReplyHeader.size()));
const QByteArray CommandChannel::replyFooter
    = QByteArray(protocol::kReplyFooter.data(), static_cast<qsizetype>(protocol::kReplyFooter.size()));

namespace {

// Resumes a suspended request from the event loop, never from inside a
// report of the download client, and even after the channel is gone (the
// request then sees its QPointer cleared and ends).
void resumeLater(std::coroutine_handle<> h)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !h)
        return;
    QMetaObject::invokeMethod(app, [h] { h.resume(); }, Qt::QueuedConnection);
}

// Commands go into the request line as they are, spaces included; only line
// breaks are escaped, as they would start header lines of their own.
QByteArray commandBytes(const QByteArray &command)
{
    QByteArray out;
    for (char c : command) {
        if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else if (c == '\0')
            out += "%00";
        else
            out += c;
    }
    return out;
}

} // namespace

struct CommandChannel::Lock
{
    CommandChannel *channel;
    RequestId id;
    bool ended = false;
    bool await_ready() noexcept
    {
        if (channel->m_busy)
            return false;
        channel->m_busy = true;
        channel->handTo(id);
        return true;
    }
    void await_suspend(std::coroutine_handle<> h) { channel->m_waiting.push_back({ id, h, &ended }); }
    // False when the request was ended while it waited: it is not sent.
    bool await_resume() const noexcept { return !ended; }
};

struct CommandChannel::Outcome
{
    CommandChannel *channel;
    bool await_ready() const noexcept { return !channel->m_attemptOpen || channel->m_endRequested; }
    void await_suspend(std::coroutine_handle<> h) { channel->m_outcomeWaiter = h; }
    void await_resume() const noexcept {}
};

// The back-off between attempts, on a timer of the channel's own so that
// ending the request does not have to wait for it.
struct CommandChannel::Pause
{
    CommandChannel *channel;
    int ms;
    bool await_ready() const noexcept { return channel->m_endRequested; }
    void await_suspend(std::coroutine_handle<> h)
    {
        channel->m_outcomeWaiter = h;
        channel->m_retryPause->start(ms);
    }
    void await_resume() const noexcept {}
};

CommandChannel::CommandChannel(QObject *parent)
    : QObject(parent), m_remoteFile(new DataConnection(this)), m_silence(new QTimer(this)), m_retryPause(new QTimer(this)),
      m_grace(new QTimer(this))
{
    m_grace->setSingleShot(true);
    connect(m_grace, &QTimer::timeout, this, [this] {
        m_notAnsweringSince = m_requestStart;
        setAnswering(false);
    });
    m_remoteFile->setMemoryLimit(MaxReplyBytes);
    connect(m_remoteFile, &DataConnection::Disconnected, this, &CommandChannel::onDisconnected);
    connect(m_remoteFile, &DataConnection::DownloadFailed, this, &CommandChannel::onDownloadFailed);
    // Bytes arriving show the server is answering: the silence starts over.
    connect(m_remoteFile, &DataConnection::BytesReceived, this, [this] {
        if (m_attemptOpen)
            m_silence->start(m_silentAttemptMs);
    });
    m_silence->setSingleShot(true);
    connect(m_silence, &QTimer::timeout, this, &CommandChannel::attemptSilent);
    m_retryPause->setSingleShot(true);
    connect(m_retryPause, &QTimer::timeout, this, &CommandChannel::wake);
    std::string description;
    StartSockets(description);
}

CommandChannel::~CommandChannel()
{
    delete m_remoteFile;
    StopSockets();
    // Requests still waiting are abandoned: each wakes, finds the channel
    // gone and returns nothing.
    for (const Waiting &w : m_waiting)
        resumeLater(w.handle);
    m_waiting.clear();
    resumeLater(m_outcomeWaiter);
    m_outcomeWaiter = {};
}

void CommandChannel::setBaseUrl(const QByteArray &url)
{
    if (url == m_baseUrl)
        return;
    m_baseUrl = url;
    m_grace->stop();
    setAnswering(true);
}

void CommandChannel::setAnswering(bool answering)
{
    if (answering)
        m_notAnsweringSince = QDateTime();
    if (answering == m_answering)
        return;
    m_answering = answering;
    emit answeringChanged(answering);
}

CommandChannel::RequestId CommandChannel::newRequest(RequestId *id)
{
    const RequestId request = ++m_lastRequest;
    if (id)
        *id = request;
    return request;
}

CommandChannel::Lock CommandChannel::acquire(RequestId id)
{
    return Lock { this, id };
}

void CommandChannel::handTo(RequestId id)
{
    // An end asked for the request before belongs to that request alone.
    m_current = id;
    m_endRequested = false;
}

void CommandChannel::release()
{
    if (m_waiting.empty()) {
        m_busy = false;
        m_current = 0;
        m_endRequested = false;
        return;
    }
    // Handed straight to the next request in line; busy stays set, and from
    // now on that request is the current one, although it resumes only
    // from the event loop.
    const Waiting next = m_waiting.front();
    m_waiting.pop_front();
    handTo(next.id);
    resumeLater(next.handle);
}

QCoro::Task<QByteArray> CommandChannel::QueryServer(QByteArray command, RequestId *id)
{
    QPointer<CommandChannel> self(this);
    // Named: the awaiter keeps the request's "ended" mark while it waits.
    Lock lock = acquire(newRequest(id));
    const bool granted = co_await lock;
    if (!self || !granted)
        co_return QByteArray();
    QByteArray raw = co_await FetchReply(command);
    if (!self)
        co_return QByteArray();
    release();
    co_return stripEnvelope(std::move(raw));
}

QCoro::Task<> CommandChannel::SendToServer(QByteArray command, RequestId *id)
{
    QPointer<CommandChannel> self(this);
    Lock lock = acquire(newRequest(id));
    const bool granted = co_await lock;
    if (!self || !granted)
        co_return;
    co_await FetchReply(command);
    if (self)
        release();
}

QCoro::Task<QByteArray> CommandChannel::SendCmd(QByteArray command)
{
    const QByteArray answer = co_await QueryServer(command);
    co_return answer == "none" ? QByteArray("?") : answer;
}

QCoro::Task<QByteArray> CommandChannel::StatusCode(QByteArray code)
{
    const QByteArray answer = co_await QueryServer("st" + code);
    if (answer == "on" || answer == "off")
        co_return answer;
    co_return QByteArray("unknown");
}

QByteArray CommandChannel::stripEnvelope(QByteArray raw)
{
    if (raw.size() < 4)
        return raw;
    // Removing only shortens: on a buffer of its own the answer is made in
    // place (data() copies only a buffer that is shared).
    raw.truncate(static_cast<qsizetype>(
        protocol::stripEnvelopeInPlace(raw.data(), static_cast<std::size_t>(raw.size()))));
    return raw;
}

bool CommandChannel::isListCommand(const QByteArray &command)
{
    return command == "winamp:playlist:file:all" || command == "winamp:playlist:title:all";
}

qint64 CommandChannel::replyCap(const QByteArray &command) const
{
    if (isListCommand(command))
        return m_listReplyCap;
    if (command.startsWith("winamp:") || command.startsWith("cmd:"))
        return MaxStatusReplyBytes;
    return MaxAnswerBytes;
}

int CommandChannel::retryDelayMs(int attempt)
{
    if (attempt < 2)
        return 0;
    const int shift = std::min(attempt - 2, 4);
    return std::min(1000, 100 << shift);
}

QString CommandChannel::commFailureTitle()
{
    return QStringLiteral("Comm failure.");
}

QString CommandChannel::commFailureText(int failureCode)
{
    return QStringLiteral("Communication failure:\r\n") + QString::fromLatin1(DataConnection::FailureToString(failureCode))
           + QStringLiteral("\r\n\r\nDo you want to quit?");
}

QCoro::Task<QByteArray> CommandChannel::FetchReply(QByteArray command)
{
    QPointer<CommandChannel> self(this);
    const QByteArray bytes = commandBytes(command);
    const bool longReply = isListCommand(command);
    const qint64 cap = replyCap(command);
    m_requestStart = QDateTime::currentDateTime();
    if (m_answering)
        m_grace->start(m_graceMs);
    // However the request ends, an unanswered one stops counting towards the
    // grace; only an answer says the server is back.
    struct GraceEnd
    {
        QPointer<CommandChannel> channel;
        ~GraceEnd()
        {
            if (channel)
                channel->m_grace->stop();
        }
    } graceEnd{self};
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0 && self)
            emit self->attemptFailed(m_lastFailure, attempt);
        if (m_maxAttempts > 0 && attempt >= m_maxAttempts)
            co_return QByteArray();
        if (const int delay = retryDelayMs(attempt); delay > 0) {
            co_await Pause{this, delay};
            if (!self)
                co_return QByteArray();
        }
        if (m_endRequested) {
            m_endRequested = false;
            co_return QByteArray();
        }
        DataConnection *rf = m_remoteFile;
        rf->setDownloadType(1);
        rf->setAutoRedirect(true);
        rf->setAllowCache(false);
        rf->setUseResume(false);
        // Aborting an earlier transfer reports failure 1 now, while no
        // attempt is open, so it cannot end this one.
        rf->Disconnect();
        rf->setUseHttpAuthorization(true);
        rf->setUseResume(true);
        rf->setPacketSize(longReply ? 2048 : 1024);
        // A list is taken up to one byte past its cap, which tells that it
        // was cut; a longer answer fails as too large.
        rf->setMemoryLimit(longReply ? cap + 1 : cap);
        rf->setMaxDownload(longReply ? cap + 1 : -1);

        m_replyText.clear();
        m_lastReplyCut = false;
        m_attemptFailed = false;
        m_lastFailure = -1;
        m_attemptOpen = true;
        m_silence->start(m_silentAttemptMs);
        rf->FetchURLString(m_baseUrl + bytes);
        co_await Outcome{this};
        if (!self)
            co_return QByteArray();
        m_silence->stop();
        if (m_endRequested) {
            m_endRequested = false;
            co_return QByteArray();
        }

        if (!m_attemptFailed && !m_replyText.isEmpty() && m_replyText != "error") {
            QByteArray result;
            result.swap(m_replyText);
            m_grace->stop();
            if (attempt > 0)
                emit recovered(attempt + 1);
            setAnswering(true);
            co_return result;
        }
        if (m_attemptFailed && m_showCommErrors && m_failureQuestion) {
            const bool quit = co_await m_failureQuestion(commFailureTitle(), commFailureText(m_lastFailure));
            if (!self)
                co_return QByteArray();
            if (quit) {
                emit quitChosen();
                co_return QByteArray();
            }
            if (m_endRequested) {
                m_endRequested = false;
                co_return QByteArray();
            }
        }
    }
}

void CommandChannel::onDisconnected(int)
{
    if (!m_attemptOpen)
        return;
    if (m_remoteFile->DownloadType() == 1) {
        m_replyText = m_remoteFile->takeBuffer();
        // A list that reached its limit keeps the whole items within its cap
        // (the footer's "<BR>" is gone with the cut, the items' own remain).
        const qint64 limit = m_remoteFile->MaxDownload();
        if (limit > 0 && m_replyText.size() >= limit) {
            const qsizetype last = m_replyText.lastIndexOf("<BR>", limit - 1 - 4);
            // Nothing whole within the cap leaves no answer: a failed attempt.
            m_replyText.truncate(last < 0 ? 0 : last + 4);
            m_lastReplyCut = !m_replyText.isEmpty();
        }
    }
    finishAttempt();
}

void CommandChannel::onDownloadFailed(int failureCode, int)
{
    if (!m_attemptOpen)
        return;
    m_lastFailure = failureCode;
    m_attemptFailed = true;
    m_replyText = "error";
    finishAttempt();
}

void CommandChannel::finishAttempt()
{
    m_attemptOpen = false;
    m_silence->stop();
    wake();
}

void CommandChannel::wake()
{
    if (m_outcomeWaiter) {
        auto h = m_outcomeWaiter;
        m_outcomeWaiter = {};
        resumeLater(h);
    }
}

void CommandChannel::attemptSilent()
{
    if (!m_attemptOpen)
        return;
    // Closed like an abort; the report of it ends this attempt as a failure,
    // and the request is repeated through the usual back-off.
    m_remoteFile->Disconnect();
    if (m_attemptOpen)
        onDownloadFailed(DataConnection::FailAborted, m_remoteFile->ID());
}

void CommandChannel::endRequest(RequestId id)
{
    if (id == 0)
        return;
    if (!m_busy || id != m_current) {
        const auto waiting
            = std::find_if(m_waiting.begin(), m_waiting.end(), [id](const Waiting &w) { return w.id == id; });
        if (waiting == m_waiting.end())
            return; // over already, or never made
        *waiting->ended = true;
        const auto h = waiting->handle;
        m_waiting.erase(waiting);
        resumeLater(h);
        return;
    }
    m_endRequested = true;
    m_silence->stop();
    m_retryPause->stop();
    if (m_attemptOpen) {
        // The abort's own report must not count as this attempt's outcome.
        m_attemptOpen = false;
        m_remoteFile->Disconnect();
    }
    wake();
}

} // namespace keystrel
