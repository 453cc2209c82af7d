// Network side of a simulated server.
#include "sim_server.h"

#include "protocol/command_request.h"
#include "protocol/command_text.h"
#include "protocol/extensions.h"
#include "protocol/http_reply.h"
#include "protocol/reply_envelope.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

namespace keystrel::sim {

namespace {

using protocol::errorReply;
using protocol::okReply;
using protocol::replyPage;

constexpr std::string_view kServerName = "keystrel-sim";

// Requests are one short line and a few headers: anything this long that has
// not ended is not one. A request that did end is answered however long.
constexpr protocol::RequestLimits kLimits { .maxPendingBytes = 64 * 1024 };

const char *kReceived = "received";  // bytes read so far
const char *kLineSeen = "lineSeen";  // the request line was logged
const char *kAnswered = "answered";  // the request was taken

bool isControl(const std::string &command)
{
    return command.rfind("sim:", 0) == 0;
}

std::string garbageBytes()
{
    static const char bytes[] = "\x16\x03\x01\x02\x00\xff\xfe NOT-HTTP \x80\x81\x82 garbage \x1b[0m\r\n\x00\x01";
    return std::string(bytes, sizeof bytes - 1);
}

} // namespace

SimServer::SimServer(std::string name, std::unique_ptr<CommandHandler> handler, const std::vector<Fault> &faults,
                     RequestLog *log, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_handler(std::move(handler))
    , m_log(log)
{
    for (const auto &f : faults)
        m_faults.arm(f);
    connect(&m_server, &QTcpServer::newConnection, this, &SimServer::accept);
    // Made before the first request, not while it waits.
    for (const std::string &command : m_handler->standingCommands())
        standingReply(command);
}

bool SimServer::listen(const QHostAddress &address, quint16 port, QString &error)
{
    // Benchmarks open a thousand connections in a row.
    m_server.setMaxPendingConnections(128);
    if (!m_server.listen(address, port)) {
        error = m_server.errorString();
        return false;
    }
    return true;
}

void SimServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { receive(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            receive(socket);
    }
}

void SimServer::receive(QTcpSocket *socket)
{
    QByteArray received = socket->property(kReceived).toByteArray() + socket->readAll();
    if (socket->property(kAnswered).toBool())
        return; // a silent or delayed request: later bytes are not a new request
    socket->setProperty(kReceived, received);
    const std::string_view view(received.constData(), static_cast<std::size_t>(received.size()));
    const auto frame = protocol::frameRequest(view, kLimits);
    if (frame.line && !socket->property(kLineSeen).toBool()) {
        socket->setProperty(kLineSeen, true);
        auto request = protocol::parseRequestLine(*frame.line);
        if (m_log && !(request && isControl(request->command)))
            m_log->append(m_name, *frame.line);
    }
    if (frame.progress == protocol::RequestProgress::TooLong) {
        socket->abort();
        return;
    }
    if (frame.progress == protocol::RequestProgress::Incomplete)
        return;
    const std::string requestLine(*frame.line);
    socket->setProperty(kAnswered, true);
    socket->setProperty(kReceived, QByteArray());
    respond(socket, requestLine);
}

std::string SimServer::control(const std::string &command)
{
    const std::string what = command.substr(4);
    if (what == "reset-log") {
        if (m_log)
            m_log->reset();
        return "ok";
    }
    if (what == "fault:clear") {
        m_faults.clear();
        return "ok";
    }
    if (what.rfind("fault:", 0) == 0) {
        auto fault = parseFault(what.substr(6));
        if (!fault)
            return "bad fault";
        m_faults.arm(*fault);
        return "ok";
    }
    if (what.rfind("state:", 0) == 0)
        return m_handler->stateOf(what.substr(6), Clock::now());
    return "none";
}

void SimServer::respond(QTcpSocket *socket, const std::string &requestLine)
{
    auto request = protocol::parseRequestLine(requestLine);
    if (!request) {
        sendAndClose(socket, errorReply(400, "Bad Request", kServerName));
        return;
    }
    if (request->method != "GET") {
        sendAndClose(socket, errorReply(501, "Not Implemented", kServerName));
        return;
    }
    if (isControl(request->command)) {
        sendAnswer(socket, control(request->command));
        return;
    }
    auto fault = m_faults.take(request->command);
    if (!fault) {
        if (auto picture = coverReply(request->command)) {
            sendAndClose(socket, *picture);
        } else if (const QByteArray *reply = standingReply(request->command)) {
            // Shared with the socket's buffer, never copied.
            socket->write(*reply);
            socket->disconnectFromHost();
        } else
            sendAnswer(socket, answerJoined(*m_handler, request->command, Clock::now()));
        return;
    }
    // Faults that give the client no usable reply leave the command undone,
    // so that the client's repetition runs it exactly once.
    switch (fault->kind) {
    case FaultKind::Close:
        socket->disconnectFromHost();
        return;
    case FaultKind::Silent:
        return; // the socket lives until the client closes it
    case FaultKind::Garbage:
        sendAndClose(socket, garbageBytes());
        return;
    case FaultKind::Status500:
        sendAndClose(socket, errorReply(500, "Internal Server Error", kServerName));
        return;
    default:
        break;
    }
    const std::string reply = replyTo(request->command);
    switch (fault->kind) {
    case FaultKind::Delay: {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(std::max(0, fault->ms), this, [this, guard, reply] {
            if (guard && guard->state() == QAbstractSocket::ConnectedState)
                sendAndClose(guard, reply);
        });
        return;
    }
    case FaultKind::Short: {
        // The whole head, half the body it announces.
        const std::size_t head = reply.find("\r\n\r\n") + 4;
        sendAndClose(socket, reply.substr(0, head + (reply.size() - head) / 2));
        return;
    }
    case FaultKind::Split:
        sendSplit(socket, reply, fault->ms);
        return;
    default:
        return;
    }
}

std::optional<std::string> SimServer::coverReply(const std::string &command)
{
    if (!m_handler->servesCovers())
        return std::nullopt;
    const auto song = protocol::coverSong(command);
    if (!song)
        return std::nullopt;
    const std::string *picture = m_handler->coverOf(*song);
    if (!picture)
        return errorReply(404, "Not Found", kServerName);
    return protocol::contentReply(*picture, protocol::pictureType(*picture), kServerName);
}

std::string SimServer::replyTo(const std::string &command)
{
    if (auto picture = coverReply(command))
        return *picture;
    return okReply(replyPage(answerJoined(*m_handler, command, Clock::now())), kServerName);
}

const QByteArray *SimServer::standingReply(const std::string &command)
{
    if (auto kept = m_standingReplies.find(command); kept != m_standingReplies.end())
        return &kept->second;
    const std::string *answer = m_handler->standingAnswer(command);
    if (!answer)
        return nullptr;
    return &m_standingReplies.emplace(command, replyBytes(*answer)).first->second;
}

void SimServer::sendAnswer(QTcpSocket *socket, std::string_view answer)
{
    // In one buffer that the socket shares instead of copying: a list of
    // 100 000 songs is megabytes.
    socket->write(replyBytes(answer));
    socket->disconnectFromHost();
}

QByteArray SimServer::replyBytes(std::string_view answer)
{
    // The reply as okReply(replyPage(answer)) makes it.
    const std::size_t page = protocol::kReplyHeader.size() + answer.size() + protocol::kReplyFooter.size();
    const std::string head = protocol::replyHead(200, "OK", page, kServerName);
    QByteArray reply;
    reply.reserve(static_cast<qsizetype>(head.size() + page));
    for (const std::string_view part :
        { std::string_view(head), protocol::kReplyHeader, answer, protocol::kReplyFooter })
        reply.append(part.data(), static_cast<qsizetype>(part.size()));
    return reply;
}

void SimServer::sendAndClose(QTcpSocket *socket, const std::string &bytes)
{
    socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    socket->disconnectFromHost();
}

void SimServer::sendSplit(QTcpSocket *socket, const std::string &bytes, int pauseMs)
{
    // Cuts inside the status line, inside the headers, inside the blank line
    // that ends them, at the start of the body and inside the body.
    const std::size_t head = bytes.find("\r\n\r\n") + 4;
    std::vector<std::size_t> cuts = {5, head / 2, head - 2, head, head + (bytes.size() - head) / 2};
    cuts.erase(std::remove_if(cuts.begin(), cuts.end(), [&](std::size_t c) { return c == 0 || c >= bytes.size(); }),
               cuts.end());
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    cuts.push_back(bytes.size());

    // Each piece is queued at its own time; a closed socket drops the rest.
    QPointer<QTcpSocket> guard(socket);
    std::size_t from = 0;
    int at = 0;
    for (std::size_t c : cuts) {
        const bool last = c == bytes.size();
        QTimer::singleShot(at, this, [guard, piece = bytes.substr(from, c - from), last] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState)
                return;
            guard->write(piece.data(), static_cast<qint64>(piece.size()));
            guard->flush();
            if (last)
                guard->disconnectFromHost();
        });
        from = c;
        at += std::max(0, pauseMs);
    }
}

} // namespace keystrel::sim
