// The "no answer" line and its marks.
#include "sections/health/health_line.h"

#include "common/text_rules.h"
#include "forms/control.h"
#include "serverlink/transport.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace keystrel::sections {

// Builds the line hidden, with nothing to say yet. The markOld callback is kept but not called
// here; it first runs when update() finds that the server has stopped answering.
HealthLine::HealthLine(forms::Control &line, MarkOld markOld, QObject *parent)
    : QObject(parent), m_line(&line), m_markOld(std::move(markOld))
{
    line.setVisible(false);
}

void HealthLine::watch(serverlink::Transport *transport)
{
    if (transport == m_transport)
        return;
    // Without this the former transport's signals would go on calling update() beside the new
    // one's.
    disconnect(m_connection);
    m_transport = transport;
    if (transport)
        m_connection = connect(transport, &serverlink::Transport::answeringChanged, this, &HealthLine::update);
    // The new transport may already be silent, and a signal comes only with a change, so its
    // present state is read at once.
    update();
}

void HealthLine::setSubject(const QString &subject)
{
    m_subject = subject;
    update();
}

void HealthLine::setNote(const QString &note)
{
    m_note = note;
    // A note changes only the words on the line, never the health, so the marks are left alone.
    showLine();
}

QString HealthLine::text() const
{
    // With no transport bound there is nothing to wait for, so the line carries the note just as
    // it does while the server answers.
    if (!m_transport || m_transport->answering())
        return m_note;
    const QDateTime since = m_transport->notAnsweringSince();
    // A silence without a valid start time is shown as starting now.
    const std::time_t t = since.isValid() ? static_cast<std::time_t>(since.toSecsSinceEpoch()) : std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return m_subject + QStringLiteral(" since ") + QString::fromStdString(formatTimeLine(local)) +
           QStringLiteral("; retrying");
}

void HealthLine::showLine()
{
    if (m_line) {
        const QString shown = text();
        m_line->setCaption(shown);
        m_line->setVisible(!shown.isEmpty());
    }
}

void HealthLine::update()
{
    const bool show = m_transport && !m_transport->answering();
    showLine();
    // The marks change only when the health flips, while the line above is rewritten on each call
    // because the subject may have changed. m_showing is set before the callback, so showing()
    // already gives the new state inside it.
    if (show != m_showing) {
        m_showing = show;
        if (m_markOld)
            m_markOld(show);
        markPresses(show);
    }
}

void HealthLine::refresh()
{
    const bool show = m_showing;
    showLine();
    if (show && m_markOld)
        m_markOld(true);
}

namespace {
// Pictures shown faded, with what they replaced. A picture set since (a new
// state) is the control's own again and is left as it is.
struct FadedPicture
{
    // The map's key is a bare address that can outlive its control; this guarded pointer tells
    // whether the control still exists.
    QPointer<forms::Control> control;
    QPixmap original;
    qint64 fadedKey = 0;
};
// One map serves the whole program because dim() and isDimmed() are static: a picture faded
// through one HealthLine is known to the others.
std::map<forms::Control *, FadedPicture> &fadedPictures()
{
    static std::map<forms::Control *, FadedPicture> pictures;
    return pictures;
}
} // namespace

void HealthLine::dim(forms::Control *control, bool dimmed, double opacity)
{
    if (!control)
        return;
    auto &faded = fadedPictures();
    auto it = faded.find(control);
    if (it != faded.end() && (!it->second.control || control->picture().cacheKey() != it->second.fadedKey)) {
        faded.erase(it); // replaced since: nothing to undo
        it = faded.end();
    }
    // Pictures (status images, picture buttons) are drawn faded: an effect
    // on a shaped widget would draw it out of place.
    if (!control->picture().isNull() || it != faded.end()) {
        // A picture is faded once only. Fading the faded copy again at 0.4 would leave 0.16 of the
        // original.
        if (dimmed && it == faded.end()) {
            const QPixmap original = control->picture();
            QPixmap faint(original.size());
            // The size above is in device pixels, so the copy needs the same ratio to be drawn at
            // the same size on a dense screen.
            faint.setDevicePixelRatio(original.devicePixelRatio());
            faint.fill(Qt::transparent);
            QPainter painter(&faint);
            painter.setOpacity(opacity);
            painter.drawPixmap(0, 0, original);
            painter.end();
            control->setPicture(faint);
            // The key is read back from the control, so later comparisons are with the picture it
            // really holds.
            faded[control] = FadedPicture{control, original, control->picture().cacheKey()};
        } else if (!dimmed && it != faded.end()) {
            // Copied out first, as the erase destroys the entry that holds it.
            const QPixmap original = it->second.original;
            faded.erase(it);
            control->setPicture(original);
        }
        return;
    }
    QWidget *w = control->widget();
    if (!w)
        return;
    if (dimmed) {
        auto *effect = new QGraphicsOpacityEffect(w);
        effect->setOpacity(opacity);
        w->setGraphicsEffect(effect); // replaces (and deletes) any earlier one
    } else {
        w->setGraphicsEffect(nullptr);
    }
}

bool HealthLine::isDimmed(const forms::Control *control)
{
    if (!control)
        return false;
    auto &faded = fadedPictures();
    auto it = faded.find(const_cast<forms::Control *>(control));
    if (it != faded.end() && it->second.control && control->picture().cacheKey() == it->second.fadedKey)
        return true;
    return control->widget() && control->widget()->graphicsEffect();
}

void HealthLine::markPresses(bool waiting)
{
    for (auto &[key, pending] : m_pending)
        if (pending.button && pending.count > 0)
            dim(pending.button, waiting, 0.55);
}

void HealthLine::pressStarted(forms::Control *button)
{
    if (!button)
        return;
    Pending &p = m_pending[button];
    p.button = button;
    // Presses of one button are counted and only the first dims it. A press started while the
    // server answers is just counted; markPresses() dims it if the server falls silent before it
    // ends.
    if (++p.count == 1 && m_showing)
        dim(button, true, 0.55);
}

void HealthLine::pressEnded(forms::Control *button)
{
    auto it = m_pending.find(button);
    if (it == m_pending.end())
        return;
    // With two presses waiting, the first end leaves a count of 1 and the button stays dimmed; the
    // second brings it to 0, restores the button and drops the entry.
    if (--it->second.count <= 0) {
        if (it->second.button)
            dim(it->second.button, false);
        m_pending.erase(it);
    }
}

} // namespace keystrel::sections
