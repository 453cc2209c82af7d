// DataConnection: the panel's own HTTP/1.0 download client on non-blocking
// sockets, with HTTP and SOCKS proxies. It reports everything through its
// signals (its events); every transfer ends with exactly one Disconnected or
// DownloadFailed, except that failure 4 lets the transfer run on to its close.
#pragma once

#include "serverlink/body_store.h"
#include "serverlink/host_lookup.h"
#include "serverlink/proxy.h"
#include "serverlink/socket_notification.h"
#include "serverlink/transfer_machine.h"

#include <QByteArray>
#include <QObject>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace keystrel::serverlink {

class DataConnection : public QObject, public NotificationTarget
{
    Q_OBJECT

public:
    enum Failure : int {
        FailIncomplete = 0,
        FailAborted = 1,
        FailNoSink = 2,
        FailSend = 3,
        FailReplyCode = 4,
        FailConnectHost = 5,
        FailFile = 6,
        FailProxy = 7,
        FailProxyRefused = 8,
        FailProxyMethod = 9,
        FailProxyAuth = 10,
        FailBadUrl = 11,
        FailTooLarge = 12,
    };

    // Byte counts are 64-bit: a body may be larger than 2 GiB.
    using Count = qint64;

    // A reply header longer than this ends the transfer with FailTooLarge:
    // a header is a few hundred bytes, and an endless one must not grow
    // without bound.
    static constexpr int kMaxHeaderBytes = 64 * 1024;
    // The memory buffer never grows past this; a larger body ends the
    // transfer with FailTooLarge instead (files take bodies of any size).
    static constexpr Count kMaxMemoryBody = Count(1) << 30;
    // Body bytes taken in one readable report before the event loop gets its
    // turn again, so a fast or hostile server cannot starve clicks and timers.
    static constexpr Count kReadBudgetPerReport = 1024 * 1024;
    // Bytes asked of the socket per read, whatever PacketSize is: the body is
    // then handed out in PacketSize pieces, one BytesReceived each, so the
    // events stay as PacketSize makes them while system calls stay few.
    static constexpr int kReadBlockBytes = 256 * 1024;

    explicit DataConnection(QObject *parent = nullptr);
    ~DataConnection() override;

    void FetchURL();
    void FetchURLString(const QByteArray &url);
    int GetBuffer(QByteArray &bytes);
    QByteArray GetBufferAsString() const;
    // The memory buffer's bytes, handed over: the buffer is left empty, and
    // a large body is never held twice (GetBufferAsString keeps its own).
    QByteArray takeBuffer();
    int GetBufferSize() const { return m_store.used(); }
    void ClearBuffer();
    void Disconnect();

    int DownloadType() const { return m_downloadType; }
    void setDownloadType(int v) { m_downloadType = v; }
    QByteArray Filename() const { return m_filename; }
    void setFilename(const QByteArray &v) { m_filename = v; }
    bool UseTempFile() const { return m_useTempFile; }
    void setUseTempFile(bool v) { m_useTempFile = v; }
    int ProxyType() const { return m_proxyType; }
    void setProxyType(int v) { m_proxyType = v; }
    QByteArray ProxyHostname() const { return m_proxyHostname; }
    void setProxyHostname(const QByteArray &v) { m_proxyHostname = v; }
    int ProxyPort() const { return m_proxyPort; }
    void setProxyPort(int v) { m_proxyPort = v; }
    QByteArray HostName() const { return m_hostName; }
    void setHostName(const QByteArray &v) { m_hostName = v; }
    int Port() const { return m_port; }
    void setPort(int v) { m_port = v; }
    QByteArray URL() const { return m_url; }
    void setURL(const QByteArray &v) { m_url = v; }
    QByteArray HttpUser() const { return m_httpUser; }
    void setHttpUser(const QByteArray &v) { m_httpUser = v; }
    QByteArray HttpPass() const { return m_httpPass; }
    void setHttpPass(const QByteArray &v) { m_httpPass = v; }
    bool UseHttpAuthorization() const { return m_useHttpAuthorization; }
    void setUseHttpAuthorization(bool v) { m_useHttpAuthorization = v; }
    int PacketSize() const { return m_machine.settings().packetSize; }
    void setPacketSize(int v);
    int ConnectionType() const { return m_connectionType; }
    void setConnectionType(int v) { m_connectionType = v; }
    int ID() const { return m_id; }
    void setID(int v) { m_id = v; }
    bool AllowCache() const { return m_allowCache; }
    void setAllowCache(bool v) { m_allowCache = v; }
    QByteArray ProxyUsername() const { return m_proxyUsername; }
    void setProxyUsername(const QByteArray &v) { m_proxyUsername = v; }
    QByteArray ProxyPassword() const { return m_proxyPassword; }
    void setProxyPassword(const QByteArray &v) { m_proxyPassword = v; }
    bool ProxyUseRemoteDNS() const { return m_proxyUseRemoteDNS; }
    void setProxyUseRemoteDNS(bool v) { m_proxyUseRemoteDNS = v; }
    int ProxyAuthentication() const { return m_proxyAuthentication; }
    void setProxyAuthentication(int v) { m_proxyAuthentication = v; }
    bool IsConnected() const { return m_isConnected; }
    Count ReceivedBytes() const;
    Count RealReceivedBytes() const;
    Count MaxDownload() const { return m_machine.settings().maxDownload; }
    void setMaxDownload(Count v) { m_machine.settings().maxDownload = v; }
    Count DownloadLength() const { return m_machine.length(); }
    int HTTPReply() const { return m_machine.status(); }
    bool UseResume() const { return m_machine.settings().useResume; }
    void setUseResume(bool v) { m_machine.settings().useResume = v; }
    Count ResumeFrom() const { return m_machine.settings().resumeFrom; }
    void setResumeFrom(Count v) { m_machine.settings().resumeFrom = v < 0 ? 0 : v; }
    bool AutoRedirect() const { return m_machine.settings().autoRedirect; }
    void setAutoRedirect(bool v) { m_machine.settings().autoRedirect = v; }
    int SocketHandle() const override { return m_socket; }

    void ProcessMessage(int word) override;
    static QByteArray FailureToString(int failureCode);
    static QByteArray TripletToQuartet(const QByteArray &bytes, int start);
    static QByteArray ToBase64(const QByteArray &text);
    static unsigned char ShiftLeft(unsigned char byte, std::int16_t places);
    static unsigned char ShiftRight(unsigned char byte, std::int16_t places);

    // The most a body kept in memory may hold before it is refused with
    // FailTooLarge: kMaxMemoryBody unless an owner that knows its replies
    // asks for less (1 byte at the least).
    Count MemoryLimit() const { return m_store.cap(); }
    void setMemoryLimit(Count v) { m_store.setCap(std::clamp<Count>(v, 1, kMaxMemoryBody)); }

    // The reply header of the transfer has not ended (yet): a close reported
    // as Disconnected while it is true came before any reply at all.
    bool headerPending() const { return m_machine.headerPending(); }

    // The valid bytes of the memory buffer without a copy (until it changes).
    const char *bufferData() const { return m_store.data(); }
    // The store's room, for checking its growth.
    int bufferCapacity() const { return m_store.capacity(); }
    // The request as it is sent, for diagnosis (the password is in it only
    // as Base64 inside the Authorization line; callers must not log it).
    QByteArray buildRequest() const;

Q_SIGNALS:
    void Connected(int ID);
    void QuerySent(int ID);
    void BytesReceived(qint64 TotalBytes, int ID);
    void StreamBytes(int DataLength, const QByteArray &Data, int ID);
    void ObjectMoved(const QByteArray &NewLocation, int ID);
    void Disconnected(int ID);
    void DownloadFailed(int FailureCode, int ID);

private:
    enum class Phase { Idle, Resolving, Connecting, Open };

    struct Transfer; // guard against re-entry; see download_client.cpp

    void startConnect(const std::vector<ResolvedAddress> &addresses);
    void connectFinished(int error);
    void failAtConnect();
    void handleWritable();
    void handleReadable();
    // Room for a memory body of the announced length.
    void roomForBody(Count announced);
    // byUser: the owner aborted the transfer (Disconnect).
    void handleClose(int error, bool byUser = false);
    void sendSocksMessage();
    void readSocksReply();
    bool negotiating() const;
    // Closes the socket and the target file and ends the transfer with a failure.
    void endWithFailure(int code);
    // Every way a transfer ends comes back here: no socket, no file, no
    // redirect in progress, Idle.
    void returnToIdle();
    void sendPending();
    // Carries out the events of one step of the machine, in order, on the
    // bytes that step was given: false once this transfer is over (or
    // another one began in a handler), and the rest is not for it.
    bool act(const char *data, const TransferMachine::Events &events);
    void followRedirect(const QByteArray &location);
    bool openTargetFile();
    void closeTargetFile();
    void closeSocket();
    bool emitFailed(int code);

    bool m_registered = false;
    int m_downloadType = 0;
    QByteArray m_filename;
    bool m_useTempFile = true;
    int m_proxyType = 0;
    QByteArray m_proxyHostname = "localhost";
    int m_proxyPort = 80;
    QByteArray m_hostName;
    int m_port = 80;
    QByteArray m_url;
    QByteArray m_httpUser;
    QByteArray m_httpPass;
    bool m_useHttpAuthorization = false;
    int m_connectionType = 0;
    int m_id = 0;
    bool m_allowCache = false;
    QByteArray m_proxyUsername;
    QByteArray m_proxyPassword;
    bool m_proxyUseRemoteDNS = false;
    int m_proxyAuthentication = 0;
    bool m_isConnected = false;
    int m_socket = NoSocket;

    TransferMachine m_machine{kMaxHeaderBytes};
    BodyStore m_store{kMaxMemoryBody};
    // The buffer m_store fills in place while it is lent (see roomForBody).
    QByteArray m_lentBody;
    int m_targetFile = -1;
    bool m_proxyNegotiated = false;
    std::optional<proxy::SocksNegotiation> m_socks;
    bool m_redirecting = false;
    bool m_inClose = false;
    // The server the Basic credentials were given for: a redirect to any
    // other host or port never carries them.
    QByteArray m_authHost;
    int m_authPort = 0;

    Phase m_phase = Phase::Idle;
    std::uint64_t m_serial = 0; // one number per transfer (and per redirect hop)
    std::uint32_t m_destinationAddress = 0xFFFFFFFFu;
    QByteArray m_pendingSend; // the part of a message the socket could not take yet
    bool m_pendingIsRequest = false;
    bool m_requestSent = false;
    std::vector<char> m_readBuffer;
};

} // namespace keystrel::serverlink
