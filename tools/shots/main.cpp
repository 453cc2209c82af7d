// keystrel-shots: starts the panel from a program folder, opens each section
// view in turn and saves a picture of it, then exits. Used by the demo on a
// machine without a display and for looking at views during development.
#include "shell/app_setup.h"
#include "shell/main_window.h"
#include "shell/music_window.h"
#include "sections/music/music_section.h"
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
    auto takeShot = [&](Section section, const char *file) {
        SectionView *from = host.visibleView();
        if (from && from->section() != section)
            host.navigate(from->section(), section);
        SectionView *v = host.view(section);
        if (!v || !v->isVisible()) {
            std::fprintf(stderr, "keystrel-shots: %s is not reachable\n", file);
            ++failures;
            return;
        }
        v->resize(size);
        QApplication::sendPostedEvents();
        const QString path = out + u'/' + QString::fromLatin1(file);
        if (!v->grab().save(path)) {
            std::fprintf(stderr, "keystrel-shots: cannot write %s\n", qPrintable(path));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(path));
        }
    };
    // The other views, once the music view has read its song list (or after
    // a few seconds when its server does not answer).
    bool restTaken = false;
    auto takeRest = [&] {
        if (restTaken)
            return;
        restTaken = true;
        for (const auto &shot : shots)
            if (shot.section != Section::Light)
                takeShot(shot.section, shot.file);
        app.exit(failures ? 1 : 0);
    };
    // The light view first, once it has shown its states and the poll has
    // filled the information lines (its third tick), or after a few seconds
    // when the house does not answer; then the music view is opened and
    // given the time to read its list.
    bool lightTaken = false;
    auto takeLight = [&] {
        if (lightTaken)
            return;
        lightTaken = true;
        takeShot(Section::Light, shots[0].file);
        if (SectionView *from = host.visibleView(); from && from->section() != Section::Music)
            host.navigate(from->section(), Section::Music);
        auto *music = dynamic_cast<MusicWindow *>(host.view(Section::Music));
        if (music && music->isVisible() && music->musicSection() && music->musicSection()->reading()) {
            QObject::connect(music->musicSection(), &keystrel::music::MusicSection::listLoaded, &app,
                             [&] { QTimer::singleShot(200, &app, takeRest); });
            QTimer::singleShot(8000, &app, takeRest);
        } else {
            takeRest();
        }
    };
    int ticks = 0;
    if (MainWindow *main = host.mainWindow(); main && host.startSection() == 1) {
        QObject::connect(main->lightSection(), &keystrel::light::LightSection::pollTicked, &app, [&] {
            if (++ticks == 3)
                QTimer::singleShot(200, &app, takeLight);
        });
        QTimer::singleShot(8000, &app, takeLight);
    } else {
        QTimer::singleShot(300, &app, takeLight);
    }
    return app.exec();
}
