// The music view (frmMusic): its frame, the status and clock timers that
// switching starts and stops, and the music section on the host's music link.
#pragma once

#include "shell/section_view.h"

#include "serverlink/command_channel.h"

#include <QPointer>

namespace keystrel::music {
class MusicSection;
}
namespace keystrel::servers {
class MusicLink;
}

namespace keystrel::shell {

// frmMusic: status poll (Timer1, 2000 ms) and clock/position (Timer2, 400 ms).
class MusicWindow : public SectionView
{
    Q_OBJECT
public:
    // The link is the host's: the window speaks through it and does not own it.
    MusicWindow(SectionHost &host, servers::MusicLink *link);
    ~MusicWindow() override;
    void load() override;
    void unload() override;
    void TimerStart() override;
    void TimerStop() override;
    forms::Control *statusTimer() const { return m_timer1; }
    forms::Control *positionTimer() const { return m_timer2; }
    music::MusicSection *musicSection() const { return m_music; }
    serverlink::CommandChannel *musicChannel() const { return m_channel; }

private:
    forms::Control *m_timer1 = nullptr;
    forms::Control *m_timer2 = nullptr;
    QPointer<servers::MusicLink> m_link;
    QPointer<serverlink::CommandChannel> m_channel; // the link's
    music::MusicSection *m_music = nullptr;
};

} // namespace keystrel::shell
