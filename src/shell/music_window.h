// The music view (frmMusic): its frame, the status and clock timers that
// switching starts and stops, and the music section on the music link.
#pragma once

#include "shell/section_view.h"

#include "serverlink/command_channel.h"
#include "servers/music_link.h"

#include <QPointer>

namespace keystrel::music {
class MusicSection;
}

namespace keystrel::shell {

// frmMusic: status poll (Timer1, 2000 ms) and clock/position (Timer2, 400 ms).
class MusicWindow : public SectionView
{
    Q_OBJECT
public:
    // On the link given, which stays its owner's and outlives the window;
    // without one the window makes a link of its own on a command channel.
    explicit MusicWindow(SectionHost &host, servers::MusicLink *link = nullptr);
    void load() override;
    void unload() override;
    void TimerStart() override;
    void TimerStop() override;
    forms::Control *statusTimer() const { return m_timer1; }
    forms::Control *positionTimer() const { return m_timer2; }
    music::MusicSection *musicSection() const { return m_music; }
    servers::MusicLink *musicLink() const { return m_link; }
    // The link's command channel; null on another transport (tests).
    CommandChannel *musicChannel() const;

private:
    forms::Control *m_timer1 = nullptr;
    forms::Control *m_timer2 = nullptr;
    QPointer<servers::MusicLink> m_link;
    bool m_ownLink = false;
    music::MusicSection *m_music = nullptr;
};

} // namespace keystrel::shell
