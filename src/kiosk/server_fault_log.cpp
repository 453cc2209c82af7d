// The fault lines of a server's transport.
#include "kiosk/server_fault_log.h"

#include "serverlink/download_client.h"
#include "serverlink/transport.h"

#include <QElapsedTimer>
#include <cstdio>

namespace keystrel::kiosk {

// Follows one transport's signals and writes a line when a fault starts or ends. Failed attempts
// are only remembered; a fault gets its line when the transport reports that it is not answering,
// or on recovery if it ended before that. In a longer fault, onRecovered just stores the attempt
// count, and the answering signal after it writes the closing line and resets the state. Lines
// that open a fault pass a limiter shared by successive faults. The object is a child of the
// transport and is deleted with it.
void ServerFaultLog::attach(serverlink::Transport &transport, const char *name)
{
    new ServerFaultLog(transport, QString::fromLatin1(name));
}

ServerFaultLog::ServerFaultLog(serverlink::Transport &transport, QString name, Sink sink, Clock clock)
    : QObject(&transport), m_transport(transport), m_name(std::move(name)), m_sink(std::move(sink)),
      m_clock(std::move(clock))
{
    if (!m_sink) {
        m_sink = [](const QString &line) {
            std::fprintf(stderr, "keystrel: %s\n", line.toLocal8Bit().constData());
            std::fflush(stderr);
        };
    }
    if (!m_clock) {
        m_clock = [] {
            // Shared by the loggers that use this default and started at the first call; only
            // differences between readings matter, and a change of the wall clock does not disturb
            // them.
            static QElapsedTimer started = [] {
                QElapsedTimer t;
                t.start();
                return t;
            }();
            return started.elapsed();
        };
    }
    connect(&transport, &serverlink::Transport::attemptFailed, this, &ServerFaultLog::onAttemptFailed);
    connect(&transport, &serverlink::Transport::answeringChanged, this, &ServerFaultLog::onAnsweringChanged);
    connect(&transport, &serverlink::Transport::recovered, this, &ServerFaultLog::onRecovered);
}

QByteArray ServerFaultLog::withoutCredentials(const QByteArray &url)
{
    const qsizetype scheme = url.indexOf("://");
    const qsizetype hostStart = scheme < 0 ? 0 : scheme + 3;
    qsizetype hostEnd = url.size();
    // The earliest of these ends the host part, so an @ in a path or query is not mistaken for the
    // end of a user part.
    for (char c : {'/', '?', '#'}) {
        const qsizetype at = url.indexOf(c, hostStart);
        if (at >= 0 && at < hostEnd)
            hostEnd = at;
    }
    // The last @ before that end is taken, so a password that itself holds an @ is removed whole.
    const qsizetype at = url.lastIndexOf('@', hostEnd - 1);
    if (at < hostStart)
        return url;
    return url.left(hostStart) + url.mid(at + 1);
}

QString ServerFaultLog::server() const
{
    // During an outage the address stored at its start is used, because the transport may have
    // been pointed elsewhere since.
    const QByteArray url = withoutCredentials(m_down ? m_downUrl : m_transport.baseUrl());
    return m_name + QStringLiteral(" server ") + QString::fromLatin1(url);
}

QString ServerFaultLog::failureText() const
{
    if (!m_failing)
        return QStringLiteral("no reply yet");
    // Negative codes are worded here and not passed to FailureToString.
    if (m_firstFailure < 0)
        return QStringLiteral("empty or error answer");
    return QString::fromLatin1(serverlink::DataConnection::FailureToString(m_firstFailure)) +
           QStringLiteral(" (code ") + QString::number(m_firstFailure) + QLatin1Char(')');
}

void ServerFaultLog::onAttemptFailed(int failureCode, int attempt)
{
    // The first failure code is kept for the whole fault, while the attempt count below follows
    // the latest signal.
    if (!m_failing) {
        m_failing = true;
        m_firstFailure = failureCode;
    }
    m_failedAttempts = attempt;
}

void ServerFaultLog::onAnsweringChanged(bool answering)
{
    if (!answering) {
        // Set before server() is called below, which picks its address by m_down.
        m_down = true;
        m_downUrl = m_transport.baseUrl();
        m_downSince = m_transport.notAnsweringSince();
        const QString since = m_downSince.isValid() ? m_downSince.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                                    : QStringLiteral("now");
        // When the limiter holds this line back, m_downWritten stays false and the end of the
        // outage goes unlogged too, so no closing line appears without its opening one.
        m_downWritten = writeLimited(server() + QStringLiteral(" not answering since ") + since +
                                     QStringLiteral(": first failure ") + failureText() + QStringLiteral(", ") +
                                     QString::number(m_failedAttempts) + QStringLiteral(" failed attempts so far"));
        return;
    }
    if (m_down && m_downWritten) {
        // Another address means the old server did not recover but was left, so no recovery is
        // claimed for it.
        if (m_transport.baseUrl() != m_downUrl) {
            write(server() + QStringLiteral(" left while not answering, after ") + QString::number(m_failedAttempts) +
                  QStringLiteral(" failed attempts"));
        } else {
            // Without a count from onRecovered, the attempt that succeeded is added to the failed
            // ones: 4 failures give 5 attempts.
            const int attempts = m_recoveredAttempts > 0 ? m_recoveredAttempts : m_failedAttempts + 1;
            const qint64 seconds = m_downSince.isValid() ? m_downSince.secsTo(QDateTime::currentDateTime()) : 0;
            // Goes past the limiter, so an outage whose start was logged also gets its end logged,
            // however soon it comes.
            write(server() + QStringLiteral(" answering again after ") + QString::number(attempts) +
                  QStringLiteral(" attempts, ") + QString::number(seconds) + QStringLiteral(" s without an answer"));
        }
    }
    reset();
}

void ServerFaultLog::onRecovered(int attempts)
{
    if (m_down) {
        // The transport says it is answering again right after this.
        m_recoveredAttempts = attempts;
        return;
    }
    // A fault shorter than the transport's grace: one line, limited.
    writeLimited(server() + QStringLiteral(" answered after ") + QString::number(attempts) +
                 QStringLiteral(" attempts: first failure ") + failureText());
    reset();
}

// Clears what belongs to one fault. The limiter's m_anyLine, m_lastLineAt and m_suppressed stay,
// since the gap has to hold between faults.
void ServerFaultLog::reset()
{
    m_failing = false;
    m_firstFailure = 0;
    m_failedAttempts = 0;
    m_down = false;
    m_downWritten = false;
    m_downUrl.clear();
    m_downSince = QDateTime();
    m_recoveredAttempts = 0;
}

bool ServerFaultLog::writeLimited(const QString &line)
{
    const qint64 now = m_clock();
    // m_anyLine lets the first line through, when there is no earlier line to measure the gap
    // from.
    if (m_anyLine && now - m_lastLineAt < MinGapMs) {
        ++m_suppressed;
        return false;
    }
    // The next line let through carries the count: after two held back, the third fault's line
    // ends with "2 more faults", and counting starts again at 0.
    QString text = line;
    if (m_suppressed > 0)
        text += QStringLiteral(" (") + QString::number(m_suppressed) +
                QStringLiteral(" more faults since the last line were not logged)");
    m_suppressed = 0;
    write(text);
    return true;
}

void ServerFaultLog::write(const QString &line)
{
    m_anyLine = true;
    // Lines that go past the limiter start the gap anew as well, so a fault soon after a recovery
    // line is held back.
    m_lastLineAt = m_clock();
    m_sink(line);
}

} // namespace keystrel::kiosk
