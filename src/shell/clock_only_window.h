// The web and media views (frmWeb, frmMediaControl): the frame and a clock
// that runs from load on.
#pragma once

#include "shell/section_view.h"

namespace keystrel::shell {

// frmWeb and frmMediaControl: a clock timer that runs from load on.
class ClockOnlyWindow : public SectionView
{
    Q_OBJECT
public:
    ClockOnlyWindow(SectionHost &host, Section section, const QString &formName, const QString &title,
                    const QString &timerName);
    void load() override;
    forms::Control *clockTimer() const { return m_clock; }

protected:
    // The clock runs from load on; the first lines show at once.
    void startClock()
    {
        m_clock->start();
        updateClock();
    }

private:
    forms::Control *m_clock = nullptr;
};

} // namespace keystrel::shell
