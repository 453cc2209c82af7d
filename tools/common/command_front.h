// The network side of the command servers (music, house): HTTP/1.0, one
// command request per connection, in the request forms the panel sends.
// Guards the server against clients it should not serve: an allow list of
// address ranges checked before a connection takes a place, a bound on the
// size and time of a request, a bound on open connections and on the bytes held for replies not yet taken.
// Answers come from elsewhere, later: while one request waits for its answer
// every other connection and timer goes on.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keystrel::serverfront {

struct FrontLimits
{
    qsizetype maxLineBytes = 4 * 1024;     // the request line
    qsizetype maxRequestBytes = 16 * 1024; // request line and headers
    int requestMs = 5000;                  // to send the whole request
    int replyMs = 60000;                   // to take the whole reply
    int maxConnections = 32;
    // Replies handed over but not yet taken, all connections together; a
    // reply that would go over it closes its connection instead.
    qsizetype maxHeldBytes = 64 * 1024 * 1024;
};

class CommandFront : public QObject
{
    Q_OBJECT
public:
    using Subnet = std::pair<QHostAddress, int>;
    // The items of an answer, joined by "<BR>" on the page. A large item
    // (a song list) is shared, never copied, however many replies hold it.
    using Items = std::vector<QByteArray>;
    // Takes a request's answer; may be called from any thread, once.
    using Deliver = std::function<void(Items)>;
    // Set once the client has gone: its answer is no longer wanted.
    using Abandoned = std::shared_ptr<const std::atomic_bool>;
    // Starts answering a command text.
    using Answer = std::function<void(std::string command, Abandoned abandoned, Deliver deliver)>;
    // A song's picture: its bytes, shared with whatever else holds them, and
    // their content type.
    struct Picture
    {
        std::shared_ptr<const std::string> bytes;
        std::string type;
    };
    // Takes a picture request's answer (nothing: the song has none); may be
    // called from any thread, once.
    using DeliverPicture = std::function<void(std::optional<Picture>)>;
    // Starts answering a picture request for song N (from 1).
    using CoverAnswer = std::function<void(int song, Abandoned abandoned, DeliverPicture deliver)>;

    // serverName goes into every reply's Server header.
    CommandFront(std::string serverName, std::vector<Subnet> allow, FrontLimits limits, Answer answer,
        QObject *parent = nullptr);
    ~CommandFront() override;

    // From then on "GET /cover/N" asks for song N's picture, answered by
    // answer with the picture or "404 Not Found"; without it such a request
    // is a command like any other.
    void answerCovers(CoverAnswer answer);

    bool listen(const QHostAddress &address, quint16 port, QString &error);
    quint16 port() const { return m_server.serverPort(); }

private:
    // Closes a connection from outside the allow list as soon as the system
    // hands it over, before it is a socket of its own or takes a place.
    class Listener : public QTcpServer
    {
    public:
        std::function<bool(const QHostAddress &)> admits;

    protected:
        void incomingConnection(qintptr descriptor) override;
    };

    struct Connection
    {
        QTcpSocket *socket = nullptr; // null once closed
        QByteArray received;
        bool requestRead = false;
        std::shared_ptr<std::atomic_bool> abandoned; // set while an answer is awaited
        std::deque<QByteArray> pieces;              // the reply not yet given to the socket
        qsizetype offset = 0;                       // into pieces.front()
        qsizetype held = 0;                         // counted in m_heldBytes
        std::shared_ptr<const std::string> picture; // the bytes pieces refer to
    };

    void accept();
    void receive(quint64 id);
    void respond(quint64 id, const std::string &requestLine);
    void answered(quint64 id, Items items);
    void pictured(quint64 id, std::optional<Picture> picture);
    // The connection still waits for its answer: false once its client has gone.
    bool takeAnswer(quint64 id);
    void send(quint64 id, std::deque<QByteArray> pieces);
    void feed(quint64 id);
    bool allowed(const QHostAddress &peer) const;
    bool evictOldestWaiting();
    void drop(quint64 id);
    void placeFreed();

    std::string m_serverName;
    std::vector<Subnet> m_allow;
    FrontLimits m_limits;
    Answer m_answer;
    CoverAnswer m_cover;
    bool m_closing = false; // outlives m_server: read while its connections go
    Listener m_server;
    // Each holds one of the bounded places, a connection whose client has
    // gone too while its answer is still being worked out.
    std::map<quint64, Connection> m_connections;
    quint64 m_nextId = 0;
    std::deque<quint64> m_waiting; // oldest first, request not yet read
    qsizetype m_heldBytes = 0;
};

// The address a server listens on and its allow list, from their
// command-line texts; false, with error set, for a text that is not an
// address or an address range.
bool parseListenAddress(const std::string &listen, const std::vector<std::string> &allow,
    QHostAddress &address, std::vector<CommandFront::Subnet> &subnets, std::string &error);

} // namespace keystrel::serverfront
