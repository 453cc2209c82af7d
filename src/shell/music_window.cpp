// The music view's frame and timers.
#include "shell/music_window.h"

namespace keystrel::shell {

using forms::Control;

MusicWindow::MusicWindow(SectionHost &host)
    : SectionView(host, Section::Music, QStringLiteral("frmMusic"), QStringLiteral("Music Center"))
{
    addFrame();
    m_timer1 = addTimer(QStringLiteral("Timer1"), 2000);
    m_timer2 = addTimer(QStringLiteral("Timer2"), 400);
    connect(m_timer2, &Control::timeout, this, &SectionView::updateClock);
}

void MusicWindow::load()
{
    applyMainLabel("err");
    SectionView::load();
}

void MusicWindow::TimerStart()
{
    m_timer1->start();
    m_timer2->start();
    updateClock();
}

void MusicWindow::TimerStop()
{
    m_timer1->stop();
    m_timer2->stop();
}

} // namespace keystrel::shell
