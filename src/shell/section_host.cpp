// Start-up sequence, section switching and exit.
#include "shell/section_host.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "common/text_rules.h"
#include "keyboard/onscreen_keyboard.h"
#include "kiosk/server_fault_log.h"
#include "options/frm_options.h"
#include "servers/house_link.h"
#include "servers/music_link.h"
#include "shell/main_window.h"
#include "shell/media_window.h"
#include "shell/music_window.h"
#include "skin/skin_capture.h"
#include "shell/web_window.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace keystrel::shell {

namespace {

std::unique_ptr<SectionView> defaultView(SectionHost &host, Section s)
{
    switch (s) {
    case Section::Light:
        return std::make_unique<MainWindow>(host, *host.houseLink());
    case Section::Music:
        return std::make_unique<MusicWindow>(host, host.musicLink());
    case Section::Web:
        return std::make_unique<WebWindow>(host);
    case Section::Media:
        return std::make_unique<MediaWindow>(host, host.houseLink());
    }
    return nullptr;
}

} // namespace

SectionHost::SectionHost(Options options, ViewFactory factory)
    : m_options(std::move(options)), m_factory(factory ? std::move(factory) : ViewFactory(defaultView))
{
    // The links before any view, each for as long as the panel runs; a view
    // made later is handed the one it speaks through.
    serverlink::Transport *houseTransport = std::exchange(m_options.houseTransport, nullptr);
    m_house = houseTransport ? new servers::HouseLink(houseTransport, this) : new servers::HouseLink(this);
    m_music = new servers::MusicLink(this);
    kiosk::ServerFaultLog::attach(*m_house->transport(), "light");
    kiosk::ServerFaultLog::attach(*m_music->transport(), "music");
    // The house link is bound by start(), before the first view, within the
    // start-up's one read of the settings.
    captureSkin = [this](SectionView &v, Section) {
        skin::CaptureSkin(v.viewKind(), v, m_options.programDir, iniPath());
    };
}

SectionHost::~SectionHost()
{
    delete m_optionsDialog.data();
    for (auto &v : m_views)
        if (v)
            v->unload();
}

std::string SectionHost::iniPath() const
{
    return m_options.programDir + "/" + keys::kIniFileName;
}

std::string SectionHost::imagesPath() const
{
    return m_options.programDir + "/" + keys::kImagesFolder + "/";
}

std::tm SectionHost::now() const
{
    if (m_options.clock)
        return m_options.clock();
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

SectionView *SectionHost::view(Section s) const
{
    return m_views[index(s)].get();
}

MainWindow *SectionHost::mainWindow() const
{
    return static_cast<MainWindow *>(view(Section::Light));
}

SectionView *SectionHost::visibleView() const
{
    for (const auto &v : m_views)
        if (v && v->isVisible())
            return v.get();
    return nullptr;
}

SectionView *SectionHost::ensureLoaded(Section s)
{
    auto &slot = m_views[index(s)];
    if (!slot) {
        slot = m_factory(*this, s);
        slot->setWindowed(m_options.windowed || !m_fullScreen);
        if (auto *main = qobject_cast<MainWindow *>(slot.get()))
            connect(main, &MainWindow::setupRequested, this, &SectionHost::openOptions);
        const std::string makeSkin = ReadSetting(iniPath(), keys::options::kSection, keys::options::kMakeSkin,
                                                 keys::options::kMakeSkinDefault);
        if (makeSkin != "1")
            slot->load();
        emit viewLoaded(s);
    }
    return slot.get();
}

void SectionHost::setFullScreen(bool fullScreen)
{
    m_fullScreen = fullScreen;
    for (auto &v : m_views) {
        if (!v)
            continue;
        v->setWindowed(m_options.windowed || !fullScreen);
        if (v->isVisible())
            v->showView();
    }
}

int SectionHost::parseStartSection(const std::string &value)
{
    // A value that is not a whole number opens the light section, like a
    // missing key does.
    auto n = parseNumber(value);
    if (!n || *n != static_cast<double>(static_cast<long long>(*n)))
        return 1;
    if (*n < -1e9 || *n > 1e9)
        return 0;
    return static_cast<int>(*n);
}

void SectionHost::start()
{
    // One read of each file for the whole start-up: the views' loads and the
    // start section's entry read hundreds of keys.
    const SettingsReadScope startUp;
    const std::string ini = iniPath();
    // Bound at each start-up as the settings are now, so that a view that
    // presses before the light section has opened (the media grid, when the
    // panel starts there) has its server; the light section binds it again
    // at each of its entries.
    m_house->bind(ini);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    if (ReadSetting(ini, keys::options::kSection, keys::options::kMakeSkin, keys::options::kMakeSkinDefault) == "1") {
        QApplication::restoreOverrideCursor();
        runCaptureChain();
        return;
    }

    if (ReadSetting(ini, keys::options::kSection, keys::options::kOnScreenKeyboard,
                    keys::options::kOnScreenKeyboardDefault) == "1") {
        if (!m_keyboard)
            m_keyboard = std::make_unique<keyboard::OnScreenKeyboard>([this] {
                const SectionView *v = visibleView();
                return v ? v->mapping().factor : 1.0;
            });
    } else {
        m_keyboard.reset();
    }

    m_sectionEnabled.fill(false);
    for (int n = 1; n <= kSectionCount; ++n) {
        const std::string v = ReadSetting(ini, keys::section::name(n), keys::section::kEnabled,
                                          keys::section::kEnabledDefault);
        m_sectionEnabled[static_cast<std::size_t>(n - 1)] = asciiLower(v) == "true" || v == "1";
    }
    m_startSection = parseStartSection(
        ReadSetting(ini, keys::options::kSection, keys::options::kStartSection, keys::options::kStartSectionDefault));
    // Read here as well as on each entry of the light section, so that a
    // start in another section already shows in the configured mode.
    m_fullScreen = ReadSetting(ini, keys::options::kSection, keys::options::kFullScreen,
                               keys::options::kFullScreenDefault) == "1";

    MainWindow *main = static_cast<MainWindow *>(ensureLoaded(Section::Light));
    QApplication::restoreOverrideCursor();

    switch (m_startSection) {
    case 1:
        m_sectionEnabled[0] = true;
        main->showView();
        main->openLightSection();
        main->TimerStart();
        break;
    case 2:
    case 3:
    case 4: {
        const Section target = static_cast<Section>(m_startSection);
        m_sectionEnabled[index(target)] = true;
        navigate(Section::Light, target);
        break;
    }
    default:
        // Nothing opens: the main window shows its frame only.
        main->showView();
        break;
    }
    emit sectionShown();
}

void SectionHost::navigate(Section source, Section target)
{
    if (m_finished || !sectionEnabled(target) || !isLoaded(source))
        return;
    // A switch loads or enters a view: each file is read once for it.
    const SettingsReadScope oneSwitch;
    for (const SwitchStep &step : switchSteps(source, target))
        runStep(step);
    emit sectionShown();
}

void SectionHost::runStep(const SwitchStep &step)
{
    switch (step.kind) {
    case SwitchStep::TimerStop:
        if (SectionView *v = view(step.view))
            v->TimerStop();
        break;
    case SwitchStep::Show: {
        // The target shows before the source hides: the visible view is the
        // one a windowed target takes its place from.
        SectionView *from = visibleView();
        SectionView *to = ensureLoaded(step.view);
        to->showView(from != to ? from : nullptr);
        break;
    }
    case SwitchStep::Hide:
        if (SectionView *v = view(step.view))
            v->hide();
        break;
    case SwitchStep::OpenLight:
        static_cast<MainWindow *>(ensureLoaded(Section::Light))->openLightSection();
        break;
    case SwitchStep::TimerStart:
        ensureLoaded(step.view)->TimerStart();
        break;
    }
}

void SectionHost::unload(Section s)
{
    auto &slot = m_views[index(s)];
    if (!slot)
        return;
    std::unique_ptr<SectionView> gone = std::move(slot);
    gone->unload();
    gone->hide();
    // The click that asked for the exit is still being delivered to a control
    // of one of these views: delete them once it has returned.
    gone.release()->deleteLater();
}

void SectionHost::exitFrom(Section source)
{
    if (m_finished)
        return;
    for (Section s : exitOrder(source))
        unload(s);
    m_finished = true;
    emit finished();
}

void SectionHost::openOptions()
{
    if (m_finished)
        return;
    if (m_optionsDialog) {
        m_optionsDialog->raise();
        m_optionsDialog->activateWindow();
        return;
    }
    // Scaled like the views, so its boxes take a finger; a child of no view,
    // since OK may reload the main window under it.
    const SectionView *v = visibleView() ? visibleView() : mainWindow();
    const double factor = v ? v->mapping().factor : 1.0;
    QScreen *screen = v && v->screen() ? v->screen() : QGuiApplication::primaryScreen();
    auto *dialog = new options::FrmOptions(m_options.programDir, factor, screen ? screen->geometry() : QRect());
    connect(dialog, &options::FrmOptions::mainWindowReloadRequested, this, &SectionHost::reloadMainWindow);
    connect(dialog, &options::FrmOptions::saveFinished, this, [this](bool written) {
        if (written)
            emit settingsSaved();
    });
    m_optionsDialog = dialog;
    // Still the view's dialog for the window system: a kiosk compositor
    // (cage) centres a window that names its owner at its own size, and
    // spreads one without an owner over the whole output from the top left.
    // The owner's window may go on a reload; the dialog then stays alone.
    if (v && v->windowHandle()) {
        dialog->winId();
        dialog->windowHandle()->setTransientParent(v->windowHandle());
    }
    dialog->show();
    // The touch on Setup left the keyboard with the panel; with no window
    // manager to hand it over, the dialog takes it itself.
    dialog->raise();
    dialog->activateWindow();
}

void SectionHost::reloadMainWindow()
{
    if (m_finished)
        return;
    unload(Section::Light);
    start();
}

void SectionHost::runCaptureChain()
{
    // Each view captures its design into the skin file and hands over to the
    // next; the last one ends the program. No section opens and no server is
    // contacted on this path.
    const Section chain[] = {Section::Light, Section::Music, Section::Web, Section::Media};
    for (Section s : chain) {
        SectionView *v = ensureLoaded(s);
        if (captureSkin)
            captureSkin(*v, s);
        unload(s);
    }
    m_finished = true;
    QTimer::singleShot(0, this, &SectionHost::finished);
}

} // namespace keystrel::shell
