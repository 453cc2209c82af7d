// keystrel-shots: starts the panel from a program folder, opens each section
// view in turn and saves a picture of it, then exits. Used by the demo on a
// machine without a display and for looking at views during development.
#include "shell/app_setup.h"
#include "shell/main_window.h"
#include "shell/section_host.h"
#include "shell/section_view.h"
#include "sections/light/light_section.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>

using namespace keystrel::shell;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    setUpApplication(app);
    const QStringList args = app.arguments();
    if (args.size() < 3 || args.size() > 4) {
        std::fprintf(stderr, "usage: keystrel-shots PROGRAM_FOLDER OUTPUT_FOLDER [WIDTHxHEIGHT]\n");
        return 2;
    }
    const QString out = args[2];
    QDir().mkpath(out);
    QSize size(1024, 768);
    if (args.size() == 4) {
        const QStringList wh = args[3].split(u'x');
        if (wh.size() == 2)
            size = QSize(wh[0].toInt(), wh[1].toInt());
    }

    SectionHost host({QDir(args[1]).absolutePath().toStdString(), {}, true});
    host.start();

    const struct
    {
        Section section;
        const char *file;
    } shots[] = {{Section::Light, "1-light.png"},
                 {Section::Music, "2-music.png"},
                 {Section::Web, "3-web.png"},
                 {Section::Media, "4-media.png"}};
    int failures = 0;
    // Take the pictures from the event loop, once the light section has shown
    // its states and the poll has filled the information lines (its third
    // tick), or after a few seconds when the house does not answer.
    int ticks = 0;
    bool taken = false;
    auto takeShots = [&] {
        if (taken)
            return;
        taken = true;
        for (const auto &shot : shots) {
            SectionView *from = host.visibleView();
            if (from && from->section() != shot.section)
                host.navigate(from->section(), shot.section);
            SectionView *v = host.view(shot.section);
            if (!v || !v->isVisible()) {
                std::fprintf(stderr, "keystrel-shots: %s is not reachable\n", shot.file);
                ++failures;
                continue;
            }
            v->resize(size);
            QApplication::sendPostedEvents();
            const QString path = out + u'/' + QString::fromLatin1(shot.file);
            if (!v->grab().save(path)) {
                std::fprintf(stderr, "keystrel-shots: cannot write %s\n", qPrintable(path));
                ++failures;
            } else {
                std::printf("%s\n", qPrintable(path));
            }
        }
        app.exit(failures ? 1 : 0);
    };
    if (MainWindow *main = host.mainWindow(); main && host.startSection() == 1) {
        QObject::connect(main->lightSection(), &keystrel::light::LightSection::pollTicked, &app, [&] {
            if (++ticks == 3)
                QTimer::singleShot(200, &app, takeShots);
        });
        QTimer::singleShot(8000, &app, takeShots);
    } else {
        QTimer::singleShot(300, &app, takeShots);
    }
    return app.exec();
}
