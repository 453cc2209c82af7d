// A tiny HTTP/1.0 page server on 127.0.0.1 for the web section's tests: a
// few fixed pages, a redirect and a download, and the paths it was asked for.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QStringList>

namespace keystrel::test {

// Runs on the event loop of the thread that made it, so a test must let events run while it waits
// for a page. Each connection carries one request and one answer.
class PageServer : public QObject
{
public:
    PageServer()
    {
        // Port 0 lets the system pick a free one, so test runs side by side don't collide; port()
        // gives the one chosen.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so all are taken until none is
            // left.
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(QLatin1String(path));
    }
    // Paths asked for, in order (the browser's own favicon requests left out).
    const QStringList &paths() const { return m_paths; }

private:
    void answer(QTcpSocket *s)
    {
        // A request may come in pieces, so the bytes are gathered by socket until the blank line
        // that ends the headers.
        QByteArray &in = m_pending[s];
        in += s->readAll();
        if (!in.contains("\r\n\r\n"))
            return;
        // "GET /a.html HTTP/1.1" gives the path as its second word. The words are copies, so they
        // outlast the removal below, after which the reference to the gathered bytes must not be
        // used.
        const QList<QByteArray> words = in.left(in.indexOf("\r\n")).split(' ');
        m_pending.remove(s);
        const QByteArray path = words.size() > 1 ? words[1] : QByteArray("/");
        if (!path.startsWith("/favicon"))
            m_paths << QString::fromLatin1(path);
        s->write(reply(path));
        // Closes only once the written answer has gone out.
        s->disconnectFromHost();
    }

    static QByteArray page(const QByteArray &title, const QByteArray &colour, const QByteArray &body)
    {
        const QByteArray html = "<html><head><title>" + title + "</title></head><body style='background:" + colour +
                                ";font:32px sans-serif'><h1>" + title + "</h1>" + body + "</body></html>";
        return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(html.size()) +
               "\r\n\r\n" + html;
    }

    // Paths must match exactly, except that "/b.html" may carry a query such as "?step=3".
    // Anything else, the favicon included, gets a 404.
    static QByteArray reply(const QByteArray &path)
    {
        if (path == "/start.html")
            return page("Start", "#3060c0",
                        "<a id='next' href='/b.html'>next</a> <a id='blank' href='/a.html' target='_blank'>new</a>"
                        " <a id='file' href='/file.bin'>file</a>");
        if (path == "/a.html")
            return page("Alpha", "#30c060", "");
        if (path.startsWith("/b.html"))
            return page("Beta", "#c06030", "");
        // The browser then asks for /b.html itself, so paths() gains both entries.
        if (path == "/redirect")
            return "HTTP/1.0 302 Found\r\nLocation: /b.html\r\nContent-Length: 0\r\n\r\n";
        if (path == "/file.bin")
            return "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                   "Content-Disposition: attachment; filename=\"manual.bin\"\r\nContent-Length: 4\r\n\r\nDATA";
        return "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
    QStringList m_paths;
};

} // namespace keystrel::test
