// The main window (frmMain): the start-up view that hosts the light section,
// with the two information lines, the setup button, the clock and the light
// poll timers. The light section speaks through the shell's house link.
#pragma once

#include "shell/section_view.h"

#include <QPointer>

namespace keystrel::light {
class LightSection;
}
namespace keystrel::servers {
class HouseLink;
}

namespace keystrel::shell {

// frmMain: the start-up window that hosts the light section.
class MainWindow : public SectionView
{
    Q_OBJECT
public:
    // The link is the host's and outlives the window.
    MainWindow(SectionHost &host, servers::HouseLink &house);
    void load() override;
    void unload() override;
    void TimerStart() override;
    void TimerStop() override;

    // Section entry: re-reads the light settings, applies full-screen mode and
    // the title. The grid and its states are built on top of this.
    virtual void openLightSection();

    // Light-grid values that start-up resets before the skin pass.
    void resetLightSkinValues();

    forms::Control *custom1() const { return m_custom1; }
    forms::Control *custom2() const { return m_custom2; }
    forms::Control *setupButton() const { return m_setup; }
    forms::Control *clockTimer() const { return m_timer2; }
    forms::Control *pollTimer() const { return m_timer3; }
    light::LightSection *lightSection() const { return m_light; }

signals:
    void setupRequested();

private:
    forms::Control *m_custom1 = nullptr;
    forms::Control *m_custom2 = nullptr;
    forms::Control *m_setup = nullptr;
    forms::Control *m_timer2 = nullptr;
    forms::Control *m_timer3 = nullptr;
    QPointer<servers::HouseLink> m_house;
    light::LightSection *m_light = nullptr;
};

} // namespace keystrel::shell
