// The media view's frame, load and grid.
#include "shell/media_window.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "sections/media/media_section.h"
#include "serverlink/command_channel.h"
#include "shell/main_window.h"
#include "shell/section_host.h"

namespace keystrel::shell {

MediaWindow::MediaWindow(SectionHost &host)
    : ClockOnlyWindow(host, Section::Media, QStringLiteral("frmMediaControl"), QStringLiteral("Media Control"),
                      QStringLiteral("Timer1"))
{
    media::MediaSection::Context context;
    context.iniPath = iniPath();
    context.deviceFilePath = host.programDir() + "/" + keys::kDeviceFileName;
    context.skin = &m_skin;
    // Presses share the light section's channel: one queue, one envelope,
    // one server. The main window lives as long as the panel runs.
    context.channel = [this]() -> CommandChannel * {
        MainWindow *main = m_host.mainWindow();
        CommandChannel *channel = main ? main->lightChannel() : nullptr;
        if (channel && channel->baseUrl().isEmpty()) {
            // The light section sets the address when it opens; a panel that
            // started in another section has not opened it yet.
            namespace O = keys::options;
            const std::string ini = iniPath();
            const std::string hostName = ReadSetting(ini, O::kSection, O::kHostName, O::kHostNameDefault);
            const std::string port = ReadSetting(ini, O::kSection, O::kHostPort, O::kHostPortLightDefault);
            channel->setBaseUrl(QByteArray::fromStdString("http://" + hostName + ":" + port + "/"));
        }
        return channel;
    };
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
