// What every server link is: the one owner of its server's transport, its
// binding to an address, its health, the requests it has open (ended
// together when the view it serves goes), and the extensions question,
// asked once per binding. The house and music links add their typed calls.
#pragma once

#include "protocol/extensions.h"
#include "serverlink/transport.h"
#include "servers/open_requests.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

namespace keystrel::servers {

class ServerLink : public QObject
{
    Q_OBJECT

public:
    using RequestId = serverlink::Transport::RequestId;

    serverlink::Transport *transport() const { return m_transport; }

    // Another address starts with the server counted as answering; the same
    // one keeps the binding (and the extensions it has).
    void bindUrl(const QByteArray &url);
    QByteArray baseUrl() const;
    bool answering() const;
    bool busy() const;
    void endRequest(RequestId id);
    void endCurrentRequest();
    // Ends every request the link has made that has not ended, running or in
    // line, with an empty answer (a view that goes leaves none behind).
    void endRequests();

    // The extensions of the bound server, asked once per binding: later
    // calls are answered from the first answer.
    QCoro::Task<protocol::Features> features();

protected:
    // The link takes the transport over.
    ServerLink(serverlink::Transport *transport, QObject *parent);

    // Every question goes through here: the answer as it came, and in *cut
    // whether it was cut at its cap. The request's identity is written to
    // *id before the first suspension.
    QCoro::Task<QByteArray> ask(QByteArray command, serverlink::ReplyCap cap, RequestId *id = nullptr,
                                bool *cut = nullptr);
    // A question whose refusal is the server's word (see askOnce): empty
    // when refused.
    QCoro::Task<QByteArray> askOnce(QByteArray command, serverlink::ReplyCap cap);

private:
    QPointer<serverlink::Transport> m_transport;
    OpenRequests m_open;
    int m_endings = 0; // endRequests calls so far
    // The binding the extensions were asked of, and their answer.
    QByteArray m_featuresOf;
    std::optional<protocol::Features> m_features;
};

} // namespace keystrel::servers
