// The web and media views' frame and clock.
#include "shell/clock_only_window.h"

#include "common/settings_keys.h"

namespace keystrel::shell {

using forms::Control;

ClockOnlyWindow::ClockOnlyWindow(SectionHost &host, Section section, const QString &formName,
                                 const QString &title, const QString &timerName)
    : SectionView(host, section, formName, title)
{
    addFrame();
    m_clock = addTimer(timerName, 1000);
    connect(m_clock, &Control::timeout, this, &SectionView::updateClock);
}

// MediaWindow overrides this without calling it and sets its label and starts its clock itself, so
// a change here does not reach the media view.
void ClockOnlyWindow::load()
{
    namespace S = keys::section;
    applyMainLabel(m_section == Section::Web ? S::kMainLabelWebDefault : S::kMainLabelDefault);
    SectionView::load();
    m_clock->start();
    // The timer first fires 1000 ms after its start, so the clock is filled once by hand.
    updateClock();
}

} // namespace keystrel::shell
