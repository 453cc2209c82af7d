// Screen care for a panel that is on day and night: its level by the hour,
// dimmed and then dark after a while without a touch, by the backlight where
// the machine has one, else by the display's power (DPMS on X11), else under
// a black cover over every screen. The touch (or press, or key) that wakes it
// from dim or dark only wakes it: nothing underneath sees that touch. The
// rules are screen_rules.h; this is the thin side that carries them out.
#pragma once

#include "kiosk/backlight.h"
#include "kiosk/screen_rules.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace keystrel::kiosk {

class DisplayPower;

struct ScreenCareSetup
{
    ScreenRules rules;
    std::string backlight = "auto"; // [Options] Backlight
    std::string backlightFolder;    // empty: backlightClassFolder()
    bool displayPower = true;       // DPMS where there is no backlight (X11)
    bool logind = true;             // logind's SetBrightness where the files refuse the panel
    std::function<Ms()> timeOfDay;  // empty: the local time
};

class ScreenCare : public QObject
{
    Q_OBJECT
public:
    // Watches the whole application's input from now on.
    explicit ScreenCare(ScreenCareSetup setup, QObject *parent = nullptr);
    // Only the cover, after `idle` without input.
    explicit ScreenCare(std::chrono::milliseconds idle, QObject *parent = nullptr);
    ~ScreenCare() override;

    // Dark, by whatever means.
    bool blanked() const { return m_state == ScreenState::Off; }
    ScreenState state() const { return m_state; }
    // The level that holds now (0 when dark).
    int percent() const { return m_percent; }
    // The backlight device in use, or empty.
    std::string backlightName() const { return m_backlight ? m_backlight->name() : std::string(); }
    bool covered() const { return !m_covers.empty(); }
    bool ramping() const { return m_ramp.isActive(); }
    // The time without a touch after which the screen goes dark (0: never).
    std::chrono::milliseconds idle() const { return m_setup.rules.offAfter; }

    // As the house asks (a command over MQTT): dark now, until the next touch
    // or wake; or awake now, the time without a touch starting again.
    void blankNow();
    void wakeNow();
    // The awake level (percent) from now on, as [Options] Brightness is.
    void setAwakeBrightness(int percent);

    // [Options] IdleMinutes: a whole number of minutes above 0 (at most a
    // week); anything else, or nothing, leaves the screen on.
    static std::chrono::milliseconds idleFromSetting(const std::string &minutes);

public slots:
    // The bound music server plays (or no longer does, or is no longer known).
    void setMusicPlaying(bool playing);

signals:
    void blankedChanged(bool blanked);
    void stateChanged(keystrel::kiosk::ScreenState state, int percent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void evaluate();
    void apply(const ScreenDecision &d);
    void goDark();
    void wakeFromDark();
    void rampTo(int raw);
    void rampStep();
    void writeLevel(int raw);
    void setByLogind(int raw);
    void cover();
    void uncover();
    // The first failure of a means is said once; it is not used again.
    void failed(const std::string &what);

    enum class Dark { None, Backlight, Dpms, Cover };

    ScreenCareSetup m_setup;
    std::optional<Backlight> m_backlight;
    bool m_viaLogind = false;
    std::unique_ptr<DisplayPower> m_display;
    bool m_failureSaid = false;
    QElapsedTimer m_sinceTouch;
    QTimer m_check;
    QTimer m_ramp;
    int m_rampFrom = 0;
    int m_rampTo = 0;
    int m_rampStep = 0;
    int m_raw = -1; // the device value last written
    ScreenState m_state = ScreenState::On;
    int m_percent = -1;
    Dark m_dark = Dark::None;
    bool m_playing = false;
    bool m_darkByRequest = false; // blankNow, until a touch or a wake
    std::vector<QPointer<QWidget>> m_covers;
    // From the waking press to its release, the whole gesture is swallowed.
    bool m_swallowing = false;
};

} // namespace keystrel::kiosk
