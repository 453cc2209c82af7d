// Screen care for a panel that is on day and night: after a while without a
// touch, a black cover goes over every screen; the touch (or press, or key)
// that wakes it only wakes it, and nothing underneath sees that touch.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <string>
#include <vector>

class QWidget;

namespace keystrel::kiosk {

class ScreenCare : public QObject
{
    Q_OBJECT
public:
    // Watches the whole application's input from now on. With no idle time
    // the screen goes dark only when told to (blankNow).
    explicit ScreenCare(std::chrono::milliseconds idle, QObject *parent = nullptr);
    ~ScreenCare() override;

    bool blanked() const { return !m_covers.empty(); }
    std::chrono::milliseconds idle() const { return std::chrono::milliseconds(m_idle.interval()); }

    // As the house asks (a command over MQTT): dark now, or awake now with
    // the idle time starting again.
    void blankNow() { blank(); }
    void wakeNow() { wake(); }

    // [Options] IdleMinutes: a whole number of minutes above 0 (at most a
    // week); anything else, or nothing, leaves the screen on.
    static std::chrono::milliseconds idleFromSetting(const std::string &minutes);

signals:
    void blankedChanged(bool blanked);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void blank();
    void wake();
    void restartIdle();

    QTimer m_idle;
    std::vector<QPointer<QWidget>> m_covers;
    // From the waking press to its release, the whole gesture is swallowed.
    bool m_swallowing = false;
};

} // namespace keystrel::kiosk
