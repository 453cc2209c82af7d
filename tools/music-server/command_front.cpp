// HTTP/1.0 front of the music server, on the simulator's request parsing and
// reply pages.
#include "command_front.h"

#include "envelope.h"
#include "request.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace keystrel::musicserver {

namespace {

constexpr std::string_view kServerName = "keystrel-music-server";
const char *kReceived = "received";
const char *kAnswered = "answered";
const char *kCounted = "counted"; // holds one of the bounded places

void sendAndClose(QTcpSocket *socket, const std::string &bytes)
{
    // Handed over as one block, a long file list goes out in a few large
    // writes rather than in the device's small chunks.
    socket->write(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    socket->disconnectFromHost();
}

// Aborts the connection when it is still open after ms (and, with
// unlessAnswered, its request has not been read).
void dropAfter(QObject *context, QTcpSocket *socket, int ms, bool unlessAnswered)
{
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(ms, context, [guard, unlessAnswered] {
        if (guard && !(unlessAnswered && guard->property(kAnswered).toBool()))
            guard->abort();
    });
}

} // namespace

CommandFront::CommandFront(std::vector<Subnet> allow, FrontLimits limits, Answer answer, QObject *parent)
    : QObject(parent)
    , m_allow(std::move(allow))
    , m_limits(limits)
    , m_answer(std::move(answer))
{
    connect(&m_server, &QTcpServer::newConnection, this, &CommandFront::accept);
}

CommandFront::~CommandFront()
{
    // The server's connections go with it and must not call back.
    m_closing = true;
}

bool CommandFront::listen(const QHostAddress &address, quint16 port, QString &error)
{
    m_server.setMaxPendingConnections(m_limits.maxConnections);
    if (!m_server.listen(address, port)) {
        error = m_server.errorString();
        return false;
    }
    return true;
}

bool CommandFront::allowed(const QHostAddress &peer) const
{
    if (m_allow.empty())
        return true;
    // A server listening on "::" sees IPv4 clients as ::ffff:a.b.c.d.
    QHostAddress address = peer;
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    if (isV4)
        address = QHostAddress(v4);
    for (const auto &subnet : m_allow) {
        if (address.isInSubnet(subnet))
            return true;
    }
    return false;
}

void CommandFront::accept()
{
    while (m_server.hasPendingConnections()) {
        if (m_open >= m_limits.maxConnections && !evictOldestWaiting()) {
            // Every place holds a reply on its way: newcomers wait in the
            // system's queue until one is free.
            m_server.pauseAccepting();
            return;
        }
        QTcpSocket *socket = m_server.nextPendingConnection();
        ++m_open;
        socket->setProperty(kCounted, true);
        m_waiting.emplace_back(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { receive(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A client that sends nothing, or trickles its request, gives up its
        // place after a while.
        dropAfter(this, socket, m_limits.requestMs, true);
        if (socket->bytesAvailable() > 0)
            receive(socket);
    }
}

bool CommandFront::evictOldestWaiting()
{
    // Clients that have not sent their whole request yet make room for a
    // newcomer, the longest-waiting first: a crowd of idle connections
    // cannot lock out a panel, which sends its request at once.
    while (!m_waiting.empty()) {
        QPointer<QTcpSocket> oldest = m_waiting.front();
        m_waiting.pop_front();
        if (oldest && !oldest->property(kAnswered).toBool() && oldest->property(kCounted).toBool()) {
            oldest->abort();
            forget(oldest);
            return true;
        }
    }
    return false;
}

void CommandFront::forget(QTcpSocket *socket)
{
    if (m_closing || !socket->property(kCounted).toBool())
        return;
    socket->setProperty(kCounted, false);
    std::erase(m_waiting, QPointer<QTcpSocket>(socket));
    --m_open;
    if (m_open < m_limits.maxConnections) {
        m_server.resumeAccepting();
        if (m_server.hasPendingConnections())
            QTimer::singleShot(0, this, &CommandFront::accept);
    }
}

void CommandFront::receive(QTcpSocket *socket)
{
    if (socket->property(kAnswered).toBool()) {
        socket->readAll(); // nothing after the request is read
        return;
    }
    const QByteArray received = socket->property(kReceived).toByteArray() + socket->readAll();
    const std::string_view view(received.constData(), static_cast<std::size_t>(received.size()));
    const auto lineEnd = view.find('\n');
    const bool lineTooLong = (lineEnd == std::string_view::npos ? view.size() : lineEnd)
        > static_cast<std::size_t>(m_limits.maxLineBytes);
    const auto end = sim::headerEnd(view);
    const std::size_t requestBytes = end == std::string_view::npos ? view.size() : end;
    if (lineTooLong || requestBytes > static_cast<std::size_t>(m_limits.maxRequestBytes)) {
        socket->abort();
        return;
    }
    if (end == std::string_view::npos) {
        socket->setProperty(kReceived, received);
        return;
    }
    socket->setProperty(kAnswered, true);
    socket->setProperty(kReceived, QByteArray());
    std::erase(m_waiting, QPointer<QTcpSocket>(socket));
    std::string requestLine(view.substr(0, lineEnd));
    if (!requestLine.empty() && requestLine.back() == '\r')
        requestLine.pop_back();
    respond(socket, requestLine);
}

void CommandFront::respond(QTcpSocket *socket, const std::string &requestLine)
{
    // A client that does not take its reply does not keep its place for ever.
    dropAfter(this, socket, m_limits.replyMs, false);
    if (!allowed(socket->peerAddress())) {
        sendAndClose(socket, sim::errorReply(403, "Forbidden", kServerName));
        return;
    }
    auto request = sim::parseRequestLine(requestLine);
    if (!request) {
        sendAndClose(socket, sim::errorReply(400, "Bad Request", kServerName));
        return;
    }
    if (request->method != "GET") {
        sendAndClose(socket, sim::errorReply(501, "Not Implemented", kServerName));
        return;
    }
    std::string answer;
    try {
        answer = m_answer(request->command);
    } catch (const std::exception &) {
        answer = "error"; // the panel asks again until it gets an answer
    }
    sendAndClose(socket, sim::okReply(sim::replyPage(answer), kServerName));
}

} // namespace keystrel::musicserver
