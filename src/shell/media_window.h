// The media view (frmMediaControl): the frame, the clock that runs from load
// on, and the media section's command grid.
#pragma once

#include "shell/clock_only_window.h"

namespace keystrel::media {
class MediaSection;
}
namespace keystrel::servers {
class HouseLink;
}

namespace keystrel::shell {

class MediaWindow : public ClockOnlyWindow
{
    Q_OBJECT
public:
    // Presses go through the host's house link (null: they go nowhere).
    MediaWindow(SectionHost &host, servers::HouseLink *house);
    void load() override;
    media::MediaSection *mediaSection() const { return m_media; }

private:
    media::MediaSection *m_media = nullptr;
};

} // namespace keystrel::shell
