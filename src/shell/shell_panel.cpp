// Commands from the house carried out on the panel's views.
#include "shell/shell_panel.h"

#include "kiosk/screen_care.h"
#include "sections/music/music_section.h"
#include "sections/music/now_playing_view.h"
#include "sections/music/song_table.h"
#include "sections/web/web_section.h"
#include "servers/house_link.h"
#include "servers/music_link.h"
#include "shell/music_window.h"
#include "shell/section_host.h"
#include "shell/web_window.h"

namespace keystrel::shell {

namespace {

// Converts by number alone, so both enums must give the four sections the same values, 1 to 4;
// state() and enabledSections() rely on the same match in the other direction. The host uses the
// number less one as an unchecked array index, so a value outside that range must not get this
// far.
Section toSection(device::PanelSection s)
{
    return static_cast<Section>(static_cast<int>(s));
}

} // namespace

// Gathers every source of change into notify(): the screen, section switches, the servers' health
// and the views' own signals. Both links are dereferenced here, so the host must have made them
// before the panel is built.
ShellPanel::ShellPanel(SectionHost &host, kiosk::ScreenCare &screen, QObject *parent)
    : QObject(parent), m_host(host), m_screen(screen)
{
    m_awake.setSingleShot(true);
    // Waking once more when the rest of the wake is one idle time long
    // makes the screen go dark at the wake's end at the earliest.
    connect(&m_awake, &QTimer::timeout, this, [this] { m_screen.wakeNow(); });
    connect(&m_screen, &kiosk::ScreenCare::blankedChanged, this, [this] { notify(); });
    connect(&m_host, &SectionHost::sectionShown, this, [this] { notify(); });
    connect(&m_host, &SectionHost::viewLoaded, this, [this](Section s) { watchView(static_cast<int>(s)); });
    // The servers' health is the links', which live as long as the host.
    for (serverlink::Transport *t : {m_host.houseLink()->transport(), m_host.musicLink()->transport()})
        if (t)
            connect(t, &serverlink::Transport::answeringChanged, this, [this] { notify(); });
    // Views loaded before the panel existed have already sent their viewLoaded signal, so they are
    // picked up here; later ones arrive through the connection above.
    for (int s = 1; s <= kSectionCount; ++s)
        if (m_host.isLoaded(static_cast<Section>(s)))
            watchView(s);
}

void ShellPanel::notify()
{
    if (changed)
        changed();
}

// Must run once per loaded view: a second call would connect again and report each change twice.
// The casts give null for a view that isn't loaded and for the light and media views, so nothing
// is connected for those.
void ShellPanel::watchView(int section)
{
    SectionView *v = m_host.view(static_cast<Section>(section));
    if (auto *music = qobject_cast<MusicWindow *>(v)) {
        if (music::MusicSection *m = music->musicSection())
            connect(m, &music::MusicSection::statusPolled, this, [this] { notify(); });
    } else if (auto *web = qobject_cast<WebWindow *>(v)) {
        if (web::WebSection *w = web->webSection())
            connect(w, &web::WebSection::locationChanged, this, [this] { notify(); });
    }
}

void ShellPanel::setScreen(bool on)
{
    // Drops the second wake left over from wakeFor; otherwise it could light a screen that has
    // just been switched off.
    m_awake.stop();
    if (on)
        m_screen.wakeNow();
    else
        m_screen.blankNow();
}

void ShellPanel::wakeFor(std::chrono::seconds awake)
{
    m_screen.wakeNow();
    const auto idle = m_screen.idle();
    // With an idle time of 60 seconds and a wake of 300, the timer fires after 240 and the last 60
    // are the ordinary idle time. A wake no longer than the idle time needs no second call, nor
    // does an idle time of zero. Either branch replaces the timer of an earlier command, so the
    // latest one counts even when it is shorter.
    if (idle.count() > 0 && awake > idle)
        m_awake.start(awake - idle);
    else
        m_awake.stop();
}

void ShellPanel::setBrightness(int level)
{
    // The hub's 0-255 is the screen's awake level in percent.
    m_brightness = level;
    // Adding 127 rounds to the nearest percent: level 2 gives 327 / 255 = 1, where plain division
    // would give 0. The level itself is kept unconverted, so state() returns exactly the number
    // that was sent.
    m_screen.setAwakeBrightness((level * 100 + 127) / 255);
    notify();
}

bool ShellPanel::showSection(device::PanelSection section)
{
    const Section target = toSection(section);
    if (!m_host.sectionEnabled(target))
        return false;
    SectionView *from = m_host.visibleView();
    const Section source = from ? from->section() : Section::Light;
    // Light is left out of this shortcut because it also stands in as the source when no view is
    // showing; returning early would then claim success with nothing on the screen.
    if (source == target && target != Section::Light)
        return true;
    m_host.navigate(source, target);
    // navigate() returns nothing, so success is read from the view that shows afterwards.
    return m_host.visibleView() && m_host.visibleView()->section() == target;
}

bool ShellPanel::openUrl(const std::string &url)
{
    if (!showSection(device::PanelSection::Web))
        return false;
    // The static cast relies on the host's web slot holding a WebWindow; a null view stays null
    // and is caught below.
    auto *web = static_cast<WebWindow *>(m_host.view(Section::Web));
    if (!web || !web->webSection())
        return false;
    // True means that the address was handed to the web section, not that the page has loaded.
    web->webSection()->openAddress(QString::fromStdString(url));
    notify();
    return true;
}

// Works on a loaded web view even while another section shows, and does not switch to it. Without
// one the command does nothing.
void ShellPanel::reloadPage()
{
    auto *web = static_cast<WebWindow *>(m_host.view(Section::Web));
    if (web && web->webSection())
        web->webSection()->reload();
}

bool ShellPanel::openNowPlaying()
{
    if (!showSection(device::PanelSection::Music))
        return false;
    auto *music = static_cast<MusicWindow *>(m_host.view(Section::Music));
    music::NowPlayingView *view = music && music->musicSection() ? music->musicSection()->nowPlaying() : nullptr;
    if (!view)
        return false;
    view->open();
    return view->isOpen();
}

// Builds a fresh snapshot on each call. The page address is given only while the web view is the
// one showing, whereas the music server's health and the song are told as long as the music view
// is loaded, even hidden.
device::PanelState ShellPanel::state() const
{
    device::PanelState s;
    s.screenOn = !m_screen.blanked();
    s.brightness = m_brightness;
    if (const SectionView *v = m_host.visibleView()) {
        s.section = static_cast<device::PanelSection>(static_cast<int>(v->section()));
        if (v->section() == Section::Web)
            if (const auto *web = static_cast<const WebWindow *>(v); web->webSection())
                s.url = web->webSection()->currentPage().toStdString();
    }
    // A server is told of while a view speaks to it.
    if (m_host.mainWindow())
        s.serverHealth.emplace_back("lights", m_host.houseLink()->answering());
    if (const auto *music = static_cast<const MusicWindow *>(m_host.view(Section::Music))) {
        s.serverHealth.emplace_back("music", m_host.musicLink()->answering());
        if (const music::MusicSection *m = music->musicSection()) {
            const int song = m->playEngine().currentSong();
            // A negative number or one past the end of the table means there is no song to name,
            // and playing stays unset.
            if (song >= 0 && static_cast<std::size_t>(song) < m->table().songCount()) {
                const std::string title(m->table().title(static_cast<std::size_t>(song)));
                const std::string artist = music::artistOfTitle(title);
                std::string name = title;
                // "Artist - Title": the title is what follows the artist.
                if (const auto dash = title.find('-'); !artist.empty() && dash != std::string::npos) {
                    // "Some Band - First Song" is cut after its first dash, leaving " First Song",
                    // and the leading space is then removed. If only spaces follow the dash, the
                    // name becomes empty. Without a dash or an artist the whole title is the name.
                    name = title.substr(dash + 1);
                    name.erase(0, name.find_first_not_of(' '));
                }
                s.playing = std::make_pair(name, artist);
            }
        }
    }
    return s;
}

std::vector<device::PanelSection> ShellPanel::enabledSections() const
{
    std::vector<device::PanelSection> out;
    // Section numbers start at 1, and the list comes out in that order.
    for (int s = 1; s <= kSectionCount; ++s)
        if (m_host.sectionEnabled(static_cast<Section>(s)))
            out.push_back(static_cast<device::PanelSection>(s));
    return out;
}

} // namespace keystrel::shell
