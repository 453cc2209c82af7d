// The web view's frame, load and web section.
#include "shell/web_window.h"

#include "sections/web/web_section.h"
#include "shell/section_host.h"

#include <QApplication>

namespace keystrel::shell {

WebWindow::WebWindow(SectionHost &host)
    : ClockOnlyWindow(host, Section::Web, QStringLiteral("frmWeb"), QStringLiteral("Main Control"),
                      QStringLiteral("Timer2"))
{
    m_title->move(0, 0);
    web::WebSection::Context context;
    context.iniPath = iniPath();
    // Code is loaded only from beside the panel's own program, never from
    // the house's folder (settings, skins), which the panel's user may write.
    context.moduleFolders = {QCoreApplication::applicationDirPath().toStdString()};
    m_web = new web::WebSection(*this, std::move(context));
}

void WebWindow::load()
{
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_date->setCaption(QString());
    m_time->setCaption(QString());
    loadBackgroundAndSkin();
    m_web->load();
    startClock();
    QApplication::restoreOverrideCursor();
}

} // namespace keystrel::shell
