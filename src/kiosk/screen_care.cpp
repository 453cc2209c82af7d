// The idle cover and the input filter that wakes it.
#include "kiosk/screen_care.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <charconv>

namespace keystrel::kiosk {

namespace {

enum class Input { None, Press, Release, Other };

Input classify(QEvent::Type t)
{
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::KeyPress:
        return Input::Press;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletRelease:
    case QEvent::KeyRelease:
        return Input::Release;
    case QEvent::MouseMove:
    case QEvent::TouchUpdate:
    case QEvent::TabletMove:
    case QEvent::Wheel:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
        return Input::Other;
    default:
        return Input::None;
    }
}

} // namespace

ScreenCare::ScreenCare(std::chrono::milliseconds idle, QObject *parent) : QObject(parent)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(idle);
    connect(&m_idle, &QTimer::timeout, this, &ScreenCare::blank);
    qApp->installEventFilter(this);
    restartIdle();
}

ScreenCare::~ScreenCare()
{
    qApp->removeEventFilter(this);
    for (const QPointer<QWidget> &cover : m_covers)
        delete cover.data();
}

std::chrono::milliseconds ScreenCare::idleFromSetting(const std::string &minutes)
{
    const auto first = minutes.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = minutes.find_last_not_of(" \t");
    const char *begin = minutes.data() + first;
    const char *end = minutes.data() + last + 1;
    long long value = 0;
    auto [p, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || p != end || value <= 0 || value > 7 * 24 * 60)
        return {};
    return std::chrono::minutes(value);
}

void ScreenCare::blank()
{
    if (blanked())
        return;
    for (QScreen *screen : QGuiApplication::screens()) {
        auto *cover = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint);
        cover->setObjectName(QStringLiteral("screenCareCover"));
        cover->setAttribute(Qt::WA_DeleteOnClose);
        cover->setAutoFillBackground(true);
        QPalette p = cover->palette();
        p.setColor(QPalette::Window, Qt::black);
        cover->setPalette(p);
        cover->setCursor(Qt::BlankCursor);
        cover->setGeometry(screen->geometry());
        cover->show();
        cover->raise();
        m_covers.emplace_back(cover);
    }
    emit blankedChanged(true);
}

void ScreenCare::wake()
{
    for (const QPointer<QWidget> &cover : m_covers)
        delete cover.data();
    const bool was = blanked();
    m_covers.clear();
    restartIdle();
    if (was)
        emit blankedChanged(false);
}

void ScreenCare::restartIdle()
{
    if (m_idle.interval() > 0)
        m_idle.start();
}

bool ScreenCare::eventFilter(QObject *watched, QEvent *event)
{
    const Input input = classify(event->type());
    if (input == Input::None)
        return QObject::eventFilter(watched, event);
    if (blanked()) {
        if (input == Input::Press) {
            wake();
            m_swallowing = true;
        }
        return true; // nothing underneath sees input while the screen is dark
    }
    if (m_swallowing) {
        if (input == Input::Release)
            m_swallowing = false;
        return true;
    }
    restartIdle();
    return QObject::eventFilter(watched, event);
}

} // namespace keystrel::kiosk
