// The level panel over the light grid for a dimmable device: a large level
// bar to drag, the colour temperature where the device has one, on, off and
// close. It reads the open device's level while it is open (and nothing
// while it is closed) and closes itself after a minute without a touch. Its
// rules are in level_logic.h; this is the view and the traffic.
#pragma once

#include "sections/light/level_logic.h"

#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

class QTimer;

namespace keystrel::servers {
class HouseLink;
}
namespace keystrel::forms {
class Control;
class Form;
} // namespace keystrel::forms

namespace keystrel::light {

class LevelPanel : public QObject
{
    Q_OBJECT
public:
    using Ms = LevelPanelLogic::Ms;
    using Clock = std::function<Ms()>;
    // The section's on/off press of a button, and its status refresh.
    using Press = std::function<void(int button, bool on)>;
    // After a level set: with the level the server took, the grid shows it;
    // without (refused), the grid reads the device again.
    using Refresh = std::function<void(int button, std::optional<int> takenLevel)>;

    // Adds the controls to the window (before its skin pass, so a skin
    // styles them by name). Its questions go through the section's link.
    LevelPanel(forms::Form &window, servers::HouseLink &link, Press press, Refresh refresh, QObject *parent);
    ~LevelPanel() override;

    // Asks which controls the device has and opens for one with a level.
    QCoro::Task<> openFor(int button, QByteArray code, QString name);
    void close();
    bool isOpen() const { return m_logic.isOpen(); }
    // The window is going: nothing more is sent.
    void end();

    // One tick of the panel's poll (its timer runs only while it is open).
    QCoro::Task<> pollTick();
    // Tests: the clock the minute without a touch is measured on.
    void setClock(Clock clock) { m_clock = std::move(clock); }

signals:
    void openChanged(bool open);
    // A poll's answers are on the panel.
    void valuesShown();

private:
    void addControls();
    forms::Control *control(const char *name) const;
    Ms now() const { return m_clock(); }
    void touched();
    void showLevel(std::optional<int> level);
    void showKelvin(std::optional<int> kelvin);
    void dragLevel(QPointF at);
    void dragKelvin(QPointF at);
    QCoro::Task<> sendSet(bool kelvin, int value);
    bool usable() const;

    forms::Form &m_window;
    QPointer<servers::HouseLink> m_link;
    Press m_press;
    Refresh m_refresh;
    Clock m_clock;
    LevelPanelLogic m_logic;
    QTimer *m_poll = nullptr;
    bool m_ended = false;
    bool m_polling = false;
    // A finger on a bar: the poll leaves it where the finger is.
    bool m_draggingLevel = false, m_draggingKelvin = false;
    int m_dragLevel = 0, m_dragKelvin = 0;
};

} // namespace keystrel::light
