// HTTP/1.0 front of the command servers.
#include "command_front.h"

#include "protocol/command_request.h"
#include "protocol/command_text.h"
#include "protocol/extensions.h"
#include "protocol/http_reply.h"
#include "protocol/reply_envelope.h"

#include <QTimer>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>

namespace keystrel::serverfront {

namespace {

// A reply goes to the socket a slice at a time, as the client takes it: the
// socket never holds a copy of a whole long list.
constexpr qsizetype kSlice = 64 * 1024;
// Answers at least this long go into a reply as they are, shared; shorter
// ones are copied together with the page around them.
constexpr qsizetype kSharedItem = 4 * 1024;
constexpr int kListenBacklog = 1024;

QByteArray bytesOf(std::string_view text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

void CommandFront::Listener::incomingConnection(qintptr descriptor)
{
    sockaddr_storage peer {};
    socklen_t length = sizeof peer;
    const int fd = static_cast<int>(descriptor);
    if (admits
        && (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0
            || !admits(QHostAddress(reinterpret_cast<const sockaddr *>(&peer))))) {
        ::close(fd);
        return;
    }
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(fd);
        return;
    }
    addPendingConnection(socket);
}

CommandFront::CommandFront(
    std::string serverName, std::vector<Subnet> allow, FrontLimits limits, Answer answer, QObject *parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
    , m_allow(std::move(allow))
    , m_limits(limits)
    , m_answer(std::move(answer))
{
    if (!m_allow.empty())
        m_server.admits = [this](const QHostAddress &peer) { return allowed(peer); };
    connect(&m_server, &QTcpServer::newConnection, this, &CommandFront::accept);
}

CommandFront::~CommandFront()
{
    // The server's connections go with it and must not call back.
    m_closing = true;
    for (auto &[id, c] : m_connections) {
        if (c.abandoned)
            c.abandoned->store(true);
    }
}

void CommandFront::answerCovers(CoverAnswer answer)
{
    m_cover = std::move(answer);
}

bool CommandFront::listen(const QHostAddress &address, quint16 port, QString &error)
{
    m_server.setMaxPendingConnections(m_limits.maxConnections);
    // Room in the system's queue for a burst of connections while the server
    // is not running: a flood of refused ones, closed as they come, must not
    // fill it and make a panel's connection attempt wait for a second try.
    m_server.setListenBacklogSize(kListenBacklog);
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
        if (std::ssize(m_connections) >= m_limits.maxConnections && !evictOldestWaiting()) {
            // Every place holds a reply on its way: newcomers wait in the
            // system's queue until one is free.
            m_server.pauseAccepting();
            return;
        }
        QTcpSocket *socket = m_server.nextPendingConnection();
        const quint64 id = ++m_nextId;
        m_connections[id].socket = socket;
        m_waiting.push_back(id);
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { receive(id); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, id] { feed(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { drop(id); });
        // A client that sends nothing, or trickles its request, gives up its
        // place after a while.
        QTimer::singleShot(m_limits.requestMs, socket, [this, id] {
            auto it = m_connections.find(id);
            if (it != m_connections.end() && !it->second.requestRead)
                drop(id);
        });
        if (socket->bytesAvailable() > 0)
            receive(id);
    }
}

bool CommandFront::evictOldestWaiting()
{
    // Clients that have not sent their whole request yet make room for a
    // newcomer, the longest-waiting first: a crowd of idle connections
    // cannot lock out a panel, which sends its request at once.
    while (!m_waiting.empty()) {
        const quint64 oldest = m_waiting.front();
        m_waiting.pop_front();
        auto it = m_connections.find(oldest);
        if (it != m_connections.end() && !it->second.requestRead) {
            drop(oldest);
            return true;
        }
    }
    return false;
}

void CommandFront::drop(quint64 id)
{
    if (m_closing)
        return;
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    Connection &c = it->second;
    if (QTcpSocket *socket = std::exchange(c.socket, nullptr)) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_heldBytes -= std::exchange(c.held, 0);
    c.pieces.clear();
    std::erase(m_waiting, id);
    if (c.abandoned) {
        // The place stays taken until the answer is done with: a client
        // that asks and hangs up at once cannot pile up work for the backend.
        c.abandoned->store(true);
        return;
    }
    m_connections.erase(it);
    placeFreed();
}

void CommandFront::placeFreed()
{
    if (std::ssize(m_connections) < m_limits.maxConnections) {
        m_server.resumeAccepting();
        if (m_server.hasPendingConnections())
            QTimer::singleShot(0, this, &CommandFront::accept);
    }
}

void CommandFront::receive(quint64 id)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end() || !it->second.socket)
        return;
    Connection &c = it->second;
    if (c.requestRead) {
        c.socket->readAll(); // nothing after the request is read
        return;
    }
    c.received += c.socket->readAll();
    const std::string_view view(c.received.constData(), static_cast<std::size_t>(c.received.size()));
    const auto frame = protocol::frameRequest(view,
        { .maxLineBytes = static_cast<std::size_t>(m_limits.maxLineBytes),
            .maxRequestBytes = static_cast<std::size_t>(m_limits.maxRequestBytes) });
    if (frame.progress == protocol::RequestProgress::TooLong) {
        drop(id);
        return;
    }
    if (frame.progress == protocol::RequestProgress::Incomplete)
        return;
    c.requestRead = true;
    std::erase(m_waiting, id);
    const std::string requestLine(*frame.line);
    c.received.clear();
    respond(id, requestLine);
}

void CommandFront::respond(quint64 id, const std::string &requestLine)
{
    Connection &c = m_connections.at(id);
    // A client that does not take its reply does not keep its place for ever.
    QTimer::singleShot(m_limits.replyMs, c.socket, [this, id] { drop(id); });
    auto request = protocol::parseRequestLine(requestLine);
    if (!request) {
        send(id, { bytesOf(protocol::errorReply(400, "Bad Request", m_serverName)) });
        return;
    }
    if (request->method != "GET") {
        send(id, { bytesOf(protocol::errorReply(501, "Not Implemented", m_serverName)) });
        return;
    }
    c.abandoned = std::make_shared<std::atomic_bool>(false);
    if (const auto song = m_cover ? protocol::coverSong(request->command) : std::nullopt) {
        m_cover(*song, c.abandoned, [this, id](std::optional<Picture> picture) {
            QMetaObject::invokeMethod(
                this,
                [this, id, picture = std::move(picture)]() mutable { pictured(id, std::move(picture)); },
                Qt::QueuedConnection);
        });
        return;
    }
    m_answer(std::move(request->command), c.abandoned, [this, id](Items items) {
        QMetaObject::invokeMethod(
            this, [this, id, items = std::move(items)]() mutable { answered(id, std::move(items)); },
            Qt::QueuedConnection);
    });
}

bool CommandFront::takeAnswer(quint64 id)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return false;
    Connection &c = it->second;
    c.abandoned.reset();
    if (!c.socket) {
        m_connections.erase(it);
        placeFreed();
        return false;
    }
    return true;
}

void CommandFront::pictured(quint64 id, std::optional<Picture> picture)
{
    if (!takeAnswer(id))
        return;
    if (!picture || !picture->bytes) {
        send(id, { bytesOf(protocol::errorReply(404, "Not Found", m_serverName)) });
        return;
    }
    // The bytes go out from where they are held, kept by the connection.
    const std::string &bytes = *picture->bytes;
    std::deque<QByteArray> pieces;
    pieces.push_back(bytesOf(protocol::replyHead(200, "OK", bytes.size(), m_serverName, picture->type)));
    if (!bytes.empty())
        pieces.push_back(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    m_connections.at(id).picture = std::move(picture->bytes);
    send(id, std::move(pieces));
}

void CommandFront::answered(quint64 id, Items items)
{
    if (!takeAnswer(id))
        return;
    if (items.empty())
        items.push_back(QByteArrayLiteral("error"));
    // The page in pieces: the short parts copied together, long answers
    // taken as they are.
    std::deque<QByteArray> pieces;
    QByteArray part = bytesOf(protocol::kReplyHeader);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            part += bytesOf(protocol::kListSeparator);
        if (items[i].size() < kSharedItem) {
            part += items[i];
            continue;
        }
        pieces.push_back(std::exchange(part, QByteArray()));
        pieces.push_back(std::move(items[i]));
    }
    part += bytesOf(protocol::kReplyFooter);
    pieces.push_back(std::move(part));
    qsizetype bodyBytes = 0;
    for (const auto &p : pieces)
        bodyBytes += p.size();
    pieces.push_front(
        bytesOf(protocol::replyHead(200, "OK", static_cast<std::size_t>(bodyBytes), m_serverName)));
    send(id, std::move(pieces));
}

void CommandFront::send(quint64 id, std::deque<QByteArray> pieces)
{
    Connection &c = m_connections.at(id);
    // What this reply makes the server hold: each shared list once, however
    // often the request asked for it.
    std::unordered_set<const char *> seen;
    qsizetype held = 0;
    for (const auto &p : pieces) {
        if (seen.insert(p.constData()).second)
            held += p.size();
    }
    if (m_heldBytes + held > m_limits.maxHeldBytes) {
        drop(id);
        return;
    }
    m_heldBytes += held;
    c.held = held;
    c.pieces = std::move(pieces);
    c.offset = 0;
    feed(id);
}

void CommandFront::feed(quint64 id)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end() || !it->second.socket)
        return;
    Connection &c = it->second;
    if (c.pieces.empty())
        return;
    while (!c.pieces.empty() && c.socket->bytesToWrite() < kSlice) {
        const QByteArray &piece = c.pieces.front();
        const qsizetype n = std::min(kSlice, piece.size() - c.offset);
        c.socket->write(piece.constData() + c.offset, n);
        c.offset += n;
        if (c.offset == piece.size()) {
            c.pieces.pop_front();
            c.offset = 0;
        }
    }
    if (c.pieces.empty()) {
        // All of it is with the socket, which sends it and closes.
        m_heldBytes -= std::exchange(c.held, 0);
        c.picture.reset();
        c.socket->disconnectFromHost();
    }
}

bool parseListenAddress(const std::string &listen, const std::vector<std::string> &allow,
    QHostAddress &address, std::vector<CommandFront::Subnet> &subnets, std::string &error)
{
    address = QHostAddress(QString::fromStdString(listen));
    if (address.isNull()) {
        error = "not an address: " + listen;
        return false;
    }
    subnets.clear();
    for (const auto &cidr : allow) {
        auto subnet = QHostAddress::parseSubnet(QString::fromStdString(cidr));
        if (subnet.first.isNull()) {
            error = "not an address range: " + cidr;
            return false;
        }
        subnets.push_back(subnet);
    }
    return true;
}

} // namespace keystrel::serverfront
