// The extensions question, read so that no answer is an answer of none.
#include "servers/feature_question.h"

#include "serverlink/download_client.h"
#include "serverlink/transport.h"

#include <QPointer>

namespace keystrel::servers {

QCoro::Task<protocol::Features> askFeatures(Transport *transport, quint64 *requestId)
{
    if (!transport)
        co_return protocol::Features {};
    QPointer<Transport> guard(transport);
    Transport::RequestId id = 0;
    // An answer of "error", a refusal, or silence past the transport's limit
    // is the server's word: no extensions. (It has just answered the list,
    // so silence on this one question is its way of not knowing it.) A
    // server that cannot be reached is asked again, as for every command.
    // The frame's id stays where it is while the request waits.
    const QMetaObject::Connection onFailure
        = QObject::connect(transport, &Transport::attemptFailed, transport, [transport, &id](int code, int) {
              // Its own attempts only: another request's failure is no answer.
              if ((code == -1 || code == DataConnection::FailReplyCode || code == DataConnection::FailAborted)
                  && id != 0 && transport->currentRequest() == id)
                  transport->endRequest(id);
          });
    const QByteArray command = QByteArray::fromRawData(
        protocol::kFeaturesCommand.data(), static_cast<qsizetype>(protocol::kFeaturesCommand.size()));
    QCoro::Task<QByteArray> asking = transport->request(command, ReplyCap {}, &id);
    if (requestId)
        *requestId = id;
    const QByteArray answer = co_await std::move(asking);
    QObject::disconnect(onFailure);
    if (!guard)
        co_return protocol::Features {};
    co_return protocol::parseFeatures(
        std::string_view(answer.constData(), static_cast<std::size_t>(answer.size())));
}

} // namespace keystrel::servers
