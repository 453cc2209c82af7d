// CommandChannel: sends one server command as an HTTP/1.0 request through its
// own DataConnection, waits without blocking, repeats a failed request until
// a usable answer arrives, and strips the reply page around the answer.
// Requests of one channel run one at a time, in the order they were made.
#pragma once

#include "serverlink/download_client.h"
#include "serverlink/file_transfer.h"
#include "serverlink/transport.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <optional>

namespace keystrel::serverlink {

class CommandChannel : public Transport
{
    Q_OBJECT

public:
    // Asked after a failed attempt while showCommErrors is on; answers true
    // when the user wants to quit: the request then ends with an empty answer
    // and quitChosen() tells the owner, who ends the program its own way.
    using FailureQuestion = std::function<QCoro::Task<bool>(QString title, QString text)>;
    using RequestId = Transport::RequestId;
    using ReplyCap = keystrel::serverlink::ReplyCap;

    static const QByteArray replyHeader;
    static const QByteArray replyFooter;

    // An attempt that has received nothing for this long is closed and
    // repeated like any failed attempt, so a server that accepts a request
    // and never answers cannot hold the channel for good.
    static constexpr int kSilentAttemptMs = 10000;
    // The largest reply a channel takes, its page included: a request's own
    // cap (the caller's, for what it asks) is at most this.
    static constexpr qint64 kMaxReplyBytes = 160LL * 1024 * 1024;

    explicit CommandChannel(QObject *parent = nullptr);
    ~CommandChannel() override;

    // Commands and answers are the bytes of the settings file and of the
    // server: nothing is decoded or re-encoded on the way (only the view
    // decodes, to show an answer on screen).
    //
    // The answer without the page around it. Empty when the channel went away
    // while the request waited, when maxAttempts ran out, or when the request
    // was ended. The request's identity is written to *id before the call
    // returns, for endRequest; without a cap, an answer of at most 64 KiB.
    QCoro::Task<QByteArray> QueryServer(QByteArray command, RequestId *id = nullptr,
                                        std::optional<ReplyCap> cap = std::nullopt);
    QCoro::Task<> SendToServer(QByteArray command, RequestId *id = nullptr,
                               std::optional<ReplyCap> cap = std::nullopt);
    QCoro::Task<QByteArray> request(QByteArray command, ReplyCap cap, RequestId *id = nullptr) override;

    QByteArray baseUrl() const override { return m_baseUrl; }
    // Another server: its health is not known yet, so it counts as answering.
    void setBaseUrl(const QByteArray &url) override;

    // Health. The server counts as not answering once a request has gone
    // unanswered for kGraceMs (one slow reply shows nothing), from that
    // request's start, until the next answer. Requests are repeated as ever;
    // this only tells.
    static constexpr int kGraceMs = 3000;
    bool answering() const override { return m_answering; }
    // When the unanswered request started; invalid while answering.
    QDateTime notAnsweringSince() const override { return m_notAnsweringSince; }
    // Shortens the grace (tests).
    void setGraceMs(int ms) { m_graceMs = ms; }
    bool showCommErrors() const { return m_showCommErrors; }
    void setShowCommErrors(bool on) override { m_showCommErrors = on; }
    QCoro::Task<QByteArray> fetchFile(QByteArray target, qint64 maxBytes) override;
    void setFailureQuestion(FailureQuestion question) { m_failureQuestion = std::move(question); }
    // 0 (the panel's setting) repeats without limit; tools set a bound.
    void setMaxAttempts(int attempts) { m_maxAttempts = attempts; }
    // Shortens the silence allowed to an attempt (tests).
    void setSilentAttemptMs(int ms) { m_silentAttemptMs = ms; }
    // The request that holds the channel: the running one, or the next in
    // line once it has been handed the channel; 0 while idle.
    RequestId currentRequest() const override;
    // Ends that request now and answers its caller with nothing. A running
    // one has its transfer closed and the next request in line goes; one
    // still waiting in line leaves it without being sent. A request that has
    // ended already is left alone: ending one can never reach another.
    void endRequest(RequestId id) override;
    void endCurrentRequest() { endRequest(currentRequest()); }
    // Code of the failure that ended the last attempt, for diagnosis; -1 when
    // it ended with a reply (an empty one, when the request gave up).
    int lastFailure() const { return m_lastFailure; }
    // Whether the answer the last request returned was a list cut at its
    // cap; read it as the request returns.
    bool lastReplyCut() const override { return m_lastReplyCut; }

    DataConnection *RemoteFile() const { return m_remoteFile; }

    // The question box's texts for a failure code.
    static QString commFailureTitle();
    static QString commFailureText(int failureCode);
    // Removes the reply page around an answer (raw replies of fewer than four
    // bytes are taken unchanged). Works in the reply's own buffer: a reply
    // handed in by std::move is never copied.
    static QByteArray stripEnvelope(QByteArray raw);
    // Delay before the attempt with this number (0-based): the first repeat
    // goes at once, later ones back off up to about a second.
    static int retryDelayMs(int attempt);

private:
    void setAnswering(bool answering);
    // One request from its making to its end, kept in its caller's frame.
    struct Request;
    // Suspends a request until the channel moves it on from a stage.
    struct Wait;
    QCoro::Task<QByteArray> runRequest(QByteArray command, RequestId *id, std::optional<ReplyCap> cap);
    // The channel passes to this request.
    void handTo(Request &request);
    // The running request is over: the next in line, if any, gets the channel.
    void release();
    QCoro::Task<QByteArray> FetchReply(QByteArray command, ReplyCap cap, Request &request);
    bool attempting() const;
    void onDisconnected(int id);
    void onDownloadFailed(int failureCode, int id);
    void finishAttempt();
    void attemptSilent();
    void pauseOver();
    // Resumes the request from the event loop, unless that is on its way.
    static void wake(Request &request);

    QPointer<DataConnection> m_remoteFile;
    FileTransfer *m_files = nullptr; // made at the first file fetched
    QByteArray m_baseUrl;
    bool m_showCommErrors = false;
    FailureQuestion m_failureQuestion;
    int m_maxAttempts = 0;
    int m_lastFailure = -1;
    bool m_lastReplyCut = false;

    Request *m_running = nullptr;  // holds the channel; null while idle
    std::deque<Request *> m_line;  // made while the channel was held, in order
    RequestId m_lastRequest = 0;
    QTimer *m_silence;    // runs while an attempt waits for bytes
    QTimer *m_retryPause; // the back-off between attempts
    int m_silentAttemptMs = kSilentAttemptMs;
    bool m_answering = true;
    QDateTime m_notAnsweringSince;
    QDateTime m_requestStart;
    QTimer *m_grace;
    int m_graceMs = kGraceMs;
};

} // namespace keystrel::serverlink
