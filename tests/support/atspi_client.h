// Reads and drives an application through the accessibility bus, as screen
// readers and UI automation do: the objects' names, roles, states, values and
// actions, the tree walked from the application down. Works on this very
// process too: every call waits for its answer with the event loop running
// (so the panel can answer), bounded by a timeout.
#pragma once

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRect>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

namespace keystrel::test {

// The property changes objects announce on the bus (the source's path and
// what changed: "accessible-name", "accessible-value").
class AtspiChanges : public QObject
{
    Q_OBJECT
public:
    struct Change
    {
        QString path;
        QString what;
    };
    std::vector<Change> changes;

    bool has(const QString &path, const QString &what) const
    {
        for (const Change &c : changes)
            if (c.path == path && c.what == what)
                return true;
        return false;
    }

public slots:
    void propertyChanged(const QDBusMessage &m) { changes.push_back({m.path(), m.arguments().value(0).toString()}); }
};

class AtspiClient
{
public:
    struct Node
    {
        QString service;
        QString path;
        bool operator==(const Node &o) const { return service == o.service && path == o.path; }
        bool valid() const { return !service.isEmpty(); }
    };

    // Some of the states the bus reports (bit numbers of its state set).
    enum State { Checked = 4, Enabled = 8, Focusable = 11, Focused = 12, Pressed = 20, Selected = 23, Showing = 25,
                 Visible = 30 };

    // Connects to the accessibility bus of the session bus in the environment.
    bool connect()
    {
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        QDBusMessage reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, kTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        m_bus = QDBusConnection::connectToBus(reply.arguments().at(0).toString(), QStringLiteral("keystrel-atspi-test"));
        return m_bus.isConnected();
    }

    // The application of that name once it has joined the bus, else an
    // invalid node after the timeout.
    Node application(const QString &name, int timeoutMs = kTimeoutMs)
    {
        const Node desktop{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
        Node found;
        waitUntil(
            [&] {
                for (const Node &app : children(desktop))
                    if (this->name(app) == name)
                        found = app;
                return found.valid();
            },
            timeoutMs);
        return found;
    }

    // Asks the registry for the objects' property changes, as a screen
    // reader does (applications announce only what somebody listens to),
    // and records them in `into`.
    bool listenToChanges(AtspiChanges &into)
    {
        for (const char *event : {"object:property-change:accessible-name", "object:property-change:accessible-value"}) {
            QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                                            QStringLiteral("/org/a11y/atspi/registry"),
                                                            QStringLiteral("org.a11y.atspi.Registry"),
                                                            QStringLiteral("RegisterEvent"));
            m.setArguments({QString::fromLatin1(event)});
            if (m_bus.call(m, QDBus::Block, kTimeoutMs).type() != QDBusMessage::ReplyMessage)
                return false;
        }
        return m_bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                             QStringLiteral("PropertyChange"), &into, SLOT(propertyChanged(QDBusMessage)));
    }

    std::vector<Node> children(const Node &n)
    {
        std::vector<Node> out;
        const QDBusMessage reply = call(n, kAccessible, QStringLiteral("GetChildren"));
        if (reply.arguments().isEmpty())
            return out;
        const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            Node child;
            QDBusObjectPath path;
            arg.beginStructure();
            arg >> child.service >> path;
            arg.endStructure();
            child.path = path.path();
            out.push_back(child);
        }
        arg.endArray();
        return out;
    }

    QString name(const Node &n) { return property(n, kAccessible, QStringLiteral("Name")).toString(); }
    QString description(const Node &n) { return property(n, kAccessible, QStringLiteral("Description")).toString(); }
    QString role(const Node &n) { return first(call(n, kAccessible, QStringLiteral("GetRoleName"))).toString(); }

    bool has(const Node &n, State s)
    {
        const QDBusMessage reply = call(n, kAccessible, QStringLiteral("GetState"));
        if (reply.arguments().isEmpty())
            return false;
        std::vector<uint> words;
        const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            uint w = 0;
            arg >> w;
            words.push_back(w);
        }
        arg.endArray();
        const std::size_t word = static_cast<std::size_t>(s) / 32;
        return word < words.size() && (words[word] >> (static_cast<int>(s) % 32) & 1u);
    }

    QStringList actions(const Node &n)
    {
        QStringList out;
        const QDBusMessage reply = call(n, kAction, QStringLiteral("GetActions"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return out;
        const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QString action, description, keys;
            arg.beginStructure();
            arg >> action >> description >> keys;
            arg.endStructure();
            out << action;
        }
        arg.endArray();
        return out;
    }

    // Runs the action of that name; false when the object has none.
    bool act(const Node &n, const QString &action)
    {
        const qsizetype i = actions(n).indexOf(action);
        if (i < 0)
            return false;
        return first(call(n, kAction, QStringLiteral("DoAction"), {int(i)})).toBool();
    }

    std::optional<double> value(const Node &n)
    {
        const QVariant v = property(n, QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue"));
        if (!v.isValid())
            return std::nullopt;
        return v.toDouble();
    }

    // Where the object is and its size; the position is in the coordinates
    // of its window (a Wayland client knows no other).
    std::optional<QRect> extents(const Node &n)
    {
        constexpr uint kWindowCoordinates = 1;
        const QDBusMessage reply = call(n, QStringLiteral("org.a11y.atspi.Component"),
            QStringLiteral("GetExtents"), { kWindowCoordinates });
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
        int x = 0, y = 0, width = 0, height = 0;
        arg.beginStructure();
        arg >> x >> y >> width >> height;
        arg.endStructure();
        return QRect(x, y, width, height);
    }

    // Every object under n (n itself first), depth first.
    std::vector<Node> walk(const Node &n)
    {
        std::vector<Node> out{n};
        for (const Node &c : children(n)) {
            std::vector<Node> below = walk(c);
            out.insert(out.end(), below.begin(), below.end());
        }
        return out;
    }

    // The first object under n with that name (and role, when given).
    Node find(const Node &under, const QString &name, const QString &role = {})
    {
        for (const Node &n : walk(under))
            if (this->name(n) == name && (role.isEmpty() || this->role(n) == role))
                return n;
        return {};
    }

    // Runs the event loop until done() or the timeout.
    static bool waitUntil(const std::function<bool()> &done, int timeoutMs = kTimeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > timeoutMs)
                return false;
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }

    static constexpr int kTimeoutMs = 10000;

private:
    const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
    const QString kAction = QStringLiteral("org.a11y.atspi.Action");

    QDBusMessage call(const Node &n, const QString &interface, const QString &method, const QVariantList &args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(n.service, n.path, interface, method);
        m.setArguments(args);
        QDBusPendingCallWatcher watcher(m_bus.asyncCall(m, kTimeoutMs));
        if (!watcher.isFinished()) {
            QEventLoop loop;
            QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(kTimeoutMs + 1000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return watcher.reply();
    }

    static QVariant first(const QDBusMessage &reply)
    {
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() ? reply.arguments().at(0)
                                                                                            : QVariant();
    }

    QVariant property(const Node &n, const QString &interface, const QString &name)
    {
        const QVariant v = first(call(n, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                      {interface, name}));
        return v.isValid() ? v.value<QDBusVariant>().variant() : QVariant();
    }

    QDBusConnection m_bus{QString()};
};

} // namespace keystrel::test
