// The line a view shows while its server does not answer, and the marks that
// go with it: the states the view shows are dimmed as old, and a press still
// waiting for the server is shown as taken and waiting. Everything goes when
// the server answers again. It only tells: requests go on as before.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>

namespace keystrel::serverlink {
class Transport;
}
namespace keystrel::forms {
class Control;
}

namespace keystrel::sections {

class HealthLine : public QObject
{
    Q_OBJECT
public:
    // The text before " since hh:mm:ss AM/PM; retrying" ("No answer from the
    // house server"); markOld(true) dims the view's states, (false) undoes it.
    using MarkOld = std::function<void(bool old)>;
    HealthLine(forms::Control &line, MarkOld markOld, QObject *parent = nullptr);

    // Watches this transport's health (another replaces it); the subject
    // may change with the bound server.
    void watch(serverlink::Transport *transport);
    void setSubject(const QString &subject);
    // What the view has to say about what the server sent ("the list is too
    // long"), shown on the line while the server answers; the no-answer
    // text goes before it. Empty for none.
    void setNote(const QString &note);

    // A press that waits for the server: shown as waiting while the server
    // does not answer, until pressEnded.
    void pressStarted(forms::Control *button);
    void pressEnded(forms::Control *button);

    // Shows the line and marks again as the health has them (after a view
    // has shown or hidden its controls wholesale).
    void refresh();
    // The server is shown as not answering.
    bool showing() const { return m_showing; }
    QString text() const;
    // Draws a control faded as old or waiting (a picture faded, anything
    // else through the widget's opacity), or as it was.
    static void dim(forms::Control *control, bool dimmed, double opacity = 0.4);
    static bool isDimmed(const forms::Control *control);

private:
    void update();
    void showLine();
    void markPresses(bool waiting);

    QPointer<forms::Control> m_line;
    MarkOld m_markOld;
    QPointer<serverlink::Transport> m_transport;
    QMetaObject::Connection m_connection;
    QString m_subject;
    QString m_note;
    bool m_showing = false;
    struct Pending
    {
        QPointer<forms::Control> button;
        int count = 0;
    };
    std::map<forms::Control *, Pending> m_pending;
};

} // namespace keystrel::sections
