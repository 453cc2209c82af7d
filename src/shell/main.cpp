// keystrel: the panel. Its program folder is the executable's own folder.
#include "shell/app_setup.h"
#include "shell/section_host.h"
#include "shell/section_view.h"

#include <QApplication>
#include <cstdio>
#include <ctime>

namespace {

// With KEYSTREL_TRACE_STARTUP set, the panel reports on stderr when the first
// view has been painted (used by the start-up benchmark).
void traceFirstFrame(keystrel::shell::SectionHost &host)
{
    if (qEnvironmentVariableIsEmpty("KEYSTREL_TRACE_STARTUP"))
        return;
    QObject::connect(&host, &keystrel::shell::SectionHost::viewLoaded, &host,
                     [&host](keystrel::shell::Section s) {
                         keystrel::shell::SectionView *v = host.view(s);
                         QObject::connect(v, &keystrel::forms::Form::firstPainted, v, [] {
                             timespec ts;
                             clock_gettime(CLOCK_MONOTONIC, &ts);
                             std::fprintf(stderr, "keystrel: first-frame %lld.%09ld\n",
                                          static_cast<long long>(ts.tv_sec), ts.tv_nsec);
                             std::fflush(stderr);
                         });
                     });
}

} // namespace

int main(int argc, char **argv)
{
    // The web section's engine, loaded when the section first opens, shares
    // the toolkit's contexts; that can only be asked for before the
    // application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    keystrel::shell::setUpApplication(app);
    keystrel::shell::SectionHost host({QCoreApplication::applicationDirPath().toStdString(), {}, false});
    QObject::connect(&host, &keystrel::shell::SectionHost::finished, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    traceFirstFrame(host);
    host.start();
    return app.exec();
}
