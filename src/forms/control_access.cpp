// Controls for people and tools that do not touch the screen: the name, role,
// state, value and press action that assistive tools (and through them UI
// automation) see, and the keyboard path (Tab order, Enter and Space).
#include "forms/control.h"
#include "forms/control_widget.h"
#include "forms/form.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

namespace keystrel::forms {

namespace {

bool isPressKey(const QKeyEvent *e)
{
    return e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

// The drawn kinds as assistive tools see them: what they are, whether they
// are pressed, the level they show, and the press that a click gives.
class ControlAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit ControlAccessible(ControlWidget *w) : QAccessibleWidget(w), m_widget(w) {}

    Control *control() const { return m_widget ? m_widget->control() : nullptr; }

    QAccessible::Role role() const override
    {
        const Control *c = control();
        if (!c)
            return QAccessible::Client;
        if (c->kind() == ControlKind::Line || c->kind() == ControlKind::RoundedRect)
            return QAccessible::Separator;
        if (c->isSlider())
            return QAccessible::Slider;
        if (c->isInteractive())
            return QAccessible::Button;
        if (c->accessibleValue())
            return QAccessible::ProgressBar;
        switch (c->kind()) {
        case ControlKind::Label:
            return QAccessible::StaticText;
        case ControlKind::Frame:
            return QAccessible::Grouping;
        default:
            return QAccessible::Graphic;
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (const Control *c = control(); c && c->isInteractive())
            s.pressed = m_widget->isDown();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (const Control *c = control(); c && c->isInteractive() && c->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &name) override
    {
        Control *c = control();
        if (c && name == pressAction() && c->isInteractive() && c->isEnabled())
            c->press();
        else
            QAccessibleWidget::doAction(name);
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface) {
            const Control *c = control();
            return c && c->accessibleValue() ? static_cast<QAccessibleValueInterface *>(this) : nullptr;
        }
        return QAccessibleWidget::interface_cast(t);
    }

    QVariant currentValue() const override
    {
        const Control *c = control();
        return c && c->accessibleValue() ? QVariant(*c->accessibleValue()) : QVariant();
    }
    // Levels are shown, not set, by the tools; a slider takes the value.
    void setCurrentValue(const QVariant &value) override
    {
        if (Control *c = control(); c && c->isSlider() && c->isEnabled() && value.canConvert<int>())
            emit c->valueSet(value.toInt());
    }
    QVariant maximumValue() const override { return control() ? control()->accessibleMaximum() : 0; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    QPointer<ControlWidget> m_widget;
};

QAccessibleInterface *controlAccessibleFactory(const QString &, QObject *object)
{
    if (auto *w = qobject_cast<ControlWidget *>(object))
        return new ControlAccessible(w);
    return nullptr;
}

// Whether every part of a name is lower case: a group ("always", "light",
// "line") or a kind ("cmd") before an underscore.
bool isPrefixPart(const QString &part)
{
    if (part.startsWith(QLatin1String("Section")) && part.size() > 7) {
        bool number = false;
        part.mid(7).toInt(&number);
        if (number)
            return true;
    }
    for (QChar ch : part)
        if (!ch.isLower())
            return false;
    return true;
}

// "DelQueSong" -> "Del Que Song", "MP3Control" -> "MP3 Control".
QString splitWords(const QString &part)
{
    QString out;
    for (int i = 0; i < part.size(); ++i) {
        const QChar ch = part[i];
        if (i > 0 && ch.isUpper()) {
            const QChar before = part[i - 1];
            const bool nextLower = i + 1 < part.size() && part[i + 1].isLower();
            if (before.isLower() || before.isDigit() || (before.isUpper() && nextLower))
                out += QLatin1Char(' ');
        }
        out += ch;
    }
    return out;
}

} // namespace

QString readableControlName(const QString &name, int index)
{
    QStringList parts = name.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    while (parts.size() > 1 && isPrefixPart(parts.front()))
        parts.removeFirst();
    if (!parts.isEmpty()) {
        // A kind prefix run into the name: "cmdPlay", "chkRandomPlay".
        QString &first = parts.front();
        int lower = 0;
        while (lower < first.size() && first[lower].isLower())
            ++lower;
        if (lower > 0 && lower < first.size())
            first = first.mid(lower);
    }
    QStringList words;
    for (const QString &part : parts)
        words << splitWords(part);
    QString out = words.join(QLatin1Char(' '));
    if (out.isEmpty())
        out = name;
    if (!out.isEmpty())
        out[0] = out[0].toUpper();
    if (index > 0)
        out += QLatin1Char(' ') + QString::number(index);
    return out;
}

void Control::setAccessibleName(const QString &name)
{
    m_accessibleName = name;
    applyAccessibleName();
}

QString Control::accessibleName() const
{
    if (!m_accessibleName.isEmpty())
        return m_accessibleName;
    // A text box's text and a list's rows are their content, not their name.
    const bool captionNames = m_kind != ControlKind::TextBox && m_kind != ControlKind::ListBox;
    if (captionNames && !m_props.caption.trimmed().isEmpty())
        return m_props.caption.simplified();
    return readableControlName(m_name, m_index);
}

void Control::setAccessibleValue(int value, int maximum)
{
    const bool changed = m_accessibleValue != value || m_accessibleMaximum != maximum;
    m_accessibleValue = value;
    m_accessibleMaximum = maximum;
    // Qt passes events on only while a tool listens; not even built otherwise.
    if (changed && m_widget && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(m_widget.data(), value);
        QAccessible::updateAccessibility(&event);
    }
}

void Control::applyAccessibleName()
{
    if (!m_widget)
        return;
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(controlAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    const QString name = accessibleName();
    if (m_widget->accessibleName() != name) {
        m_widget->setAccessibleName(name);
        if (QAccessible::isActive()) {
            QAccessibleEvent event(m_widget.data(), QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
    // The control's own name, for tools that look controls up by it.
    const QString id = m_index > 0 ? QStringLiteral("%1(%2)").arg(m_name).arg(m_index) : m_name;
    if (m_widget->accessibleDescription() != id)
        m_widget->setAccessibleDescription(id);
    // Keyboard focus by Tab only, so a finger on the panel never leaves a
    // focus mark behind; a text box takes focus from a touch to be typed in.
    if (isInteractive() && !lineEdit())
        m_widget->setFocusPolicy(Qt::TabFocus);
    else if (!lineEdit())
        m_widget->setFocusPolicy(Qt::NoFocus);
}

bool Control::isInteractive() const
{
    switch (m_kind) {
    case ControlKind::PushButton:
    case ControlKind::PictureButton:
    case ControlKind::ListBox:
    case ControlKind::TextBox:
    case ControlKind::CheckBox:
    case ControlKind::OptionButton:
        return true;
    case ControlKind::Line:
    case ControlKind::RoundedRect:
    case ControlKind::Timer:
        return false;
    default:
        return m_hasClickHandler;
    }
}

void Control::press()
{
    if (auto *b = qobject_cast<QAbstractButton *>(m_widget.data())) {
        b->click();
        return;
    }
    if (!qobject_cast<ControlWidget *>(m_widget.data()) || !isEnabled())
        return;
    emitPressed();
    emitReleased(true);
}

void Control::connectNotify(const QMetaMethod &signal)
{
    // A drawn control that somebody listens to for presses is a button to
    // the keyboard and to assistive tools.
    if (signal == QMetaMethod::fromSignal(&Control::dragged))
        m_hasDragHandler = true;
    if (m_hasClickHandler)
        return;
    if (signal == QMetaMethod::fromSignal(&Control::clicked) || signal == QMetaMethod::fromSignal(&Control::pressed) ||
        signal == QMetaMethod::fromSignal(&Control::released)) {
        m_hasClickHandler = true;
        applyAccessibleName();
    }
}

bool Control::eventFilter(QObject *watched, QEvent *event)
{
    // Enter presses a push button as Space does (Qt leaves Enter to dialogs'
    // default buttons).
    if (event->type() == QEvent::KeyPress && watched == m_widget.data()) {
        auto *k = static_cast<QKeyEvent *>(event);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !k->isAutoRepeat()) {
            if (auto *b = qobject_cast<QPushButton *>(m_widget.data()); b && b->isEnabled()) {
                b->click();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void ControlWidget::keyPressEvent(QKeyEvent *e)
{
    if (!isPressKey(e) || !m_control->isInteractive()) {
        QWidget::keyPressEvent(e);
        return;
    }
    // A held key is one long press, as a held finger is.
    if (!e->isAutoRepeat() && m_control->isEnabled() && !m_down) {
        m_down = true;
        update();
        m_control->emitPressed();
    }
    e->accept();
}

void ControlWidget::keyReleaseEvent(QKeyEvent *e)
{
    if (!isPressKey(e) || !m_control->isInteractive()) {
        QWidget::keyReleaseEvent(e);
        return;
    }
    if (!e->isAutoRepeat() && m_down) {
        m_down = false;
        update();
        m_control->emitReleased(true);
    }
    e->accept();
}

void ControlWidget::focusInEvent(QFocusEvent *e)
{
    QWidget::focusInEvent(e);
    update();
}

void ControlWidget::focusOutEvent(QFocusEvent *e)
{
    // Focus that leaves mid-press ends the press without a click.
    if (m_down) {
        m_down = false;
        m_control->emitReleased(false);
    }
    QWidget::focusOutEvent(e);
    update();
}

void ControlWidget::paintFocusRing(QPainter &painter)
{
    // Only once the keyboard has moved the focus, as Qt's own widgets do.
    if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange))
        return;
    const double w = std::max(2.0, 3 * m_control->form()->mapping().factor);
    const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, w));
    painter.drawRect(r);
    painter.setPen(QPen(QColor(0, 0, 64), w, Qt::DashLine));
    painter.drawRect(r);
}

bool Form::focusNextPrevChild(bool next)
{
    // The view's own controls in creation order by rank; hidden, disabled and
    // unfocusable ones are passed over.
    std::vector<Control *> chain;
    for (Control *c : m_order) {
        QWidget *w = c->widget();
        if (w && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled())
            chain.push_back(c);
    }
    std::stable_sort(chain.begin(), chain.end(), [](Control *a, Control *b) { return a->tabRank() < b->tabRank(); });
    if (chain.empty())
        return QWidget::focusNextPrevChild(next);
    // Focus given silently when the window came up does not count: the first
    // Tab goes to the first control.
    QWidget *current = testAttribute(Qt::WA_KeyboardFocusChange) ? focusWidget() : nullptr;
    auto at = std::find_if(chain.begin(), chain.end(), [current](Control *c) {
        return current && (c->widget() == current || c->widget()->isAncestorOf(current));
    });
    const int n = static_cast<int>(chain.size());
    int i = next ? 0 : n - 1;
    if (at != chain.end()) {
        const int here = static_cast<int>(at - chain.begin());
        i = ((next ? here + 1 : here - 1) % n + n) % n;
    }
    chain[static_cast<std::size_t>(i)]->widget()->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace keystrel::forms
