// The command channel: request queue, attempt loop with back-off, and the
// reply page's removal.
#include "serverlink/command_channel.h"

#include "protocol/reply_envelope.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <utility>

namespace keystrel::serverlink {

const QByteArray CommandChannel::replyHeader
    = QByteArray(protocol::kReplyHeader.data(), static_cast<qsizetype>(protocol::kReplyHeader.size()));
const QByteArray CommandChannel::replyFooter
    = QByteArray(protocol::kReplyFooter.data(), static_cast<qsizetype>(protocol::kReplyFooter.size()));

namespace {

// Resumes a suspended request never from inside a report of the download
// client, and even after the channel is gone (the request then sees its
// QPointer cleared and ends). An answer that came in a socket report is taken
// up as soon as that report has returned: going through the event loop
// would put a paint (on X11, one that waits for the display) between an
// answer and the request that follows it.
void resumeLater(std::coroutine_handle<> h)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !h)
        return;
    const auto resume = [h] { h.resume(); };
    if (!runAfterReport(resume))
        QMetaObject::invokeMethod(app, resume, Qt::QueuedConnection);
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

// A request is in line until the channel passes to it, then runs; it
// attempts while a transfer of its own is open, and pauses between attempts.
// Ending it, or the channel's going, resumes it wherever it waits.
struct CommandChannel::Request
{
    enum class Stage
    {
        InLine,
        Running,
        Attempting,
        Pausing,
    };
    RequestId id = 0;
    Stage stage = Stage::InLine;
    bool ended = false; // endRequest named it: it returns nothing at its next step
    bool attemptFailed = false;
    // Past its cap a list keeps its whole items, any other answer its start.
    bool listReply = false;
    QByteArray replyText;
    // The suspended caller, while no resumption of it is on its way.
    std::coroutine_handle<> waiter;
};

struct CommandChannel::Wait
{
    Request &request;
    Request::Stage stage;
    bool await_ready() const noexcept { return request.ended || request.stage != stage; }
    void await_suspend(std::coroutine_handle<> h) noexcept { request.waiter = h; }
    void await_resume() const noexcept {}
};

CommandChannel::CommandChannel(QObject *parent)
    : Transport(parent), m_remoteFile(new DataConnection(this)), m_silence(new QTimer(this)),
      m_retryPause(new QTimer(this)), m_grace(new QTimer(this))
{
    m_grace->setSingleShot(true);
    connect(m_grace, &QTimer::timeout, this, [this] {
        m_notAnsweringSince = m_requestStart;
        setAnswering(false);
    });
    m_remoteFile->setMemoryLimit(kMaxReplyBytes);
    connect(m_remoteFile, &DataConnection::Disconnected, this, &CommandChannel::onDisconnected);
    connect(m_remoteFile, &DataConnection::DownloadFailed, this, &CommandChannel::onDownloadFailed);
    // Bytes arriving show the server is answering: the silence starts over.
    connect(m_remoteFile, &DataConnection::BytesReceived, this, [this] {
        if (attempting())
            m_silence->start(m_silentAttemptMs);
    });
    m_silence->setSingleShot(true);
    connect(m_silence, &QTimer::timeout, this, &CommandChannel::attemptSilent);
    m_retryPause->setSingleShot(true);
    connect(m_retryPause, &QTimer::timeout, this, &CommandChannel::pauseOver);
    std::string description;
    StartSockets(description);
}

CommandChannel::~CommandChannel()
{
    delete m_remoteFile;
    StopSockets();
    // Requests still waiting are abandoned: each wakes, finds the channel
    // gone and returns nothing.
    for (Request *request : m_line)
        wake(*request);
    m_line.clear();
    if (m_running)
        wake(*m_running);
    m_running = nullptr;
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

CommandChannel::RequestId CommandChannel::currentRequest() const
{
    return m_running ? m_running->id : 0;
}

void CommandChannel::handTo(Request &request)
{
    m_running = &request;
    request.stage = Request::Stage::Running;
}

void CommandChannel::release()
{
    m_running = nullptr;
    if (m_line.empty())
        return;
    // Handed straight to the next request in line: from now on it is the
    // current one, although it resumes only from the event loop.
    Request *next = m_line.front();
    m_line.pop_front();
    handTo(*next);
    wake(*next);
}

QCoro::Task<QByteArray> CommandChannel::runRequest(QByteArray command, RequestId *id, std::optional<ReplyCap> cap)
{
    QPointer<CommandChannel> self(this);
    Request request;
    request.id = ++m_lastRequest;
    if (id)
        *id = request.id;
    if (m_running)
        m_line.push_back(&request);
    else
        handTo(request);
    Wait turn { request, Request::Stage::InLine };
    co_await turn;
    // Ended while in line: it never held the channel and is not sent.
    if (!self || m_running != &request)
        co_return QByteArray();
    const ReplyCap replyCap = cap ? *cap : ReplyCap{};
    QCoro::Task<QByteArray> fetching = FetchReply(std::move(command), replyCap, request);
    QByteArray raw = co_await std::move(fetching);
    if (!self)
        co_return QByteArray();
    release();
    co_return raw;
}

QCoro::Task<QByteArray> CommandChannel::QueryServer(QByteArray command, RequestId *id, std::optional<ReplyCap> cap)
{
    QCoro::Task<QByteArray> running = runRequest(std::move(command), id, cap);
    QByteArray raw = co_await std::move(running);
    co_return stripEnvelope(std::move(raw));
}

QCoro::Task<QByteArray> CommandChannel::request(QByteArray command, ReplyCap cap, RequestId *id)
{
    QCoro::Task<QByteArray> running = runRequest(std::move(command), id, cap);
    QByteArray raw = co_await std::move(running);
    co_return stripEnvelope(std::move(raw));
}

QCoro::Task<QByteArray> CommandChannel::fetchFile(QByteArray target, qint64 maxBytes)
{
    if (!m_files)
        m_files = new FileTransfer(this);
    // The transfer is named first (see ARCHITECTURE.md, coroutines).
    QCoro::Task<QByteArray> fetching = m_files->fetch(m_baseUrl + target, maxBytes, m_silentAttemptMs);
    co_return co_await std::move(fetching);
}

QCoro::Task<> CommandChannel::SendToServer(QByteArray command, RequestId *id, std::optional<ReplyCap> cap)
{
    QCoro::Task<QByteArray> running = runRequest(std::move(command), id, cap);
    co_await std::move(running);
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

QCoro::Task<QByteArray> CommandChannel::FetchReply(QByteArray command, ReplyCap cap, Request &request)
{
    using Stage = Request::Stage;
    QPointer<CommandChannel> self(this);
    const QByteArray bytes = commandBytes(command);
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
        if (attempt > 0)
            emit attemptFailed(m_lastFailure, attempt);
        if (m_maxAttempts > 0 && attempt >= m_maxAttempts)
            co_return QByteArray();
        if (request.ended)
            co_return QByteArray();
        // The back-off, on a timer of the channel's own so that ending the
        // request does not have to wait for it.
        if (const int delay = retryDelayMs(attempt); delay > 0) {
            request.stage = Stage::Pausing;
            m_retryPause->start(delay);
            Wait pause { request, Stage::Pausing };
            co_await pause;
            if (!self || request.ended)
                co_return QByteArray();
        }
        DataConnection *rf = m_remoteFile;
        rf->setDownloadType(1);
        rf->setAutoRedirect(true);
        rf->setAllowCache(false);
        rf->setUseResume(false);
        // Aborting an earlier transfer reports failure 1 now, while no
        // attempt is open, so it cannot end this one.
        request.stage = Stage::Running;
        rf->Disconnect();
        rf->setUseHttpAuthorization(true);
        rf->setUseResume(true);
        rf->setPacketSize(cap.packetBytes);
        // A reply is taken up to one byte past its cap, which tells that it
        // was cut. A cut answer is still an answer: a server that says too
        // much (an information command that returns a whole page) must not
        // hold the channel, and every press behind it, for good.
        rf->setMemoryLimit(cap.bytes + 1);
        rf->setMaxDownload(cap.bytes + 1);
        request.listReply = cap.list;

        request.replyText.clear();
        request.attemptFailed = false;
        m_lastReplyCut = false;
        m_lastFailure = -1;
        request.stage = Stage::Attempting;
        m_silence->start(m_silentAttemptMs);
        rf->FetchURLString(m_baseUrl + bytes);
        Wait outcome { request, Stage::Attempting };
        co_await outcome;
        if (!self)
            co_return QByteArray();
        m_silence->stop();
        if (request.ended)
            co_return QByteArray();

        if (!request.attemptFailed && !request.replyText.isEmpty() && request.replyText != "error") {
            QByteArray result;
            result.swap(request.replyText);
            m_grace->stop();
            if (attempt > 0)
                emit recovered(attempt + 1);
            setAnswering(true);
            co_return result;
        }
        if (request.attemptFailed && m_showCommErrors && m_failureQuestion) {
            // The question is kept in the frame: the channel, and its copy,
            // may go while the box is open.
            FailureQuestion question = m_failureQuestion;
            QCoro::Task<bool> asking = question(commFailureTitle(), commFailureText(m_lastFailure));
            const bool quit = co_await std::move(asking);
            if (!self)
                co_return QByteArray();
            if (quit) {
                emit quitChosen();
                co_return QByteArray();
            }
            if (request.ended)
                co_return QByteArray();
        }
    }
}

bool CommandChannel::attempting() const
{
    return m_running && m_running->stage == Request::Stage::Attempting;
}

void CommandChannel::onDisconnected(int)
{
    if (!attempting())
        return;
    if (m_remoteFile->DownloadType() == 1) {
        QByteArray &reply = m_running->replyText;
        reply = m_remoteFile->takeBuffer();
        // A list that reached its limit keeps the whole items within its cap
        // (the footer's "<BR>" is gone with the cut, the items' own remain);
        // any other answer keeps what fits.
        const qint64 limit = m_remoteFile->MaxDownload();
        if (limit > 0 && reply.size() >= limit) {
            if (m_running->listReply) {
                const qsizetype last = reply.lastIndexOf("<BR>", limit - 1 - 4);
                // Nothing whole within the cap leaves no answer: a failed attempt.
                reply.truncate(last < 0 ? 0 : last + 4);
            } else {
                reply.truncate(limit - 1);
            }
            m_lastReplyCut = !reply.isEmpty();
        }
    }
    finishAttempt();
}

void CommandChannel::onDownloadFailed(int failureCode, int)
{
    if (!attempting())
        return;
    m_lastFailure = failureCode;
    m_running->attemptFailed = true;
    m_running->replyText = "error";
    finishAttempt();
}

void CommandChannel::finishAttempt()
{
    m_running->stage = Request::Stage::Running;
    m_silence->stop();
    wake(*m_running);
}

void CommandChannel::pauseOver()
{
    if (!m_running || m_running->stage != Request::Stage::Pausing)
        return;
    m_running->stage = Request::Stage::Running;
    wake(*m_running);
}

void CommandChannel::wake(Request &request)
{
    if (const std::coroutine_handle<> h = std::exchange(request.waiter, {}))
        resumeLater(h);
}

void CommandChannel::attemptSilent()
{
    if (!attempting())
        return;
    // Closed like an abort; the report of it ends this attempt as a failure,
    // and the request is repeated through the usual back-off.
    m_remoteFile->Disconnect();
    if (attempting())
        onDownloadFailed(DataConnection::FailAborted, m_remoteFile->ID());
}

void CommandChannel::endRequest(RequestId id)
{
    if (id == 0)
        return;
    if (!m_running || m_running->id != id) {
        const auto inLine = std::find_if(m_line.begin(), m_line.end(), [id](const Request *r) { return r->id == id; });
        if (inLine == m_line.end())
            return; // over already, or never made
        Request &request = **inLine;
        m_line.erase(inLine);
        request.ended = true;
        wake(request);
        return;
    }
    Request &request = *m_running;
    request.ended = true;
    m_silence->stop();
    m_retryPause->stop();
    if (request.stage == Request::Stage::Attempting) {
        // The abort's own report must not count as this attempt's outcome.
        request.stage = Request::Stage::Running;
        m_remoteFile->Disconnect();
    }
    wake(request);
}

} // namespace keystrel::serverlink
