// One simulated server on the network: accepts HTTP/1.0 command requests,
// one per connection, logs them, answers them in the reply page, and plays
// the faults armed on it.
#pragma once

#include "command_handler.h"
#include "faults.h"
#include "request_log.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <map>
#include <memory>
#include <optional>

class QTcpSocket;

namespace keystrel::sim {

class SimServer : public QObject
{
    Q_OBJECT
public:
    SimServer(std::string name, std::unique_ptr<CommandHandler> handler, const std::vector<Fault> &faults,
              RequestLog *log, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port, QString &error);
    quint16 port() const { return m_server.serverPort(); }
    const std::string &name() const { return m_name; }

private:
    void accept();
    void receive(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const std::string &requestLine);
    std::string control(const std::string &command);
    void sendAnswer(QTcpSocket *socket, std::string_view answer);
    // The reply page of an answer, with its head, in one buffer.
    static QByteArray replyBytes(std::string_view answer);
    // The whole reply to a command whose answer never changes, made once.
    const QByteArray *standingReply(const std::string &command);
    // The whole reply to a command: its answer page, or a song's picture.
    std::string replyTo(const std::string &command);
    // A song's picture or its 404, when the command asks for one.
    std::optional<std::string> coverReply(const std::string &command);
    void sendAndClose(QTcpSocket *socket, const std::string &bytes);
    void sendSplit(QTcpSocket *socket, const std::string &bytes, int pauseMs);

    std::string m_name;
    std::unique_ptr<CommandHandler> m_handler;
    FaultList m_faults;
    RequestLog *m_log;
    QTcpServer m_server;
    std::map<std::string, QByteArray> m_standingReplies;
};

} // namespace keystrel::sim
