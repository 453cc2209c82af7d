// The music view (frmMusic): its frame and the status and clock timers that
// switching starts and stops.
#pragma once

#include "shell/section_view.h"

namespace keystrel::shell {

// frmMusic: status poll (Timer1, 2000 ms) and clock/position (Timer2, 400 ms).
class MusicWindow : public SectionView
{
    Q_OBJECT
public:
    explicit MusicWindow(SectionHost &host);
    void load() override;
    void TimerStart() override;
    void TimerStop() override;
    forms::Control *statusTimer() const { return m_timer1; }
    forms::Control *positionTimer() const { return m_timer2; }

private:
    forms::Control *m_timer1 = nullptr;
    forms::Control *m_timer2 = nullptr;
};

} // namespace keystrel::shell
