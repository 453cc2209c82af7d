// DataConnection: the socket side of a transfer, driven by the notification
// sink: connecting, the request, the SOCKS exchange, reading and closing.
// What the reply's bytes mean is TransferMachine's; this file carries out
// what it finds. URL and header reading, the memory buffer and the SOCKS
// messages live in their own files.
#include "serverlink/download_client.h"

#include "common/atomic_file.h"
#include "serverlink/http_url.h"

#include <QPointer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <random>
#include <sys/file.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keystrel::serverlink {

namespace {

using http::hasLineBreak;
using http::parseHttpUrl;

// A fresh file in the temporary folder, created exclusively so that it can
// never be someone else's file. Returns the open descriptor or -1.
int createTempFile(QByteArray &name)
{
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec)
        return -1;
    static thread_local std::mt19937 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string base;
        for (int i = 0; i < 8; ++i) {
            const int kind = std::uniform_int_distribution<int>(0, 2)(rng);
            if (kind == 0) {
                base += static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(rng));
            } else {
                char c = static_cast<char>('A' + std::uniform_int_distribution<int>(0, 25)(rng));
                if (std::uniform_int_distribution<int>(0, 1)(rng) == 0)
                    c = static_cast<char>(c - 'A' + 'a');
                base += c;
            }
        }
        const std::string path = (dir / (base + ".tmp")).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            name = QByteArray::fromStdString(path);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

} // namespace

// Handlers may start a new fetch, call Disconnect or destroy the instance
// from inside any event; work continues only while it is still this transfer.
struct DataConnection::Transfer
{
    explicit Transfer(DataConnection *c) : self(c), serial(c->m_serial), socket(c->m_socket) {}
    bool ok() const { return self && self->m_serial == serial && self->m_socket == socket; }
    QPointer<DataConnection> self;
    std::uint64_t serial;
    int socket;
};

DataConnection::DataConnection(QObject *parent) : QObject(parent)
{
    m_registered = RegisterConnection(this);
}

DataConnection::~DataConnection()
{
    closeSocket();
    closeTargetFile();
    UnregisterConnection(this);
}

void DataConnection::setPacketSize(int v)
{
    if (v > 0)
        m_machine.settings().packetSize = v;
}

DataConnection::Count DataConnection::ReceivedBytes() const
{
    return m_machine.shownBytes();
}

DataConnection::Count DataConnection::RealReceivedBytes() const
{
    return UseResume() ? ReceivedBytes() - ResumeFrom() : ReceivedBytes();
}

bool DataConnection::emitFailed(int code)
{
    QPointer<DataConnection> self(this);
    Q_EMIT DownloadFailed(code, m_id);
    return !self.isNull();
}

void DataConnection::FetchURLString(const QByteArray &url)
{
    // A line break in the target would add header lines of its own.
    if (hasLineBreak(url)) {
        emitFailed(FailBadUrl);
        return;
    }
    const auto parsed = parseHttpUrl(url);
    if (!parsed) {
        emitFailed(FailBadUrl);
        return;
    }
    m_url = url;
    m_hostName = parsed->host;
    m_port = parsed->port;
    FetchURL();
}

void DataConnection::FetchURL()
{
    // A redirect that cannot be followed ends the transfer it came from, so
    // nothing of the old reply is reported after this failure.
    auto refuse = [this](int code) {
        if (m_redirecting) {
            endWithFailure(code);
        } else {
            emitFailed(code);
        }
    };
    if (!m_registered) {
        // Without a sink no report could ever reach this instance.
        m_registered = RegisterConnection(this);
        if (!m_registered) {
            refuse(FailNoSink);
            return;
        }
    }
    if (hasLineBreak(m_url) || hasLineBreak(m_hostName) || m_port <= 0 || m_port > 65535) {
        refuse(FailBadUrl);
        return;
    }
    if (!m_redirecting) {
        m_authHost = m_hostName;
        m_authPort = m_port;
    }

    ++m_serial;
    m_machine.start(m_redirecting);
    m_proxyNegotiated = false;
    m_socks.reset();
    m_pendingSend.clear();
    m_requestSent = false;
    ClearBuffer();

    if (ResumeFrom() == 0)
        setUseResume(false);

    if (m_downloadType == 0 && !m_redirecting) {
        closeTargetFile();
        if (!openTargetFile()) {
            returnToIdle();
            emitFailed(FailFile);
            return;
        }
    }

    closeSocket();
    m_isConnected = false;

    const bool viaProxy = m_proxyType != 0;
    if (viaProxy && (m_proxyPort <= 0 || m_proxyPort > 65535)) {
        failAtConnect();
        return;
    }
    std::vector<std::string> names{(viaProxy ? m_proxyHostname : m_hostName).toStdString()};
    const bool socks = m_proxyType == 2 || m_proxyType == 3;
    if (socks && !m_proxyUseRemoteDNS)
        names.push_back(m_hostName.toStdString());

    m_phase = Phase::Resolving;
    std::vector<ResolvedAddress> dotted;
    for (const auto &n : names)
        dotted.push_back(parseDottedIPv4(n));
    if (std::all_of(dotted.begin(), dotted.end(), [](const ResolvedAddress &a) { return a.has_value(); })) {
        startConnect(dotted);
        return;
    }
    const std::uint64_t serial = m_serial;
    lookupHosts(this, std::move(names), [this, serial](std::vector<ResolvedAddress> addresses) {
        if (m_serial == serial && m_phase == Phase::Resolving)
            startConnect(addresses);
    });
}

void DataConnection::startConnect(const std::vector<ResolvedAddress> &addresses)
{
    if (addresses.empty() || !addresses[0]) {
        failAtConnect();
        return;
    }
    m_destinationAddress = addresses.size() > 1 && addresses[1] ? *addresses[1] : 0xFFFFFFFFu;
    if (m_proxyType == 2 || m_proxyType == 3) {
        proxy::SocksNegotiation::Setup setup;
        setup.socks5 = m_proxyType == 3;
        setup.remoteDns = m_proxyUseRemoteDNS;
        setup.authentication = m_proxyAuthentication;
        setup.user = m_proxyUsername.toStdString();
        setup.password = m_proxyPassword.toStdString();
        setup.host = m_hostName.toStdString();
        setup.port = m_port;
        setup.address = m_destinationAddress;
        m_socks.emplace(std::move(setup));
    }

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failAtConnect();
        return;
    }
    // Abortive close: closing discards unsent data at once.
    linger lg{1, 0};
    linger back{};
    socklen_t len = sizeof back;
    if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0
        || ::getsockopt(fd, SOL_SOCKET, SO_LINGER, &back, &len) != 0 || back.l_onoff == 0) {
        ::close(fd);
        failAtConnect();
        return;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(m_proxyType != 0 ? m_proxyPort : m_port));
    sa.sin_addr.s_addr = htonl(*addresses[0]);

    m_socket = fd;
    m_phase = Phase::Connecting;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) {
        connectFinished(0);
    } else if (errno == EINPROGRESS || errno == EINTR) {
        // A server on this machine has mostly accepted by now: then the
        // request goes out at once rather than after the event loop's next
        // turn, which may first paint a whole window.
        pollfd done{fd, POLLOUT, 0};
        if (::poll(&done, 1, 0) == 1 && (done.revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            int soError = 0;
            socklen_t errorLength = sizeof soError;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &errorLength) != 0)
                soError = errno;
            // Reading the error takes it: a refusal is reported here too.
            connectFinished(soError);
            return;
        }
        watchConnect(fd);
    } else {
        connectFinished(errno);
    }
}

void DataConnection::connectFinished(int error)
{
    if (error != 0) {
        closeSocket();
        failAtConnect();
        return;
    }
    subscribeSocket(m_socket);
    m_isConnected = true;
    m_phase = Phase::Open;
    const Transfer t(this);
    if (!m_redirecting)
        Q_EMIT Connected(m_id);
    // The request (or the proxy's greeting) goes out now, not at the next
    // "writable" report: a window that paints in between would hold it back
    // for the whole paint. What the socket cannot take now waits for that
    // report as before.
    if (t.ok())
        handleWritable();
}

void DataConnection::failAtConnect()
{
    returnToIdle();
    emitFailed(m_proxyType != 0 ? FailProxy : FailConnectHost);
}

void DataConnection::returnToIdle()
{
    closeSocket();
    closeTargetFile();
    m_isConnected = false;
    m_redirecting = false;
    m_phase = Phase::Idle;
}

void DataConnection::ProcessMessage(int word)
{
    const int event = word & 0xFFFF;
    const int error = (word >> 16) & 0xFFFF;
    if (m_phase == Phase::Connecting) {
        if (event == NotifyWritable || event == NotifyClosed) {
            int soError = 0;
            socklen_t len = sizeof soError;
            if (::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
                soError = errno;
            connectFinished(soError != 0 ? soError : error);
        }
        return;
    }
    switch (event) {
    case NotifyReadable:
        handleReadable();
        break;
    case NotifyWritable:
        handleWritable();
        break;
    case NotifyClosed:
        handleClose(error);
        break;
    default:
        break;
    }
}

QByteArray DataConnection::buildRequest() const
{
    QByteArray r;
    r += "GET " + m_url + " HTTP/1.0\r\n";
    r += "Accept: */*\r\n";
    r += "User-Agent: Quorrel Download Class\r\n";
    r += "Host: " + m_hostName + "\r\n";
    if (UseResume())
        r += "Range: bytes=" + QByteArray::number(ResumeFrom()) + "-\r\n";
    if (m_proxyType == 1)
        r += "Proxy-Connection: Keep-Alive\r\n";
    if (!m_allowCache) {
        r += "Pragma: no-cache\r\n";
        r += "Cache-Control: no-cache\r\n";
    }
    const bool authServer = m_hostName == m_authHost && m_port == m_authPort;
    if (m_useHttpAuthorization && authServer && (!m_httpUser.isEmpty() || !m_httpPass.isEmpty()))
        r += "Authorization: Basic " + ToBase64(m_httpUser + ":" + m_httpPass) + "\r\n";
    r += "\r\n";
    return r;
}

void DataConnection::handleWritable()
{
    if (!m_isConnected)
        return;
    if (!m_pendingSend.isEmpty()) {
        sendPending();
        return;
    }
    if (negotiating()) {
        sendSocksMessage();
        return;
    }
    // The request goes out once per transfer; a later *writable* only
    // finishes a request the socket could not take whole.
    if (m_requestSent)
        return;
    m_requestSent = true;
    m_pendingSend = buildRequest();
    m_pendingIsRequest = true;
    sendPending();
}

void DataConnection::sendPending()
{
    ssize_t n = ::send(m_socket, m_pendingSend.constData(), static_cast<std::size_t>(m_pendingSend.size()),
                       MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        n = 0;
    if (n < 0) {
        const bool request = m_pendingIsRequest;
        m_pendingSend.clear();
        endWithFailure(request ? FailSend : FailProxy);
        return;
    }
    m_pendingSend.remove(0, static_cast<int>(n));
    if (!m_pendingSend.isEmpty()) {
        armWritable(m_socket);
        return;
    }
    if (m_pendingIsRequest)
        Q_EMIT QuerySent(m_id);
}

bool DataConnection::negotiating() const
{
    return (m_proxyType == 2 || m_proxyType == 3) && !m_proxyNegotiated && m_socks;
}

void DataConnection::sendSocksMessage()
{
    if (m_socks->state() != proxy::SocksNegotiation::State::Send)
        return;
    const std::optional<std::string> message = m_socks->message();
    if (!message) {
        // A field the protocol cannot carry: refuse rather than send it cut.
        endWithFailure(FailProxy);
        return;
    }
    m_pendingSend = QByteArray::fromStdString(*message);
    m_pendingIsRequest = false;
    sendPending();
}

void DataConnection::readSocksReply()
{
    using State = proxy::SocksNegotiation::State;
    while (m_socks->state() == State::Receive) {
        // Exactly the reply's own bytes: whatever follows is not ours to take.
        char buf[64];
        const std::size_t ask
            = std::min({ m_socks->wanted(), sizeof buf, static_cast<std::size_t>(PacketSize()) });
        const ssize_t n = ::recv(m_socket, buf, ask, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n <= 0) {
            endWithFailure(FailProxyRefused);
            return;
        }
        m_socks->feed(buf, static_cast<std::size_t>(n));
    }
    m_proxyAuthentication = m_socks->authentication();
    switch (m_socks->state()) {
    case State::Failed:
        endWithFailure(m_socks->failure());
        return;
    case State::Granted:
        m_proxyNegotiated = true;
        break;
    default:
        break;
    }
    handleWritable();
}

void DataConnection::endWithFailure(int code)
{
    returnToIdle();
    emitFailed(code);
}

void DataConnection::handleReadable()
{
    if (!m_isConnected)
        return;
    if (negotiating()) {
        readSocksReply();
        return;
    }
    const Transfer t(this);
    const auto block = static_cast<std::size_t>(std::max(PacketSize(), kReadBlockBytes));
    if (m_readBuffer.size() != block)
        m_readBuffer.assign(block, 0);
    Count taken = 0;
    for (;;) {
        // The rest waits for the next report: the socket stays readable, and
        // the event loop gets its turn in between. The close takes in all
        // that is left (the peer has stopped sending, so that is bounded).
        if (taken >= kReadBudgetPerReport && !m_inClose)
            return;
        // A body kept in memory is read straight into the buffer's spare
        // room when a whole block fits there (no growth can then be due),
        // which saves copying every byte once more.
        const bool headerPending = m_machine.headerPending();
        char *target = m_readBuffer.data();
        if (!headerPending && m_downloadType == 1 && m_store.spareBytes() >= block)
            target = m_store.spareRoom();
        const ssize_t n = ::recv(m_socket, target, block, 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return;
            // A reset after the connect ends the transfer like a close.
            if (!m_inClose)
                handleClose(errno);
            return;
        }
        if (n == 0) {
            // The peer has closed after its last bytes: the transfer ends
            // now, not at the close report one turn of the event loop later
            // (which may first paint a whole window).
            if (!m_inClose)
                handleClose(0);
            return;
        }
        taken += n;
        // While the header is read, the bytes are kept aside: the body's
        // first bytes would otherwise sit in the read buffer, which a read
        // from inside a handler of the header's events may fill again.
        std::string kept;
        const char *bytes = target;
        if (headerPending) {
            kept.assign(target, static_cast<std::size_t>(n));
            bytes = kept.data();
        }
        if (!act(bytes, m_machine.received(bytes, static_cast<std::size_t>(n))) || !t.ok())
            return;
        // A short read has mostly emptied the socket, but the peer's close
        // may already wait behind it: one more read tells.
    }
}

bool DataConnection::act(const char *data, const TransferMachine::Events &events)
{
    using Kind = TransferMachine::Event::Kind;
    const Transfer t(this);
    const auto toFile = [this] { return m_downloadType == 0 && m_targetFile >= 0; };
    for (const TransferMachine::Event &e : events) {
        switch (e.kind) {
        case Kind::HeaderRead:
            m_redirecting = false;
            break;
        case Kind::Restart:
            if (m_downloadType == 1 && m_machine.length() > 0)
                roomForBody(m_machine.length());
            if (toFile()) {
                // Start over: a longer old file must not keep its tail.
                ::lseek(m_targetFile, 0, SEEK_SET);
                [[maybe_unused]] int r = ::ftruncate(m_targetFile, 0);
            }
            break;
        case Kind::Resume:
            if (toFile()) {
                struct stat st
                {
                };
                if (::fstat(m_targetFile, &st) != 0 || st.st_size < e.total) {
                    // The file cannot be continued at ResumeFrom (writing there
                    // would leave a hole of zeros): the transfer ends here.
                    endWithFailure(FailFile);
                    return false;
                }
                ::lseek(m_targetFile, e.total, SEEK_SET);
            }
            break;
        case Kind::Moved:
            Q_EMIT ObjectMoved(QByteArray::fromStdString(e.location), m_id);
            break;
        case Kind::Redirect:
            followRedirect(QByteArray::fromStdString(e.location));
            return false;
        case Kind::Block:
            // A file takes the whole block in one write; the events still
            // come one per PacketSize piece.
            if (toFile() && !detail::writeAll(m_targetFile, std::string_view(data + e.offset, e.length))) {
                // A body that cannot be stored must not end as a complete one.
                endWithFailure(FailFile);
                return false;
            }
            break;
        case Kind::Piece:
            m_machine.handedOut(e);
            if (m_downloadType == 1 && !m_store.append(data + e.offset, static_cast<int>(e.length))) {
                // Past what memory may hold for one reply: refused, not cut.
                endWithFailure(FailTooLarge);
                return false;
            }
            if (m_downloadType == 2) {
                Q_EMIT StreamBytes(static_cast<int>(e.length),
                    QByteArray(data + e.offset, static_cast<int>(e.length)), m_id);
                if (!t.ok())
                    return false;
            }
            Q_EMIT BytesReceived(ReceivedBytes(), m_id);
            break;
        case Kind::LimitReached:
            // While closing, what is left is read and dropped.
            if (m_inClose)
                break;
            // Nothing more is wanted, so there is no point in waiting for the
            // server to send (or close) anything else.
            ::shutdown(m_socket, SHUT_RDWR);
            handleClose(0);
            if (t.self && t.self->m_serial == t.serial) {
                closeSocket();
                m_isConnected = false;
            }
            return false;
        case Kind::Failed:
            if (e.ends) {
                endWithFailure(e.code);
                return false;
            }
            emitFailed(e.code);
            break;
        case Kind::Finished:
            break;
        }
        if (!t.ok())
            return false;
    }
    return true;
}

void DataConnection::followRedirect(const QByteArray &location)
{
    // An absolute location names its own server; a relative one stays with
    // this one (through an HTTP proxy it is made absolute, as a proxy needs
    // the whole URL).
    QByteArray target = location;
    if (const auto parsed = parseHttpUrl(target)) {
        m_hostName = parsed->host;
        m_port = parsed->port;
    } else if (m_proxyType == 1 && target.startsWith('/')) {
        target = "http://" + m_hostName + ":" + QByteArray::number(m_port) + target;
    }
    m_redirecting = true;
    m_url = target;
    FetchURL();
}

void DataConnection::handleClose(int error, bool byUser)
{
    if (m_socket == NoSocket)
        return;
    if (negotiating() && !byUser) {
        // A proxy that hangs up during the negotiation has refused.
        endWithFailure(FailProxyRefused);
        return;
    }
    const Transfer t(this);
    ::shutdown(m_socket, SHUT_WR);
    m_inClose = true;
    handleReadable();
    if (!t.self)
        return;
    m_inClose = false;
    if (!t.ok())
        return;

    returnToIdle();
    const TransferMachine::Event outcome = m_machine.closed(error, byUser);
    if (outcome.kind == TransferMachine::Event::Kind::Finished)
        Q_EMIT Disconnected(m_id);
    else
        emitFailed(outcome.code);
}

void DataConnection::Disconnect()
{
    if (m_phase == Phase::Resolving || m_phase == Phase::Connecting) {
        // Not connected yet, but the owner waits for an outcome all the same.
        ++m_serial;
        returnToIdle();
        emitFailed(FailAborted);
        return;
    }
    if (!m_isConnected)
        return;
    m_redirecting = false;
    ::shutdown(m_socket, SHUT_RDWR);
    const Transfer t(this);
    handleClose(0, true);
    if (!t.self || t.self->m_serial != t.serial)
        return;
    returnToIdle();
}

bool DataConnection::openTargetFile()
{
    if (m_useTempFile) {
        m_targetFile = createTempFile(m_filename);
        return m_targetFile >= 0;
    }
    const QByteArray path = m_filename;
    if (path.isEmpty())
        return false;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Not shared with other openers; only then may it be emptied.
    struct stat st{};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || (regular && !UseResume() && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return false;
    }
    if (UseResume())
        ::lseek(fd, 0, SEEK_END);
    m_targetFile = fd;
    return true;
}

void DataConnection::closeTargetFile()
{
    if (m_targetFile >= 0) {
        ::close(m_targetFile);
        m_targetFile = -1;
    }
}

void DataConnection::closeSocket()
{
    if (m_socket == NoSocket)
        return;
    unsubscribeSocket(m_socket);
    ::close(m_socket);
    m_socket = NoSocket;
    m_pendingSend.clear();
}

int DataConnection::GetBuffer(QByteArray &bytes)
{
    if (m_store.used() == 0)
        return 0;
    m_store.trim();
    bytes = QByteArray(m_store.data(), m_store.used());
    return m_store.used();
}

QByteArray DataConnection::GetBufferAsString() const
{
    if (m_store.used() == 0)
        return {};
    return QByteArray(m_store.data(), m_store.used());
}

void DataConnection::roomForBody(Count announced)
{
    // A large body is read straight into the buffer it is handed over in,
    // so taking it copies nothing: copying megabytes into fresh memory costs
    // more than reading them did. Its pages come as the bytes do, so a
    // length that never arrives costs no memory.
    constexpr Count LendFrom = 256 * 1024;
    const Count bytes = std::min<Count>(announced, m_store.cap());
    if (bytes >= LendFrom && m_store.used() == 0) {
        QByteArray room(static_cast<qsizetype>(bytes), Qt::Uninitialized);
        if (m_store.lend(room.data(), bytes)) {
            m_lentBody = std::move(room);
            return;
        }
    }
    m_store.reserve(bytes);
}

QByteArray DataConnection::takeBuffer()
{
    QByteArray out;
    if (m_store.lent()) {
        // The body is already where it is handed over.
        out = std::move(m_lentBody);
        out.truncate(m_store.used());
    } else if (m_store.used() > 0) {
        out = QByteArray(m_store.used(), Qt::Uninitialized);
        m_store.moveTo(out.data());
    }
    m_store.clear();
    m_lentBody = QByteArray(); // room a body outgrew, if any
    return out;
}

void DataConnection::ClearBuffer()
{
    m_store.clear();
    m_lentBody = QByteArray();
}

QByteArray DataConnection::FailureToString(int failureCode)
{
    switch (failureCode) {
    case 0:
        return "The connection with the proxy or host has been closed, before downloading the entire file.";
    case 1:
        return "The download has been aborted by the user.";
    case 2:
        return "Unable to create a necessary window.";
    case 3:
        return "Unable to send data to the host or proxy";
    case 4:
        return "The server didn't reply with a 200 or 206 reply code.";
    case 5:
        return "Unable to connect to the host.";
    case 6:
        return "Unable to create the file, specified in the Filename property.";
    case 7:
        return "Unable to connect to the proxy or unable to send data to it.";
    case 8:
        return "The connection request has failed or the proxy server has rejected it.";
    case 9:
        return "The selected authentication method was not accepted by the proxy.";
    case 10:
        return "The user/password combination was not accepted by the proxy.";
    case 12:
        return "The reply is larger than the client accepts.";
    default:
        return "Unknown Error!";
    }
}

unsigned char DataConnection::ShiftLeft(unsigned char byte, std::int16_t places)
{
    if (places < 0 || places > 7)
        return 0;
    return static_cast<unsigned char>((byte << places) & 0xFF);
}

unsigned char DataConnection::ShiftRight(unsigned char byte, std::int16_t places)
{
    if (places < 0 || places > 7)
        return 0;
    return static_cast<unsigned char>(byte >> places);
}

QByteArray DataConnection::TripletToQuartet(const QByteArray &bytes, int start)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto at = [&](int i) -> unsigned char {
        return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
    };
    const unsigned char b1 = at(start), b2 = at(start + 1), b3 = at(start + 2);
    QByteArray q(4, '\0');
    q[0] = alphabet[ShiftRight(b1, 2)];
    q[1] = alphabet[ShiftLeft(b1 & 0x03, 4) | ShiftRight(b2, 4)];
    q[2] = alphabet[ShiftLeft(b2 & 0x0F, 2) | ShiftRight(b3, 6)];
    q[3] = alphabet[b3 & 0x3F];
    return q;
}

QByteArray DataConnection::ToBase64(const QByteArray &text)
{
    // Standard Base64 with "=" fill: the same bytes TripletToQuartet gives.
    return text.toBase64();
}

} // namespace keystrel::serverlink
