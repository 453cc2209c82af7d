// keystrel: the panel. Its program folder is the executable's own folder.
#include "shell/app_setup.h"
#include "shell/section_host.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    keystrel::shell::setUpApplication(app);
    keystrel::shell::SectionHost host({QCoreApplication::applicationDirPath().toStdString(), {}, false});
    QObject::connect(&host, &keystrel::shell::SectionHost::finished, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    host.start();
    return app.exec();
}
