// The music section on the music window: its controls, the choice of music
// server, the reading of the bound server's playlist into the song,
// category and artist lists, and the volume buttons and bar. All server
// traffic goes through the music link the window hands it.
#pragma once

#include "sections/music/music_volume.h"
#include "sections/music/play_logic.h"
#include "sections/music/song_search.h"
#include "sections/music/song_table.h"
#include "skin/skin_pass.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>

#include <qcoro/qcorotask.h>

class QMenu;
class QTimer;

namespace keystrel::servers {
class MusicLink;
}
namespace keystrel::sections {
class HealthLine;
}
namespace keystrel::forms {
class Control;
class Form;
class ListModel;
} // namespace keystrel::forms

namespace keystrel::music {

class NowPlayingView;

class MusicSection : public QObject
{
    Q_OBJECT
public:
    struct Context
    {
        std::string iniPath;
        const skin::SkinState *skin = nullptr; // the music window's skin values (segmentLength)
    };
    // Asked before another server is bound; true for Yes. It must not run a
    // nested event loop: the caller awaits the answer.
    using Question = std::function<QCoro::Task<bool>(QString title, QString text)>;

    // Adds the section's controls to the window; call before the skin pass.
    // The link is the window's; it outlives the section's use of it.
    MusicSection(forms::Form &window, servers::MusicLink &link, Context context, forms::Control *statusTimer,
                 forms::Control *positionTimer);
    ~MusicSection() override;

    // Start-up before the skin pass: state reset, debug mode.
    void prepare();
    // Start-up after the skin pass: server buttons, server 1, volume.
    QCoro::Task<> start();
    QCoro::Task<> PickServer(int n);
    QCoro::Task<> ReadList();

    // Volume.
    void pressVolume(bool up);
    void releaseVolume();
    QCoro::Task<> SendVolume();
    QCoro::Task<> ToggleMute();
    void DrawVolumeBar();
    // Timer1: the status poll; Timer2: the position of the current song.
    QCoro::Task<> PollStatus();
    QCoro::Task<> positionTick();
    // All Songs and the song list's "Refresh": both filters cleared, the
    // lists rebuilt from the tables (the server's playlist is not read again).
    QCoro::Task<> ShowAllSongs();
    // A click in the category (true) or the artist filter list.
    void filterClicked(bool categories);
    void setRandomPlay(bool on);
    // Buttons and double-clicks, as the play logic decides them.
    QCoro::Task<> play();
    QCoro::Task<> pauseToggle();
    QCoro::Task<> next();
    QCoro::Task<> previous();
    QCoro::Task<> songDoubleClicked(int row);
    QCoro::Task<> queueDoubleClicked(int row);
    void removeQueueSong();
    void clearQueue();
    // The song list's pop-up menu, at the pointer.
    void showSongMenu();
    // The search box's text changed: the song list shows the songs that pass
    // the filters and whose title holds every word; emptied, it shows them
    // all again with the selection it had before the search.
    void searchChanged(const QString &text);
    const SongSearch &songSearch() const { return m_search; }

    // Poll ticks in a row that found a request still out; past the limit the
    // poll's own request, if it is one of them, is ended so the poll can ask
    // again.
    static constexpr int kBusyTickLimit = 5;
    int busyTicks() const { return m_busyTicks; }
    const PlayEngine &playEngine() const { return m_play; }
    // The song list's rows, as song numbers.
    const std::vector<std::size_t> &visibleSongs() const { return m_visible; }
    QMenu *songMenu() const { return m_songMenu; }
    // The line shown while the bound server does not answer.
    sections::HealthLine *health() const { return m_health; }
    // The most of the server's file list the section takes, its page
    // included; the link's list cap unless a test sets a smaller one.
    void setListReplyCap(qint64 bytes) { m_listReplyCap = bytes; }

    // The window's TimerStart / TimerStop: the timers run while the section
    // is open and a server is bound; a server binding stops them while it
    // reads the list.
    void setOpen(bool open);
    void setQuestion(Question question) { m_question = std::move(question); }
    // The window is going: nothing more is sent, the requests still out are
    // ended, waiting work ends quietly.
    void close();

    int serverNumber() const { return m_serverNumber; }
    // Server bindings so far: a song number means a song of one binding.
    int binding() const { return m_generation; }
    servers::MusicLink *link() const;
    NowPlayingView *nowPlaying() const { return m_nowPlaying; }
    bool reading() const { return m_reading; }
    const SongTable &table() const { return m_table; }
    const VolumeState &volume() const { return m_volume; }
    VolumeDialect volumeDialect() const { return m_dialect; }
    int volumeSpeed() const { return m_volumeSpeed; }
    // A held volume button is stepping the level.
    bool volumeStepping() const;
    bool debugMode() const { return m_debugMode; }

signals:
    // A debug message box's title and text (shown only in debug mode).
    void debugMessage(const QString &title, const QString &text);
    void listLoaded();
    void started();
    // A status tick has run to its end (whatever it found).
    void statusPolled();
    // Whether the bound server plays, as the status poll last found it;
    // false once the poll stops (the section closed, another server bound).
    void playingChanged(bool playing);
    // The song list shows the songs that pass the filters.
    void songsShown();

private:
    void addControls();
    static bool alive(const QPointer<MusicSection> &self, int generation);
    forms::Control *control(const char *name) const;
    void showServerSelection(int n);
    void applyTimers();
    void debug(const char *procedure, const QString &text);
    // Texts from the server reach it only through forms::lineFromSettingText.
    void setCurrentLine(const QString &text);
    QString shownSongLine(std::size_t song) const;
    void showSongs(std::optional<std::size_t> select = std::nullopt);
    // The row of song `song` in the list as it is shown, if it is listed.
    std::optional<std::size_t> rowOfSong(std::size_t song) const;
    void showQueue(std::optional<std::size_t> select);
    void showFilterLists();
    void addPlayControls();
    void addSearchBox();
    // The on-screen keyboard leaves the song list in sight while the search
    // box narrows it.
    void keepSongsInSight(forms::Control *songs);
    // A new list or All Songs: the box emptied, without a search of its own;
    // a new list's titles are folded again.
    void clearSearch(bool newList);
    // A list has been read and shown: its titles are folded for the search
    // on a thread of the pool, so the first key finds them ready.
    void searchListRead();
    QCoro::Task<> foldTitlesAside();
    void applySearch(const QString &text);
    // The decision's line, lists and commands; a button that made it shows
    // it is waiting while the server does not answer.
    QCoro::Task<> carryOut(PlayDecision decision, forms::Control *pressed = nullptr);
    void markStatesOld(bool old);
    void sayPlaying(bool playing);
    void volumeRepeat();
    QCoro::Task<> readVolume();

    forms::Form &m_window;
    QPointer<servers::MusicLink> m_link;
    Context m_ctx;
    Question m_question;
    bool m_closing = false;
    bool m_open = false;
    bool m_reading = false;
    bool m_playing = false; // as last said by playingChanged
    bool m_debugMode = false;
    int m_serverNumber = 0;
    int m_generation = 0; // server bindings so far; an older reader stops when it changes

    SongTable m_table;
    PlayEngine m_play;
    std::vector<std::size_t> m_visible;
    SongSearch m_search;
    bool m_folding = false; // the titles are being folded on a pool thread
    bool m_searching = false;
    // The song selected when the search began, selected again when it ends.
    std::optional<std::size_t> m_selectedBeforeSearch;
    int m_busyTicks = 0;
    // The last requests of the poll and of the list reader (the link's
    // RequestId); ending one that is over does nothing.
    quint64 m_pollRequest = 0;
    quint64 m_readingRequest = 0;
    qint64 m_listReplyCap = 0; // set by the constructor
    bool m_positionPending = false;
    QMenu *m_songMenu = nullptr;
    sections::HealthLine *m_health = nullptr;
    NowPlayingView *m_nowPlaying = nullptr;
    forms::ListModel *m_songs;
    forms::ListModel *m_artists;
    forms::ListModel *m_categories;
    forms::ListModel *m_queue;

    VolumeState m_volume;
    VolumeDialect m_dialect = VolumeDialect::Server;
    int m_volumeSpeed = kDefaultVolumeSpeed;
    bool m_volumeUp = false;
    QTimer *m_volumeRepeat;
    forms::Control *m_timer1 = nullptr;
    forms::Control *m_timer2 = nullptr;
};

} // namespace keystrel::music
