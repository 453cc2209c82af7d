// What a server link needs of the wire: a command sent and its answer
// awaited, a request ended, and whether the server answers. The command
// channel is the real one; tests give links a scripted one instead.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>

#include <qcoro/qcorotask.h>

namespace keystrel::serverlink {

// How much of a reply a request takes, and in what pieces, chosen by the
// caller for what it asks.
struct ReplyCap
{
    // The most the reply may hold, its page included.
    qint64 bytes = 64 * 1024;
    // Past the cap, keep the whole "<BR>" items within it (a list), rather
    // than the bytes that fit (any other answer); either way the answer
    // counts as cut.
    bool list = false;
    // The pieces the body is handed out in while it arrives: larger for the
    // long lists, so that a playlist of a million songs makes fewer events.
    int packetBytes = 1024;
    bool operator==(const ReplyCap &) const = default;
};

class Transport : public QObject
{
    Q_OBJECT

public:
    // Names one request from its making to its end; 0 names none. Never
    // reused within a transport.
    using RequestId = quint64;

    using QObject::QObject;
    ~Transport() override = default;

    // The answer without the reply page around it; empty when the request
    // was ended, gave up, or the transport went while it waited. The
    // request's identity is written to *id before the first suspension, for
    // endRequest. Requests run one at a time in the order they were made.
    virtual QCoro::Task<QByteArray> request(QByteArray command, ReplyCap cap, RequestId *id = nullptr) = 0;
    // Ends that request, running or still in line, with an empty answer; one
    // that has ended already is left alone.
    virtual void endRequest(RequestId id) = 0;
    // The request that holds the transport; 0 while idle.
    virtual RequestId currentRequest() const = 0;
    bool busy() const { return currentRequest() != 0; }
    // Whether the answer the last request returned was cut at its cap; read
    // it as the request returns.
    virtual bool lastReplyCut() const = 0;

    // A file beside the commands (a song's picture), on a transfer of its
    // own so that it neither waits behind them nor holds them up: the body
    // of a 200 reply to a GET of baseUrl() + target, taken whole. Empty for
    // any other reply, a failure, more than maxBytes, or a transfer silent
    // past its limit. A new fetch ends the one before, which returns empty.
    virtual QCoro::Task<QByteArray> fetchFile(QByteArray target, qint64 maxBytes) = 0;
    // Showing a question after a failed attempt (the debug mode's); a
    // transport that cannot ask ignores it.
    virtual void setShowCommErrors(bool) {}

    // The server's address, "http://host:port/"; another address starts
    // with the server counted as answering.
    virtual QByteArray baseUrl() const = 0;
    virtual void setBaseUrl(const QByteArray &url) = 0;

    // Health: not answering once a request has waited past a grace, until
    // the next answer. Requests go on as before; this only tells.
    virtual bool answering() const = 0;
    // When the unanswered request started; invalid while answering.
    virtual QDateTime notAnsweringSince() const = 0;

signals:
    void answeringChanged(bool answering);
    // An attempt failed: the download client's failure code (-1 for an empty
    // or "error" answer) and the attempt's number from 1.
    void attemptFailed(int failureCode, int attempt);
    // A request was answered after failed attempts.
    void recovered(int attempts);
    // The user chose to quit at a failure question.
    void quitChosen();
};

} // namespace keystrel::serverlink
