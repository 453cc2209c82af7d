// Screen care's carrying out: the level ramps, dim and dark by the backlight,
// the display's power or the cover, and the input filter that wakes it.
#include "kiosk/screen_care.h"

#include "kiosk/display_power.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdio>

namespace keystrel::kiosk {

namespace {

// A change of level takes about 300 ms, in steps a timer drives.
constexpr int kRampSteps = 12;
constexpr auto kRampStepTime = std::chrono::milliseconds(25);

enum class Input { None, Press, Release, Other };

// Sorts events for eventFilter: a press can wake the screen, a release ends a swallowed gesture,
// other input counts as activity only while the screen is on, and the rest (painting, timers)
// passes through.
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
    // Qt sends this ahead of the key press itself, so in the dark it is swallowed and the KeyPress
    // after it does the waking.
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
        return Input::Other;
    default:
        return Input::None;
    }
}

// dimAfter stays 0, so the screen goes from on straight to the cover once `idle` has passed.
ScreenCareSetup coverOnly(std::chrono::milliseconds idle)
{
    ScreenCareSetup s;
    s.rules.offAfter = idle;
    s.backlight = "none";
    s.displayPower = false;
    s.logind = false;
    return s;
}

} // namespace

ScreenCare::ScreenCare(std::chrono::milliseconds idle, QObject *parent) : ScreenCare(coverOnly(idle), parent) {}

// The means are chosen first, then the input filter and the touch clock start. evaluate comes last
// because it reads that clock and may use the means at once.
ScreenCare::ScreenCare(ScreenCareSetup setup, QObject *parent) : QObject(parent), m_setup(std::move(setup))
{
    if (!m_setup.timeOfDay)
        m_setup.timeOfDay = localTimeOfDay;
    std::string note;
    m_backlight = Backlight::find(m_setup.backlight,
                                  m_setup.backlightFolder.empty() ? backlightClassFolder() : m_setup.backlightFolder, note);
    if (!note.empty())
        std::fprintf(stderr, "keystrel: %s; the screen is not dimmed, and goes dark by other means\n", note.c_str());
    if (m_backlight) {
        // -1 marks an unknown level, which makes rampTo write its first target directly.
        m_raw = m_backlight->brightness().value_or(-1);
    } else if (m_setup.displayPower && m_setup.rules.offAfter.count() > 0) {
        // Opened only when a time to go dark is set; without it, and without a backlight, blankNow
        // ends at the cover.
        m_display = DisplayPower::forThisDisplay();
    }
    m_check.setSingleShot(true);
    // Qt's coarse timers may be off by 5 percent, which is half an hour on a ten-hour wait for the
    // night's edge.
    m_check.setTimerType(Qt::PreciseTimer);
    connect(&m_check, &QTimer::timeout, this, &ScreenCare::evaluate);
    m_ramp.setInterval(kRampStepTime);
    connect(&m_ramp, &QTimer::timeout, this, &ScreenCare::rampStep);
    qApp->installEventFilter(this);
    m_sinceTouch.start();
    // m_percent starts at -1, outside the range of levels, so this first call applies one.
    evaluate();
}

ScreenCare::~ScreenCare()
{
    qApp->removeEventFilter(this);
    // The covers have no parent widget, so they have to be deleted here.
    uncover();
}

std::chrono::milliseconds ScreenCare::idleFromSetting(const std::string &minutes)
{
    return minutesFromSetting(minutes);
}

void ScreenCare::setMusicPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    // Playing leaves the touch clock alone: with awakeWhilePlaying set and offAfter at ten
    // minutes, music that stops an hour after the last touch turns the screen dark at once.
    evaluate();
}

void ScreenCare::blankNow()
{
    m_darkByRequest = true;
    evaluate();
}

void ScreenCare::wakeNow()
{
    m_darkByRequest = false;
    // Clearing the request is not enough: with the old time without a touch, decideScreen could
    // answer Off again.
    m_sinceTouch.restart();
    evaluate();
}

void ScreenCare::setAwakeBrightness(int percent)
{
    m_setup.rules.brightness = std::clamp(percent, 0, 100);
    evaluate();
}

// Touches, music, requests and the timer all lead here. The means are worked only when state or
// level changes, so a stream of mouse moves writes nothing to the device, and the timer is set
// anew for the next moment the answer can change.
void ScreenCare::evaluate()
{
    ScreenDecision d = decideScreen(m_setup.rules, std::chrono::milliseconds(m_sinceTouch.elapsed()),
                                    m_setup.timeOfDay(), m_playing);
    // A request overrides the rules and carries no recheck, so the timer stops and the dark lasts
    // until a press or wakeNow.
    if (m_darkByRequest)
        d = ScreenDecision { ScreenState::Off, 0, std::nullopt };
    if (d.state != m_state || d.percent != m_percent)
        apply(d);
    if (d.recheckIn)
        m_check.start(std::max(*d.recheckIn, std::chrono::milliseconds(1)));
    else
        m_check.stop();
}

void ScreenCare::apply(const ScreenDecision &d)
{
    const ScreenState was = m_state;
    m_state = d.state;
    m_percent = d.percent;
    if (d.state == ScreenState::Off) {
        goDark();
    } else {
        // Power or cover is undone before the level rises. A failure in there drops m_backlight,
        // hence the test that follows.
        if (was == ScreenState::Off)
            wakeFromDark();
        if (m_backlight)
            rampTo(rawFromPercent(d.percent, m_backlight->maxBrightness()));
    }
    // Told only on crossing into or out of Off; a step between On and Dim emits stateChanged
    // alone.
    if ((was == ScreenState::Off) != (d.state == ScreenState::Off))
        emit blankedChanged(d.state == ScreenState::Off);
    emit stateChanged(d.state, d.percent);
}

// Tries backlight power, backlight level 0, display power and the cover, in that order. A means
// that fails is dropped and the next one tried; m_dark records which one worked, so that
// wakeFromDark undoes the same one.
void ScreenCare::goDark()
{
    // A ramp still running would light the panel again at its next step.
    m_ramp.stop();
    if (m_backlight && !m_viaLogind && m_backlight->hasPower()) {
        const std::string error = m_backlight->setPower(false);
        if (error.empty()) {
            m_dark = Dark::Backlight;
            return;
        }
        failed(error);
    }
    if (m_backlight) {
        writeLevel(0);
        // writeLevel drops m_backlight when it fails, so it is tested again. A write through the
        // login session counts as done here; its error arrives later, in setByLogind.
        if (m_backlight) {
            m_dark = Dark::Backlight;
            return;
        }
    }
    if (m_display) {
        if (m_display->setOn(false)) {
            m_dark = Dark::Dpms;
            return;
        }
        failed("the X server's DPMS refused to turn the display off");
        m_display.reset();
    }
    cover();
    m_dark = Dark::Cover;
}

void ScreenCare::wakeFromDark()
{
    switch (m_dark) {
    case Dark::Backlight:
        // Dark by level 0 needs nothing here: m_raw is then 0 and apply ramps up from it.
        if (m_backlight && !m_viaLogind && m_backlight->hasPower()) {
            const std::string error = m_backlight->setPower(true);
            if (!error.empty())
                failed(error);
        }
        break;
    case Dark::Dpms:
        if (m_display)
            m_display->setOn(true);
        break;
    case Dark::Cover:
        uncover();
        break;
    case Dark::None:
        break;
    }
    m_dark = Dark::None;
}

void ScreenCare::rampTo(int raw)
{
    if (m_raw < 0) { // the device's level was unknown: set it at once
        m_ramp.stop();
        writeLevel(raw);
        return;
    }
    // Starting from the last written level lets a new target in mid-ramp take over without a jump
    // in brightness.
    m_rampFrom = m_raw;
    m_rampTo = raw;
    m_rampStep = 0;
    if (m_rampFrom == m_rampTo)
        m_ramp.stop();
    else if (!m_ramp.isActive())
        m_ramp.start();
}

void ScreenCare::rampStep()
{
    ++m_rampStep;
    const int value = rampValue(m_rampFrom, m_rampTo, m_rampStep, kRampSteps);
    // On a coarse device many steps round to the same value: from 0 to 3, only steps 4, 8 and 12
    // write.
    if (value != m_raw)
        writeLevel(value);
    if (m_rampStep >= kRampSteps || !m_backlight)
        m_ramp.stop();
}

// Writes go straight to the device until one is denied; from then on m_viaLogind sends them
// through the login session. Any other error gives the backlight up.
void ScreenCare::writeLevel(int raw)
{
    if (!m_backlight)
        return;
    if (m_viaLogind) {
        setByLogind(raw);
        return;
    }
    bool denied = false;
    const std::string error = m_backlight->setBrightness(raw, &denied);
    if (error.empty()) {
        m_raw = raw;
        return;
    }
    if (denied && m_setup.logind) {
        // Not the panel's to write (no udev rule): the login session may.
        m_viaLogind = true;
        std::fprintf(stderr, "keystrel: %s; the backlight is set through the login session instead\n", error.c_str());
        setByLogind(raw);
        return;
    }
    failed(error);
}

void ScreenCare::setByLogind(int raw)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1/session/auto"),
        QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("SetBrightness"));
    call << QStringLiteral("backlight") << QString::fromStdString(m_backlight->name()) << static_cast<uint>(raw);
    // Taken as done before the reply comes, since the next ramp step, 25 ms on, compares against
    // m_raw.
    m_raw = raw;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<> reply = *w;
        // Several calls of one ramp can be under way; the first error drops m_backlight and later
        // ones stop here.
        if (!reply.isError() || !m_backlight)
            return;
        const bool dark = m_state == ScreenState::Off;
        failed("the login session's SetBrightness: " + reply.error().message().toStdString());
        // goDark had counted on this write, so the screen may still be lit while the state says
        // Off.
        if (dark && m_dark == Dark::Backlight) {
            cover();
            m_dark = Dark::Cover;
        }
    });
}

void ScreenCare::failed(const std::string &what)
{
    if (!m_failureSaid)
        std::fprintf(stderr, "keystrel: the backlight cannot be set (%s); the screen is not dimmed, and goes dark "
                             "under a black cover\n", what.c_str());
    m_failureSaid = true;
    // Has to come before the reset: a set m_backlight tells that the backlight failed and not the
    // display's power, which then becomes the next means.
    if (m_backlight && m_setup.displayPower)
        m_display = DisplayPower::forThisDisplay();
    m_backlight.reset();
    m_viaLogind = false;
    m_ramp.stop();
}

void ScreenCare::cover()
{
    if (!m_covers.empty())
        return;
    for (QScreen *screen : QGuiApplication::screens()) {
        auto *black = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint);
        black->setObjectName(QStringLiteral("screenCareCover"));
        black->setAttribute(Qt::WA_DeleteOnClose);
        black->setAutoFillBackground(true);
        QPalette p = black->palette();
        p.setColor(QPalette::Window, Qt::black);
        black->setPalette(p);
        black->setCursor(Qt::BlankCursor);
        black->setGeometry(screen->geometry());
        black->show();
        black->raise();
        // A cover that gets closed deletes itself; the QPointer then reads null and the delete in
        // uncover does nothing.
        m_covers.emplace_back(black);
    }
}

void ScreenCare::uncover()
{
    for (const QPointer<QWidget> &black : m_covers)
        delete black.data();
    m_covers.clear();
}

bool ScreenCare::eventFilter(QObject *watched, QEvent *event)
{
    const Input input = classify(event->type());
    if (input == Input::None)
        return QObject::eventFilter(watched, event);
    if (m_state != ScreenState::On) {
        if (input == Input::Press) {
            m_darkByRequest = false;
            m_sinceTouch.restart();
            evaluate();
            // evaluate has just turned the state to On, so the rest of this gesture reaches the
            // branch below. Without the flag, a button underneath would get the release of a press
            // it never saw.
            m_swallowing = true;
        }
        return true; // nothing underneath sees input while the screen is dim or dark
    }
    if (m_swallowing) {
        if (input == Input::Release)
            m_swallowing = false;
        return true;
    }
    // While awake, moves and releases count as activity too, not just presses.
    m_sinceTouch.restart();
    evaluate();
    return QObject::eventFilter(watched, event);
}

} // namespace keystrel::kiosk
