// keystrel-shots: starts the panel from a program folder, opens each section
// view in turn and saves a picture of it, then exits. Used by the demo on a
// machine without a display and for looking at views during development.
#include "keyboard/onscreen_keyboard.h"
#include "options/frm_options.h"
#include "sections/health/health_line.h"
#include "sections/light/level_panel.h"
#include "sections/light/light_section.h"
#include "sections/music/music_section.h"
#include "sections/music/now_playing_view.h"
#include "sections/web/web_section.h"
#include "shell/app_setup.h"
#include "shell/main_window.h"
#include "shell/music_window.h"
#include "shell/section_host.h"
#include "shell/section_view.h"
#include "shell/web_window.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <functional>
#include <initializer_list>
#include <QTimer>
#include <memory>
#include <cstdio>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <QUrl>
#include <string>

using namespace keystrel::shell;

namespace {
// A control request to the simulated house on this machine ("fault:clear").
bool simControl(int port, const char *what)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0;
    const std::string request = std::string("GET /sim:") + what + " HTTP/1.0\r\n\r\n";
    ok = ok && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    char reply[512];
    ok = ok && ::recv(fd, reply, sizeof reply, 0) > 0;
    ::close(fd);
    return ok;
}
} // namespace

int main(int argc, char **argv)
{
    // The web view's engine shares the toolkit's context, draws without a
    // GPU on a virtual display, and (for this tool only, when the demo runs
    // as root) runs without its sandbox, which refuses root.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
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
    // A window over a view, as the panel shows it: the view's picture with
    // the window's drawn at its place.
    auto takeOver = [&](Section section, std::initializer_list<QWidget *> over, const char *file) {
        SectionView *v = host.view(section);
        for (QWidget *w : over)
            if (!v || !w || !w->isVisible()) {
                std::fprintf(stderr, "keystrel-shots: %s has nothing to show\n", file);
                ++failures;
                return;
            }
        QApplication::sendPostedEvents();
        QPixmap picture = v->grab();
        QPainter painter(&picture);
        for (QWidget *w : over)
            painter.drawPixmap(w->mapToGlobal(QPoint(0, 0)) - v->mapToGlobal(QPoint(0, 0)), w->grab());
        painter.end();
        const QString path = out + u'/' + QString::fromLatin1(file);
        if (!picture.save(path)) {
            std::fprintf(stderr, "keystrel-shots: cannot write %s\n", qPrintable(path));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(path));
        }
    };
    // The options dialog over the light view, on its music server page and
    // its first page (the screen's settings), its last (the house's MQTT
    // broker); the
    // on-screen keyboard under the web view's address box, or under the
    // dialog's host box where the web section is off.
    auto takeDialogs = [&] {
        if (SectionView *from = host.visibleView(); from && from->section() != Section::Light)
            host.navigate(from->section(), Section::Light);
        host.openOptions();
        auto *options = qobject_cast<keystrel::options::FrmOptions *>(host.optionsDialog());
        if (options) {
            options->selectTab(2);
            takeOver(Section::Light, {options}, "5-options.png");
            options->selectTab(0);
            takeOver(Section::Light, {options}, "5-options-general.png");
            options->selectTab(4);
            takeOver(Section::Light, {options}, "5-options-mqtt.png");
        }
        keystrel::keyboard::OnScreenKeyboard *keyboard = host.onScreenKeyboard();
        if (!keyboard) {
            std::fprintf(stderr, "keystrel-shots: OnScreenKeyboard is not 1, no keyboard to show\n");
            ++failures;
            return;
        }
        if (host.sectionEnabled(Section::Web) && options) {
            options->close();
            host.navigate(Section::Light, Section::Web);
            SectionView *web = host.view(Section::Web);
            keystrel::forms::Control *address = web ? web->control(QStringLiteral("web_URL")) : nullptr;
            if (address && address->lineEdit()) {
                keyboard->openFor(address->lineEdit());
                takeOver(Section::Web, {keyboard}, "6-keyboard.png");
            } else {
                std::fprintf(stderr, "keystrel-shots: the web view has no address box web_URL\n");
                ++failures;
            }
        } else if (options) {
            keyboard->openFor(options->gc(QStringLiteral("HostName")));
            takeOver(Section::Light, {options, keyboard}, "6-keyboard.png");
        }
        keyboard->close();
    };
    // The light view while its house server does not answer: once the view
    // shows its states, the simulated house is told to drop every request
    // and a light is pressed; the picture is taken once the view says so
    // (then the house answers again and takes the press).
    auto takeNoAnswer = [&] {
        MainWindow *main = host.mainWindow();
        const QUrl house(QString::fromLatin1(main ? main->lightSection()->hostBaseUrl() : QByteArray()));
        if (!main || house.port() <= 0) {
            app.exit(failures ? 1 : 0);
            return;
        }
        if (SectionView *from = host.visibleView(); from && from->section() != Section::Light)
            host.navigate(from->section(), Section::Light);
        QTimer::singleShot(1500, &app, [&, main, house] {
        if (!simControl(house.port(), "fault:close:-1")) {
            app.exit(failures ? 1 : 0);
            return;
        }
        if (keystrel::forms::Control *press = main->control(QStringLiteral("light_a"), 1))
            emit press->clicked();
        auto *wait = new QTimer(&app);
        auto waited = std::make_shared<int>(0);
        QObject::connect(wait, &QTimer::timeout, &app, [&, wait, waited, main, house] {
            if (!main->lightSection()->health()->showing() && ++*waited < 100)
                return;
            wait->stop();
            takeShot(Section::Light, "7-light-no-answer.png");
            simControl(house.port(), "fault:clear");
            app.exit(failures ? 1 : 0);
        });
        wait->start(100);
        });
    };
    auto takeDialogsAndNoAnswer = [&] {
        takeDialogs();
        takeNoAnswer();
    };
    // The now playing view over the music view, once the playing song's
    // cover is on it (or after a few seconds without); only a music server
    // with extensions has it.
    auto takeNowPlaying = [&] {
        auto *music = dynamic_cast<MusicWindow *>(host.view(Section::Music));
        keystrel::music::NowPlayingView *now
            = music && music->musicSection() ? music->musicSection()->nowPlaying() : nullptr;
        if (!now || !(now->features().cover || now->features().seek)) {
            std::fprintf(
                stderr, "keystrel-shots: the music server has no extensions, so no now playing view\n");
            takeDialogsAndNoAnswer();
            return;
        }
        if (SectionView *from = host.visibleView(); from && from->section() != Section::Music)
            host.navigate(from->section(), Section::Music);
        auto taken = std::make_shared<bool>(false);
        auto shoot = [&, now, taken] {
            if (*taken)
                return;
            *taken = true;
            takeShot(Section::Music, "8-now-playing.png");
            now->close();
            takeDialogsAndNoAnswer();
        };
        QObject::connect(now, &keystrel::music::NowPlayingView::coverShown, &app, [&app, shoot](int song) {
            if (song >= 0)
                QTimer::singleShot(300, &app, shoot);
        });
        now->open();
        QTimer::singleShot(5000, &app, shoot);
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
        takeNowPlaying();
    };
    // The web view opened ahead of its picture, which is taken once its start
    // page has loaded (or after a few seconds when no page comes).
    bool webOpened = false;
    auto openWebThenRest = [&] {
        if (webOpened)
            return;
        webOpened = true;
        if (SectionView *from = host.visibleView(); from && from->section() != Section::Web)
            host.navigate(from->section(), Section::Web);
        auto *web = dynamic_cast<WebWindow *>(host.view(Section::Web));
        keystrel::web::WebSection *section = web ? web->webSection() : nullptr;
        if (section && section->browser() && !section->defaultUrl().isEmpty()) {
            QObject::connect(section, &keystrel::web::WebSection::loadFinished, &app,
                             [&] { QTimer::singleShot(500, &app, takeRest); });
            QTimer::singleShot(10000, &app, takeRest);
        } else {
            takeRest();
        }
    };
    // The light view first, once it has shown its states and the poll has
    // filled the information lines (its third tick), or after a few seconds
    // when the house does not answer; then the music view is opened and
    // given the time to read its list.
    bool lightTaken = false;
    std::function<void()> takeMusic;
    // The level panel over the light view, open for the first light (the
    // demo house's dimmable A1) once it shows that light's values, or after
    // a few seconds without; a house without levels has no such picture.
    auto takeLevel = [&] {
        MainWindow *main = host.mainWindow();
        keystrel::light::LightSection *light = main ? main->lightSection() : nullptr;
        keystrel::light::LevelPanel *panel = light ? light->levelPanel() : nullptr;
        if (!panel || !light->features().level) {
            std::fprintf(stderr, "keystrel-shots: the house server has no levels, so no level panel\n");
            takeMusic();
            return;
        }
        auto taken = std::make_shared<bool>(false);
        auto shoot = [&, panel, taken] {
            if (*taken)
                return;
            *taken = true;
            if (panel->isOpen())
                takeShot(Section::Light, "1-light-level.png");
            else
                std::fprintf(stderr, "keystrel-shots: the first light has no level, so no level panel\n");
            panel->close();
            takeMusic();
        };
        QObject::connect(panel, &keystrel::light::LevelPanel::valuesShown, &app,
                         [&app, shoot] { QTimer::singleShot(200, &app, shoot); });
        light->openLevel(1);
        QTimer::singleShot(5000, &app, shoot);
    };
    auto takeLight = [&] {
        if (lightTaken)
            return;
        lightTaken = true;
        takeShot(Section::Light, shots[0].file);
        takeLevel();
    };
    takeMusic = [&] {
        if (SectionView *from = host.visibleView(); from && from->section() != Section::Music)
            host.navigate(from->section(), Section::Music);
        auto *music = dynamic_cast<MusicWindow *>(host.view(Section::Music));
        if (music && music->isVisible() && music->musicSection() && music->musicSection()->reading()) {
            keystrel::music::MusicSection *ms = music->musicSection();
            QObject::connect(ms, &keystrel::music::MusicSection::listLoaded, &app, [&app, ms, music] {
              // Once the server binding has finished (right after the list).
              QTimer::singleShot(0, &app, [&app, ms, music] {
                // A room in use: a few songs queued, the playing song's
                // category picked as the filter, the line naming the song.
                const std::size_t count = ms->table().songCount();
                for (std::size_t row : {std::size_t(3), std::size_t(11), std::size_t(26)})
                    if (row < count)
                        ms->songDoubleClicked(static_cast<int>(row));
                const int current = music->control(QStringLiteral("lstSongs"))->selectedRow();
                const auto &categoryOf = ms->table().categoryList.categoryOf;
                if (current >= 0 && static_cast<std::size_t>(current) < categoryOf.size()) {
                    music->control(QStringLiteral("lstSongTypes"))->setRowSelected(categoryOf[current], true);
                    ms->filterClicked(true);
                }
                QObject::connect(ms, &keystrel::music::MusicSection::statusPolled, &app, [ms, music] {
                    if (music->control(QStringLiteral("txtCurrentSong"))->caption().startsWith(QStringLiteral("Playing: ")))
                        ms->setProperty("shotReady", true);
                });
              });
            });
            // The picture once the poll has named the playing song and the
            // position line has moved on (or after a few seconds without).
            auto *wait = new QTimer(&app);
            wait->setInterval(100);
            auto waited = std::make_shared<int>(0);
            QObject::connect(wait, &QTimer::timeout, &app, [&, wait, waited, ms] {
                if (ms->property("shotReady").toBool() || ++*waited > 120) {
                    wait->stop();
                    QTimer::singleShot(900, &app, openWebThenRest);
                }
            });
            wait->start();
        } else {
            openWebThenRest();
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
