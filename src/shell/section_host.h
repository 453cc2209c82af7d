// The shell: start-up, the process-wide section flags, switching between the
// four views, and the exit. Views are created the first time they are shown
// and then only shown and hidden until the exit unloads them. The host owns
// the links to the servers, made before any view: each view is handed the
// link it speaks through, and no view owns or borrows another's.
#pragma once

#include "shell/switching.h"

#include <QObject>
#include <QPointer>
#include <array>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace keystrel::serverlink {
class Transport;
}
namespace keystrel::keyboard {
class OnScreenKeyboard;
}
namespace keystrel::servers {
class HouseLink;
class MusicLink;
} // namespace keystrel::servers

namespace keystrel::shell {

class SectionView;
class MainWindow;

class SectionHost : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        std::string programDir;                // holds Keystrel.ini, images/, skin/
        std::function<std::tm()> clock;        // local time; the system clock when empty
        bool windowed = false;                 // never full screen, whatever FullScreen says (tests, screenshots)
        // The wire the house link speaks over, which the host takes over;
        // null gives the link a command channel of its own (tests hand in a
        // scripted one).
        serverlink::Transport *houseTransport = nullptr;
    };

    // Makes a view for a section; the default builds the shell's own views.
    using ViewFactory = std::function<std::unique_ptr<SectionView>(SectionHost &, Section)>;

    explicit SectionHost(Options options, ViewFactory factory = {});
    ~SectionHost() override;

    // The main window's load: reads the settings, applies the skin and opens
    // the start section (or runs the skin capture chain).
    void start();

    // A click on the image of `target` on the view of `source`.
    void navigate(Section source, Section target);
    // A click on the exit image of `source`.
    void exitFrom(Section source);

    // The Setup button: the options dialog, one at a time, beside the panel.
    void openOptions();
    QWidget *optionsDialog() const { return m_optionsDialog; }
    // Closes the main window and loads it again: the whole start-up runs anew
    // (after OK in the options dialog with another skin).
    void reloadMainWindow();
    // The on-screen keyboard, while Options/OnScreenKeyboard is "1".
    keyboard::OnScreenKeyboard *onScreenKeyboard() const { return m_keyboard.get(); }

    // The link to the house server (the light and media views') and to the
    // music server (the music view's); they live as long as the host.
    servers::HouseLink *houseLink() const { return m_house; }
    servers::MusicLink *musicLink() const { return m_music; }

    // The loaded view of a section, or null.
    SectionView *view(Section s) const;
    MainWindow *mainWindow() const;
    bool isLoaded(Section s) const { return view(s) != nullptr; }
    // The section whose view is showing, if any.
    SectionView *visibleView() const;

    bool sectionEnabled(Section s) const { return m_sectionEnabled[index(s)]; }
    int startSection() const { return m_startSection; }

    const std::string &programDir() const { return m_options.programDir; }
    std::string iniPath() const;
    std::string imagesPath() const;
    std::tm now() const;
    bool windowed() const { return m_options.windowed; }

    // Options/FullScreen as the main window last read it ("1": full screen).
    // Every view follows it, so switching sections never changes the mode;
    // windowed views take the design size at the place of the view they
    // replace.
    bool fullScreen() const { return m_fullScreen; }
    void setFullScreen(bool fullScreen);

    // The skin capture of a view in capture mode (the view's design into the
    // active skin file); replaceable for tests.
    std::function<void(SectionView &, Section)> captureSkin;

signals:
    // Every view is unloaded: the program ends.
    void finished();
    // A view was created and loaded.
    void viewLoaded(keystrel::shell::Section section);
    // The bound music server plays, or no longer does (or is no longer
    // asked: the music view is not shown). Screen care listens.
    void musicPlayingChanged(bool playing);
    // The start-up or a switch has run: another view may show.
    void sectionShown();
    // OK or Apply of the options dialog wrote the settings file.
    void settingsSaved();

private:
    static std::size_t index(Section s) { return static_cast<std::size_t>(s) - 1; }
    SectionView *ensureLoaded(Section s);
    void runStep(const SwitchStep &step);
    void unload(Section s);
    void runCaptureChain();
    static int parseStartSection(const std::string &value);

    Options m_options;
    ViewFactory m_factory;
    servers::HouseLink *m_house = nullptr;
    servers::MusicLink *m_music = nullptr;
    std::array<std::unique_ptr<SectionView>, 4> m_views;
    std::array<bool, 4> m_sectionEnabled{};
    int m_startSection = 1;
    bool m_finished = false;
    bool m_fullScreen = true;
    QPointer<QWidget> m_optionsDialog;
    std::unique_ptr<keyboard::OnScreenKeyboard> m_keyboard;
};

} // namespace keystrel::shell
