// The keyboard's keys, where it opens, and what each key sends to the box.
#include "keyboard/onscreen_keyboard.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace keystrel::keyboard {

namespace {

// A caption as a button shows it: '&' would otherwise mark a shortcut.
QString shown(const QString &caption)
{
    return caption == QLatin1String("&") ? QStringLiteral("&&") : caption;
}

// A key pitch and gap that leave a finger-sized target at the design scale.
constexpr int kPitchX = 68;
constexpr int kPitchY = 60;
constexpr int kGap = 4;
constexpr int kColumns = 12;
constexpr int kRows = 5;
constexpr int kFontPixels = 22;

} // namespace

OnScreenKeyboard::OnScreenKeyboard(std::function<double()> factor)
    : QWidget(nullptr,
        Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_factor(std::move(factor))
{
    setObjectName(QStringLiteral("OnScreenKeyboard"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(64, 72, 96));
    setPalette(p);
    build();
    qApp->installEventFilter(this);
}

OnScreenKeyboard::~OnScreenKeyboard() = default;

QSize OnScreenKeyboard::designSize()
{
    return QSize(kColumns * kPitchX + kGap, kRows * kPitchY + kGap);
}

void OnScreenKeyboard::build()
{
    auto add = [this](const QString &caption, int row, int column, int span) {
        auto *b = new QToolButton(this);
        b->setText(shown(caption));
        b->setObjectName(QStringLiteral("key_") + caption);
        b->setFocusPolicy(Qt::NoFocus);
        m_keys.push_back({b, caption, row, column, span});
    };
    const char *const rows[] = {"1234567890-", "qwertyuiop/@", "asdfghjkl:", "zxcvbnm,._"};
    const int starts[] = {0, 0, 0, 2};
    for (int r = 0; r < 4; ++r) {
        int column = starts[r];
        for (const char *c = rows[r]; *c; ++c)
            add(QString(QLatin1Char(*c)), r, column++, 1);
    }
    add(QStringLiteral("Back"), 0, 11, 1);
    add(QStringLiteral("Enter"), 2, 10, 2);
    add(QStringLiteral("Shift"), 3, 0, 2);
    add(QStringLiteral("Close"), 4, 0, 2);
    add(QStringLiteral("Space"), 4, 2, 7);
    add(QStringLiteral("?"), 4, 9, 1);
    add(QStringLiteral("="), 4, 10, 1);
    add(QStringLiteral("&"), 4, 11, 1);
    for (Key &k : m_keys) {
        const Key key = k;
        connect(k.button, &QAbstractButton::clicked, this, [this, key] { pressed(key); });
    }
    layoutKeys(1.0);
}

void OnScreenKeyboard::layoutKeys(double factor)
{
    if (factor == m_appliedFactor)
        return;
    m_appliedFactor = factor;
    auto edge = [factor](double v) { return int(std::lround(v * factor)); };
    for (const Key &k : m_keys) {
        const double x = kGap + k.column * kPitchX;
        const double y = kGap + k.row * kPitchY;
        const double w = k.span * kPitchX - kGap;
        const double h = kPitchY - kGap;
        k.button->setGeometry(edge(x), edge(y), edge(x + w) - edge(x), edge(y + h) - edge(y));
        QFont f = k.button->font();
        f.setPixelSize(std::max(1, edge(kFontPixels)));
        k.button->setFont(f);
    }
    setFixedSize(edge(designSize().width()), edge(designSize().height()));
}

QAbstractButton *OnScreenKeyboard::key(const QString &caption) const
{
    for (const Key &k : m_keys)
        if (k.caption == caption)
            return k.button;
    return nullptr;
}

void OnScreenKeyboard::openFor(QWidget *box)
{
    m_target = box;
    QScreen *screen = box->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), designSize());
    // The views' scale, but never wider or taller than the screen allows.
    double factor = m_factor ? m_factor() : 1.0;
    factor = std::min({factor, double(area.width()) / designSize().width(),
                       double(area.height()) / designSize().height()});
    layoutKeys(factor > 0 ? factor : 1.0);

    const QRect boxRect(box->mapToGlobal(QPoint(0, 0)), box->size());
    const int x = area.x() + (area.width() - width()) / 2;
    const int roomBelow = area.bottom() + 1 - (boxRect.bottom() + 1);
    const int roomAbove = boxRect.top() - area.top();
    QRect kept = boxRect;
    if (auto *shown = qobject_cast<QWidget *>(box->property(kKeepsVisible).value<QObject *>());
        shown && shown->isVisible())
        kept |= QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size());
    int y;
    if (kept != boxRect && area.bottom() + 1 - (kept.bottom() + 1) >= height())
        y = kept.bottom() + 1;
    else if (roomBelow >= height())
        y = boxRect.bottom() + 1;
    else if (roomAbove >= height())
        y = boxRect.top() - height();
    else // a box taller than the room on either side: the larger side, at the screen's edge
        y = roomBelow >= roomAbove ? area.bottom() + 1 - height() : area.top();
    // On Wayland no client places a window of its own, but a popup is put
    // where its client says, beside the window it belongs to: the keyboard
    // is one of the box's window (a tooltip's kind, which takes no focus and
    // closes on nothing), placed as on X11. A popup is placed as it shows,
    // so one open elsewhere shows again.
    QWindow *owner = box->window()->windowHandle();
    if (isVisible() && (pos() != QPoint(x, y) || windowHandle()->transientParent() != owner))
        hide();
    winId();
    windowHandle()->setTransientParent(owner);
    move(x, y);
    show();
    raise();
}

void OnScreenKeyboard::pressed(const Key &key)
{
    if (!m_target) {
        finish();
        return;
    }
    if (key.caption == QLatin1String("Shift")) {
        setShift(!m_shift);
    } else if (key.caption == QLatin1String("Close")) {
        finish();
    } else if (key.caption == QLatin1String("Enter")) {
        sendKey(Qt::Key_Return, QStringLiteral("\r"));
        finish();
    } else if (key.caption == QLatin1String("Back")) {
        sendKey(Qt::Key_Backspace, QString());
    } else if (key.caption == QLatin1String("Space")) {
        sendKey(Qt::Key_Space, QStringLiteral(" "));
    } else {
        const QString text = m_shift ? key.caption.toUpper() : key.caption;
        sendKey(0, text);
        setShift(false);
    }
}

void OnScreenKeyboard::sendKey(int code, const QString &text)
{
    QWidget *to = m_target;
    if (auto *combo = qobject_cast<QComboBox *>(to); combo && combo->lineEdit())
        to = combo->lineEdit();
    if (!to)
        return;
    const int keyCode = code ? code : (text.size() == 1 ? text.at(0).toUpper().unicode() : 0);
    QKeyEvent press(QEvent::KeyPress, keyCode, Qt::NoModifier, text);
    QCoreApplication::sendEvent(to, &press);
    if (!m_target)
        return; // the key closed what it typed into
    QKeyEvent release(QEvent::KeyRelease, keyCode, Qt::NoModifier, text);
    QCoreApplication::sendEvent(to, &release);
}

void OnScreenKeyboard::setShift(bool on)
{
    m_shift = on;
    for (const Key &k : m_keys)
        if (k.caption.size() == 1)
            k.button->setText(shown(on ? k.caption.toUpper() : k.caption));
    if (QAbstractButton *shift = key(QStringLiteral("Shift")))
        shift->setDown(on);
}

void OnScreenKeyboard::finish()
{
    setShift(false);
    m_target = nullptr;
    hide();
    emit closed();
}

bool OnScreenKeyboard::eventFilter(QObject *watched, QEvent *event)
{
    // A touch reaches a text box as a mouse release (the toolkit turns
    // touches into mouse events for widgets that take no touches).
    if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType()) {
        auto *box = qobject_cast<QLineEdit *>(watched);
        if (box && box->isEnabled() && !box->isReadOnly() && box->window() != this) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && box->rect().contains(mouse->position().toPoint())) {
                QWidget *target = box;
                if (auto *combo = qobject_cast<QComboBox *>(box->parentWidget()); combo && combo->lineEdit() == box)
                    target = combo;
                openFor(target);
            }
        }
    }
    if (event->type() == QEvent::Hide && watched == m_target.data() && isVisible())
        finish();
    return false;
}

} // namespace keystrel::keyboard
