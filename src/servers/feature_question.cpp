// The extensions question, read so that no answer is an answer of none.
#include "servers/feature_question.h"

#include "serverlink/download_client.h"

#include <QPointer>

namespace keystrel::servers {

QCoro::Task<QByteArray> askOnce(serverlink::Transport *transport, QByteArray command, serverlink::ReplyCap cap,
                                bool silenceEnds, serverlink::Transport::RequestId *requestId)
{
    if (!transport)
        co_return QByteArray();
    QPointer<serverlink::Transport> guard(transport);
    serverlink::Transport::RequestId id = 0;
    // The frame's id stays where it is while the request waits.
    const QMetaObject::Connection onFailure = QObject::connect(
        transport, &serverlink::Transport::attemptFailed, transport, [transport, &id, silenceEnds](int code, int) {
            const bool refused = code == -1 || code == serverlink::DataConnection::FailReplyCode;
            // Its own attempts only: another request's failure is no answer.
            if ((refused || (silenceEnds && code == serverlink::DataConnection::FailAborted)) && id != 0 &&
                transport->currentRequest() == id)
                transport->endRequest(id);
        });
    QCoro::Task<QByteArray> asking = transport->request(std::move(command), cap, &id);
    if (requestId)
        *requestId = id;
    QByteArray answer = co_await std::move(asking);
    if (guard)
        QObject::disconnect(onFailure);
    co_return answer;
}

QCoro::Task<protocol::Features> askFeatures(serverlink::Transport *transport,
                                            serverlink::Transport::RequestId *requestId)
{
    // An answer of "error", a refusal, or silence past the transport's limit
    // is the server's word: no extensions. (It has just answered the list,
    // so silence on this one question is its way of not knowing it.)
    const QByteArray command = QByteArray::fromRawData(protocol::kFeaturesCommand.data(),
                                                       static_cast<qsizetype>(protocol::kFeaturesCommand.size()));
    QCoro::Task<QByteArray> asking = askOnce(transport, command, serverlink::ReplyCap{}, /*silenceEnds=*/true,
                                             requestId);
    const QByteArray answer = co_await std::move(asking);
    co_return protocol::parseFeatures(std::string_view(answer.constData(), static_cast<std::size_t>(answer.size())));
}

} // namespace keystrel::servers
