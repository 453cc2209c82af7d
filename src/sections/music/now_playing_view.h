// The now playing view over the music view's song lists: the cover of the
// song that plays, large, its title and artist, the position as a bar and
// the transport and volume buttons; and the position bars that move the
// song by a drag. Shown only for a server that announces extensions: a
// server without them keeps the music view as it always was.
#pragma once

#include "sections/music/now_playing_logic.h"

#include "protocol/extensions.h"

#include <QByteArray>
#include <QObject>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

class QTimer;

namespace keystrel::forms {
class Control;
class Form;
} // namespace keystrel::forms

namespace keystrel::music {

class MusicSection;

class NowPlayingView : public QObject
{
    Q_OBJECT
public:
    using Ms = std::chrono::milliseconds;
    using Clock = std::function<Ms()>;

    // Adds the controls to the window, above all of the section's.
    NowPlayingView(forms::Form &window, MusicSection &section);
    ~NowPlayingView() override;

    // After the skin pass: the settings' minutes, the bar over the position
    // line, the buttons' pictures.
    void prepare(const std::string &iniPath);
    // A new server binding: nothing is known of its extensions yet.
    void serverChanged();
    void setFeatures(protocol::Features features);
    protocol::Features features() const { return m_features; }

    // The poll has run: the song, state and length may be new.
    void statusChanged();
    // A position reply, in seconds.
    void positionChanged(int position);
    // A finger holds a position bar: the poll leaves the bars and the
    // position line alone.
    bool seeking() const { return m_seeking; }

    void open(bool byIdleness = false);
    void close();
    bool isOpen() const { return m_open; }
    // The music view shows (true) or is hidden.
    void setSectionShown(bool shown);
    void end();

    // Tests: the length of a minute of the settings, and the clock.
    void setMinute(Ms minute);
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Tests: the clock given has moved on; what is due is looked at again.
    void clockMoved() { scheduleTimes(); }
    // The song whose cover is on screen (-1: the note picture).
    int coverSong() const { return m_coverShown; }

signals:
    void openChanged(bool open);
    // The picture for the current song is on the screen (a cover, or the
    // note picture when it has none).
    void coverShown(int song);
    // A cover request has gone out for this song.
    void coverRequested(int song);
    // A seek has been handed to the link.
    void seekSent(int second);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addControls();
    forms::Control *control(const char *name) const;
    Ms now() const;
    void touched();
    void scheduleTimes();
    void timesDue();
    void applyVisibility();
    void showLines();
    void showPosition(int position);
    void refreshCover();
    QCoro::Task<> fetchCover(int song);
    QCoro::Task<> decodeCover(QByteArray bytes, int binding, int song);
    void showCover(const QPixmap &picture, int song);
    void drag(forms::Control *bar, QPointF at);
    void dragEnded(forms::Control *bar);
    QCoro::Task<> seekTo(int second);

    forms::Form &m_window;
    MusicSection &m_section;
    protocol::Features m_features;
    bool m_featuresKnown = false;
    bool m_open = false;
    bool m_shown = false;
    bool m_ended = false;

    NowPlayingTimes m_times;
    Ms m_minute { 60000 };
    int m_closeMinutes = 0;
    int m_idleMinutes = 0;
    Clock m_clock;
    QTimer *m_timesTimer;

    int m_position = 0;
    bool m_seeking = false;
    int m_seekSecond = 0;
    QRectF m_barDesignBox; // where the design put the music view's bar

    CoverSlot m_slot;
    // Counts the covers asked for: an answer to any but the last is dropped
    // (a newer one, another server or the end has ended it).
    int m_coverAsked = 0;
    int m_coverShown = -1;
    QPixmap m_notePicture;
};

} // namespace keystrel::music
