// The network side of the music server: HTTP/1.0, one command request per
// connection, in the request forms the panel sends. Guards the server against
// clients it should not serve: an allow list of address ranges, a bound on the
// size and time of a request, and a bound on open connections.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTcpServer>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace keystrel::musicserver {

struct FrontLimits
{
    qsizetype maxLineBytes = 4 * 1024;     // the request line
    qsizetype maxRequestBytes = 16 * 1024; // request line and headers
    int requestMs = 5000;                  // to send the whole request
    int replyMs = 60000;                   // to take the whole reply
    int maxConnections = 32;
};

class CommandFront : public QObject
{
    Q_OBJECT
public:
    using Subnet = std::pair<QHostAddress, int>;
    // The answer to a command text; throws to make the answer "error".
    using Answer = std::function<std::string(const std::string &command)>;

    CommandFront(std::vector<Subnet> allow, FrontLimits limits, Answer answer, QObject *parent = nullptr);
    ~CommandFront() override;

    bool listen(const QHostAddress &address, quint16 port, QString &error);
    quint16 port() const { return m_server.serverPort(); }

private:
    void accept();
    void receive(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const std::string &requestLine);
    bool allowed(const QHostAddress &peer) const;
    bool evictOldestWaiting();
    void forget(QTcpSocket *socket);

    std::vector<Subnet> m_allow;
    FrontLimits m_limits;
    Answer m_answer;
    bool m_closing = false; // outlives m_server: read while its connections go
    QTcpServer m_server;
    int m_open = 0;
    std::deque<QPointer<QTcpSocket>> m_waiting; // oldest first, request not yet read
};

} // namespace keystrel::musicserver
