// The music section on the music window: its controls, the choice of music
// server, the reading of the bound server's playlist into the song,
// category and artist lists, and the volume buttons and bar. All server
// traffic goes through the window's own music channel.
#pragma once

#include "sections/music/music_volume.h"
#include "sections/music/song_table.h"
#include "skin/skin_pass.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>

#include <qcoro/qcorotask.h>

class QTimer;

namespace keystrel {
class CommandChannel;
}
namespace keystrel::forms {
class Control;
class Form;
class ListModel;
} // namespace keystrel::forms

namespace keystrel::music {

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

    // The server a fresh panel talks to when HostIPn is not set.
    static constexpr const char *kDefaultHostIP = "192.168.1.10";
    static constexpr const char *kDefaultHostPort = "8888";

    // Adds the section's controls to the window; call before the skin pass.
    MusicSection(forms::Form &window, CommandChannel &channel, Context context, forms::Control *statusTimer,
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
    // Timer1: the status poll (filled in with the playback monitor).
    void statusTick() {}

    // The window's TimerStart / TimerStop: the timers run while the section
    // is open and a server is bound; a server binding stops them while it
    // reads the list.
    void setOpen(bool open);
    void setQuestion(Question question) { m_question = std::move(question); }
    // The window is going: nothing more is sent, waiting work ends quietly.
    void close();

    int serverNumber() const { return m_serverNumber; }
    bool reading() const { return m_reading; }
    const SongTable &table() const { return m_table; }
    const VolumeState &volume() const { return m_volume; }
    VolumeDialect volumeDialect() const { return m_dialect; }
    int volumeSpeed() const { return m_volumeSpeed; }
    bool debugMode() const { return m_debugMode; }

signals:
    // A debug message box's title and text (shown only in debug mode).
    void debugMessage(const QString &title, const QString &text);
    void listLoaded();
    void started();

private:
    void addControls();
    static bool alive(const QPointer<MusicSection> &self, int generation);
    forms::Control *control(const char *name) const;
    void showServerSelection(int n);
    void applyTimers();
    void debug(const char *procedure, const QString &text);
    void setLoadingLine(const QString &text);
    void volumeRepeat();
    QCoro::Task<> readVolume();

    forms::Form &m_window;
    QPointer<CommandChannel> m_channel;
    Context m_ctx;
    Question m_question;
    bool m_closing = false;
    bool m_open = false;
    bool m_reading = false;
    bool m_debugMode = false;
    int m_serverNumber = 0;
    int m_generation = 0; // server bindings so far; an older reader stops when it changes
    QByteArray m_hostIP, m_hostPort;

    SongTable m_table;
    bool m_allSongs = true;
    std::string m_categoryFilter, m_artistFilter;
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
