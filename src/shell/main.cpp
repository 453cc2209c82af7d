// keystrel: the panel. Its program folder is the executable's own folder
// unless the command line or KEYSTREL_PANEL_DIR names another (or the own
// folder holds no settings and the house's folder does).
#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "device/device_config.h"
#include "device/panel_device.h"
#include "kiosk/command_line.h"
#include "kiosk/quit_signals.h"
#include "kiosk/screen_care.h"
#include "kiosk/service_notifier.h"
#include "kiosk/single_instance.h"
#include "shell/app_setup.h"
#include "shell/mqtt_switch_off.h"
#include "shell/section_host.h"
#include "shell/section_view.h"
#include "shell/shell_panel.h"

#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace {

// The service manager hears the panel is ready once a view is on screen.
// With KEYSTREL_TRACE_STARTUP set, the panel also reports on stderr when the
// first view has been painted (used by the start-up benchmark).
void onFirstFrame(keystrel::shell::SectionHost &host, keystrel::kiosk::ServiceNotifier &notifier)
{
    const bool trace = !qEnvironmentVariableIsEmpty("KEYSTREL_TRACE_STARTUP");
    QObject::connect(&host, &keystrel::shell::SectionHost::viewLoaded, &host,
                     [&host, &notifier, trace](keystrel::shell::Section s) {
                         keystrel::shell::SectionView *v = host.view(s);
                         QObject::connect(v, &keystrel::forms::Form::firstPainted, v, [&notifier, trace] {
                             if (trace) {
                                 timespec ts;
                                 clock_gettime(CLOCK_MONOTONIC, &ts);
                                 std::fprintf(stderr, "keystrel: first-frame %lld.%09ld\n",
                                              static_cast<long long>(ts.tv_sec), ts.tv_nsec);
                                 std::fflush(stderr);
                             }
                             notifier.notifyReady();
                         });
                     });
}

// A panel without settings says so on its first view, where the person who
// started it looks, not only in the log.
void showFolderNote(keystrel::shell::SectionHost &host, const std::string &note)
{
    auto shown = std::make_shared<bool>(false);
    QObject::connect(&host, &keystrel::shell::SectionHost::viewLoaded, &host,
                     [&host, note, shown](keystrel::shell::Section s) {
                         if (*shown)
                             return;
                         *shown = true;
                         QWidget *view = host.view(s);
                         QString text = QString::fromStdString(note);
                         if (!text.isEmpty())
                             text[0] = text[0].toUpper();
                         auto *label = new QLabel(text, view);
                         label->setObjectName(QStringLiteral("programFolderNote"));
                         label->setWordWrap(true);
                         label->setAlignment(Qt::AlignCenter);
                         label->setMargin(12);
                         label->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0, 0, 0, 200); "
                                                             "font-size: 18px; }"));
                         const int width = std::max(200, view->width() * 4 / 5);
                         label->setFixedWidth(width);
                         label->adjustSize();
                         label->move((view->width() - width) / 2, view->height() / 3);
                         label->raise();
                         label->show();
                     });
}

} // namespace

int main(int argc, char **argv)
{
    namespace kiosk = keystrel::kiosk;
    // Version and help answer before the toolkit looks for a display.
    const kiosk::CommandLine cl =
        kiosk::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::getenv(kiosk::kProgramDirVariable));
    switch (cl.action) {
    case kiosk::CommandLine::Action::Version:
        std::fputs(kiosk::versionText().c_str(), stdout);
        return 0;
    case kiosk::CommandLine::Action::Help:
        std::fputs(kiosk::helpText().c_str(), stdout);
        return 0;
    case kiosk::CommandLine::Action::Error:
        std::fprintf(stderr, "keystrel: %s (see keystrel --help)\n", cl.error.c_str());
        return 2;
    case kiosk::CommandLine::Action::Run:
        break;
    }
    keystrel::shell::preferHugePageHeap(argv);

    // No GL at start: the web section makes the context its engine shares
    // when it first opens.
    keystrel::shell::keepGlOffAtStart();
    QApplication app(argc, argv);
    keystrel::shell::setUpApplication(app);

    const QString display = kiosk::displayKey(QGuiApplication::platformName(), qEnvironmentVariable("DISPLAY"),
                                              qEnvironmentVariable("WAYLAND_DISPLAY"));
    std::unique_ptr<kiosk::SingleInstance> instance;
    if (!display.isEmpty()) {
        QString noFolder;
        const QString lockFolder = kiosk::defaultLockFolder(&noFolder);
        instance = std::make_unique<kiosk::SingleInstance>(display, lockFolder);
        if (!instance->acquire()) {
            std::fprintf(stderr, "keystrel: a panel is already running on this display (%s, process %lld); not "
                                 "starting another\n",
                         display.toLocal8Bit().constData(), static_cast<long long>(instance->holderPid()));
            return 1;
        }
        if (!instance->problem().isEmpty())
            std::fprintf(stderr,
                "keystrel: the one-panel-per-display lock cannot be taken (%s); starting without "
                "it, so a second panel on this display would not be refused\n",
                (lockFolder.isEmpty() ? noFolder : instance->problem()).toLocal8Bit().constData());
    }

    // SIGTERM (the service manager's stop) ends the panel as its Exit image
    // does: status 0, and STOPPING=1 said.
    std::string signalError;
    if (!kiosk::quitOnSignals(app, signalError, "keystrel"))
        std::fprintf(stderr, "keystrel: SIGTERM cannot be caught (%s); a stop ends the panel at once\n",
                     signalError.c_str());

    const kiosk::ProgramFolder folder =
        kiosk::chooseProgramFolder(cl, QCoreApplication::applicationDirPath().toStdString());
    if (!folder.note.empty())
        std::fprintf(stderr, "keystrel: %s\n", folder.note.c_str());
    kiosk::ServiceNotifier notifier;
    auto hostOwner = std::make_unique<keystrel::shell::SectionHost>(
        keystrel::shell::SectionHost::Options{folder.path, {}, false});
    keystrel::shell::SectionHost &host = *hostOwner;
    if (!folder.hasSettings)
        showFolderNote(host, folder.note);
    QObject::connect(&host, &keystrel::shell::SectionHost::finished, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    onFirstFrame(host, notifier);
    namespace keys = keystrel::keys;
    std::unique_ptr<kiosk::ScreenCare> screenCare;
    std::unique_ptr<keystrel::shell::ShellPanel> shellPanel;
    std::unique_ptr<keystrel::device::PanelDevice> device;
    {
        // Start-up reads the settings file once, however recently it was written.
        const keystrel::SettingsReadScope startUp;
        const auto read = [&](const char *key, const char *def) {
            return keystrel::ReadSetting(host.iniPath(), keys::options::kSection, key, def);
        };
        kiosk::ScreenCareSetup screen;
        screen.rules = kiosk::readScreenRules(read);
        screen.backlight = read(keys::options::kBacklight, keys::options::kBacklightDefault);
        screenCare = std::make_unique<kiosk::ScreenCare>(std::move(screen));
        QObject::connect(&host, &keystrel::shell::SectionHost::musicPlayingChanged, screenCare.get(),
                         &kiosk::ScreenCare::setMusicPlaying);
        char name[256] = {};
        gethostname(name, sizeof name - 1);
        // With [MQTT] Host empty nothing of the MQTT client is made.
        keystrel::device::DeviceConfig mqtt = keystrel::device::readDeviceConfig(host.iniPath(), name);
        host.start();
        if (mqtt.enabled()) {
            shellPanel = std::make_unique<keystrel::shell::ShellPanel>(host, *screenCare);
            std::string version = kiosk::versionText();
            version = version.substr(version.find(' ') + 1);
            while (!version.empty() && version.back() == '\n')
                version.pop_back();
            device = std::make_unique<keystrel::device::PanelDevice>(std::move(mqtt), *shellPanel, version);
            device->start();
            // MQTT switched off in the settings: the hub forgets the panel.
            keystrel::shell::retireWhenMqttSwitchedOff(host, device.get(), [&device] { device->retire(); });
        }
    }
    const int status = app.exec();
    // "offline" before the panel goes, within a short bound.
    device.reset();
    shellPanel.reset();
    screenCare.reset();
    // The views go while the application still stands: a request still
    // awaiting a server is woken as its channel goes, and ends finding its
    // view gone once that wake-up is delivered, which the ended event loop
    // no longer does by itself.
    hostOwner.reset();
    for (int round = 0; round < 8; ++round)
        QCoreApplication::sendPostedEvents();
    notifier.notifyStopping();
    return status;
}
