// One line on stderr (the journal, under systemd) per server fault and per
// recovery of a server's transport: when the server stopped answering and how
// the first attempt failed, and when it answered again after how many
// attempts. Rate-limited, so a server that comes and goes cannot flood the
// journal; never a password.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>

namespace keystrel::serverlink {
class Transport;
}

namespace keystrel::kiosk {

class ServerFaultLog : public QObject
{
    Q_OBJECT
public:
    using Sink = std::function<void(const QString &line)>;
    using Clock = std::function<qint64()>; // monotonic milliseconds

    // At most one fault line per transport this often; a recovery line is
    // always written when its fault line was.
    static constexpr qint64 MinGapMs = 60 * 1000;

    // Logs the transport's faults for as long as it lives; `name` says whose
    // server it is ("light", "music").
    static void attach(serverlink::Transport &transport, const char *name);

    ServerFaultLog(serverlink::Transport &transport, QString name, Sink sink = {}, Clock clock = {});

    // The URL without any "user:password@" before its host.
    static QByteArray withoutCredentials(const QByteArray &url);

private:
    void onAttemptFailed(int failureCode, int attempt);
    void onAnsweringChanged(bool answering);
    void onRecovered(int attempts);
    // Writes the line unless one went out less than MinGapMs ago.
    bool writeLimited(const QString &line);
    void write(const QString &line);
    QString server() const;
    QString failureText() const;
    void reset();

    serverlink::Transport &m_transport;
    QString m_name;
    Sink m_sink;
    Clock m_clock;
    qint64 m_lastLineAt = 0;
    bool m_anyLine = false;
    int m_suppressed = 0; // faults not written since the last line

    // The fault under way.
    bool m_failing = false;
    int m_firstFailure = 0;
    int m_failedAttempts = 0;
    bool m_down = false; // the transport says: not answering
    bool m_downWritten = false;  // and that was written
    QByteArray m_downUrl;
    QDateTime m_downSince;
    int m_recoveredAttempts = 0;
};

} // namespace keystrel::kiosk
