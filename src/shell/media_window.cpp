// The media view's frame, load and grid.
#include "shell/media_window.h"

#include "common/settings_keys.h"
#include "sections/media/media_section.h"
#include "shell/section_host.h"

namespace keystrel::shell {

MediaWindow::MediaWindow(SectionHost &host, servers::HouseLink *house)
    : ClockOnlyWindow(host, Section::Media, QStringLiteral("frmMediaControl"), QStringLiteral("Media Control"),
                      QStringLiteral("Timer1"))
{
    media::MediaSection::Context context;
    context.iniPath = iniPath();
    context.deviceFilePath = host.programDir() + "/" + keys::kDeviceFileName;
    context.skin = &m_skin;
    // Presses go to the house server the light section speaks to, in its
    // one line of requests; the host binds the link at start-up, so a panel
    // that starts here has the server before the light section opens.
    context.link = house;
    m_media = new media::MediaSection(*this, std::move(context));
}

void MediaWindow::load()
{
    m_date->setCaption(QString());
    m_time->setCaption(QString());
    applyMainLabel(keys::section::kMainLabelDefault);
    loadBackgroundAndSkin();
    m_media->build();
    startClock();
}

} // namespace keystrel::shell
