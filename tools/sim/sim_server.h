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
#include <memory>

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
    // The whole reply to a command: its answer page, or a song's picture.
    std::string replyTo(const std::string &command);
    void sendAndClose(QTcpSocket *socket, const std::string &bytes);
    void sendSplit(QTcpSocket *socket, const std::string &bytes, int pauseMs);

    std::string m_name;
    std::unique_ptr<CommandHandler> m_handler;
    FaultList m_faults;
    RequestLog *m_log;
    QTcpServer m_server;
};

} // namespace keystrel::sim
