// The "no answer" line and its marks.
#include "sections/health/health_line.h"

#include "common/text_rules.h"
#include "forms/control.h"
#include "serverlink/command_channel.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace keystrel::sections {

HealthLine::HealthLine(forms::Control &line, MarkOld markOld, QObject *parent)
    : QObject(parent), m_line(&line), m_markOld(std::move(markOld))
{
    line.setVisible(false);
}

void HealthLine::watch(CommandChannel *channel)
{
    if (channel == m_channel)
        return;
    disconnect(m_connection);
    m_channel = channel;
    if (channel)
        m_connection = connect(channel, &CommandChannel::answeringChanged, this, &HealthLine::update);
    update();
}

void HealthLine::setSubject(const QString &subject)
{
    m_subject = subject;
    update();
}

QString HealthLine::text() const
{
    if (!m_channel || m_channel->answering())
        return {};
    const QDateTime since = m_channel->notAnsweringSince();
    const std::time_t t = since.isValid() ? static_cast<std::time_t>(since.toSecsSinceEpoch()) : std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return m_subject + QStringLiteral(" since ") + QString::fromStdString(formatTimeLine(local)) +
           QStringLiteral("; retrying");
}

void HealthLine::update()
{
    const bool show = m_channel && !m_channel->answering();
    if (m_line) {
        m_line->setCaption(text());
        m_line->setVisible(show);
    }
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
    if (m_line) {
        m_line->setCaption(text());
        m_line->setVisible(show);
    }
    if (show && m_markOld)
        m_markOld(true);
}

void HealthLine::dim(forms::Control *control, bool dimmed, double opacity)
{
    QWidget *w = control ? control->widget() : nullptr;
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
    if (++p.count == 1 && m_showing)
        dim(button, true, 0.55);
}

void HealthLine::pressEnded(forms::Control *button)
{
    auto it = m_pending.find(button);
    if (it == m_pending.end())
        return;
    if (--it->second.count <= 0) {
        if (it->second.button)
            dim(it->second.button, false);
        m_pending.erase(it);
    }
}

} // namespace keystrel::sections
