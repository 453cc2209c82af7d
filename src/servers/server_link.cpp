// The transport, health, open requests and extensions every link shares.
#include "servers/server_link.h"

#include "servers/feature_question.h"

namespace keystrel::servers {

ServerLink::ServerLink(serverlink::Transport *transport, QObject *parent) : QObject(parent), m_transport(transport)
{
    if (transport)
        transport->setParent(this);
}

void ServerLink::bindUrl(const QByteArray &url)
{
    if (m_transport)
        m_transport->setBaseUrl(url);
}

QByteArray ServerLink::baseUrl() const
{
    return m_transport ? m_transport->baseUrl() : QByteArray();
}

bool ServerLink::answering() const
{
    return !m_transport || m_transport->answering();
}

bool ServerLink::busy() const
{
    return m_transport && m_transport->busy();
}

void ServerLink::endRequest(RequestId id)
{
    if (m_transport)
        m_transport->endRequest(id);
}

void ServerLink::endCurrentRequest()
{
    if (m_transport)
        m_transport->endRequest(m_transport->currentRequest());
}

void ServerLink::endRequests()
{
    ++m_endings;
    m_open.endAll(m_transport.data());
}

QCoro::Task<QByteArray> ServerLink::ask(QByteArray command, serverlink::ReplyCap cap, RequestId *id, bool *cut)
{
    QPointer<ServerLink> self(this);
    QPointer<serverlink::Transport> transport = m_transport;
    if (!transport)
        co_return QByteArray();
    // Named first (see ARCHITECTURE.md, coroutines); after the suspension
    // the link is reached only through its guard, as it may be gone.
    RequestId own = 0;
    QCoro::Task<QByteArray> asking = transport->request(std::move(command), cap, &own);
    if (id)
        *id = own;
    m_open.add(own);
    QByteArray answer = co_await std::move(asking);
    if (cut)
        *cut = transport && transport->lastReplyCut();
    if (self)
        self->m_open.remove(own);
    co_return std::move(answer);
}

QCoro::Task<QByteArray> ServerLink::askOnce(QByteArray command, serverlink::ReplyCap cap)
{
    QPointer<ServerLink> self(this);
    RequestId id = 0;
    QCoro::Task<QByteArray> asking = servers::askOnce(m_transport.data(), std::move(command), cap,
                                                      /*silenceEnds=*/false, &id);
    m_open.add(id);
    QByteArray answer = co_await std::move(asking);
    if (self)
        self->m_open.remove(id);
    co_return std::move(answer);
}

QCoro::Task<protocol::Features> ServerLink::features()
{
    QPointer<ServerLink> self(this);
    const QByteArray binding = baseUrl();
    if (m_features && m_featuresOf == binding)
        co_return *m_features;
    const int endings = m_endings;
    RequestId id = 0;
    QCoro::Task<protocol::Features> asking = askFeatures(m_transport.data(), &id);
    m_open.add(id);
    const protocol::Features features = co_await std::move(asking);
    if (self)
        self->m_open.remove(id);
    // An answer about a server the link has left since is not kept; nor
    // the empty one of a question ended meanwhile, which is not the server's.
    if (self && self->baseUrl() == binding && self->m_endings == endings) {
        self->m_featuresOf = binding;
        self->m_features = features;
    }
    co_return features;
}

} // namespace keystrel::servers
