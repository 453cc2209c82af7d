// The now playing view: its controls, opening and closing, the cover
// fetched through the section's link beside its commands, and seeking by a
// drag on a position bar.
#include "sections/music/now_playing_view.h"
#include "sections/music/music_style.h"

#include "sections/music/music_section.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "forms/form.h"
#include "forms/picture_bytes.h"
#include "forms/setting_text.h"
#include "servers/music_link.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <qcoro/qcorofuture.h>

namespace keystrel::music {

using forms::Control;
using forms::ControlKind;

namespace {
const QColor kFill(0x80, 0x80, 0xFF);
// Covers are decoded no larger than this: the view never shows more.
constexpr int kLargestCoverSide = 2048;

// The buttons of the view, each doing what its music view counterpart does.
struct Button
{
    const char *name;
    const char *twin; // the music view's button whose picture it borrows
    QRectF box;
    const char *caption;
    const char *spoken;
};
const Button kButtons[] = {
    { "cmdNowPrevious", "cmdPrevious", QRectF(716, 366, 60, 66), "Prev", "Previous" },
    { "cmdNowPlay", "cmdPlay", QRectF(790, 366, 60, 66), "Play", "Play" },
    { "cmdNowPause", "cmdStop", QRectF(864, 366, 60, 66), "Stop", "Pause" },
    { "cmdNowNext", "cmdNext", QRectF(938, 366, 60, 66), "Next", "Next" },
    { "cmdNowMute", "cmdMute", QRectF(716, 446, 60, 66), "Mute", "Mute" },
    { "cmdNowVolDown", "cmdVolDown", QRectF(790, 446, 60, 66), "Vol -", "Volume down" },
    { "cmdNowVolUp", "cmdVolUp", QRectF(864, 446, 60, 66), "Vol +", "Volume up" },
    { "cmdNowClose", nullptr, QRectF(938, 446, 60, 66), "Close", "Close now playing" },
};

// The picture of a song without a cover: a plain note, drawn once.
QPixmap notePicture()
{
    const int side = 512;
    QPixmap pixmap(side, side);
    pixmap.fill(QColor(0x2A, 0x30, 0x48));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x80, 0x80, 0xFF));
    // Two heads joined by a beam: the note seen on every player.
    p.drawEllipse(QRectF(120, 330, 110, 80));
    p.drawEllipse(QRectF(300, 300, 110, 80));
    p.drawRect(QRectF(206, 130, 24, 240));
    p.drawRect(QRectF(386, 100, 24, 240));
    QPainterPath beam;
    beam.moveTo(206, 130);
    beam.lineTo(410, 100);
    beam.lineTo(410, 150);
    beam.lineTo(206, 180);
    beam.closeSubpath();
    p.drawPath(beam);
    return pixmap;
}

// Decoded on a thread of the pool: a large picture takes longer to decode
// than the panel may stand still. By the decoder every picture of the panel
// goes through: a cover whose header claims more than any screen shows, or
// gives no size at all, is refused unread and the note picture shows.
QFuture<QImage> decodeAside(QByteArray bytes, QSize fitInto)
{
    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes = std::move(bytes), fitInto]() mutable {
        promise->addResult(forms::decodePicture(std::move(bytes), fitInto));
        promise->finish();
    });
    return future;
}
} // namespace

NowPlayingView::NowPlayingView(forms::Form &window, MusicSection &section)
    : QObject(&section), m_window(window), m_section(section), m_timesTimer(new QTimer(this))
{
    m_clock
        = [] { return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now().time_since_epoch()); };
    m_timesTimer->setSingleShot(true);
    connect(m_timesTimer, &QTimer::timeout, this, &NowPlayingView::timesDue);
    m_notePicture = notePicture();
    addControls();
}

NowPlayingView::~NowPlayingView()
{
    m_ended = true;
    qApp->removeEventFilter(this);
}

Control *NowPlayingView::control(const char *name) const
{
    return m_window.control(QString::fromLatin1(name));
}

void NowPlayingView::addControls()
{
    auto add = [this](ControlKind kind, const char *name, QRectF box) {
        Control *c = m_window.addControl(kind, QString::fromLatin1(name));
        c->setBox(box);
        c->setVisible(false);
        return c;
    };

    // Over the position line; it follows that line where a skin moves it.
    Control *bar = add(ControlKind::Label, "barPosition", QRectF(764, 18, 249, 27));
    bar->setBorderColor(kFill);
    bar->setLevel(0.0);
    bar->setAccessibleName(QStringLiteral("Position"));
    m_barDesignBox = bar->box();

    Control *opener = add(ControlKind::Image, "cmdNowPlaying", QRectF(186, 572, 60, 66));
    opener->setCaption(QStringLiteral("Now"));
    opener->setAccessibleName(QStringLiteral("Now playing"));
    opener->setFont(kArial, 9.75, true);
    opener->setForeColor(QColor(0, 0, 64));
    connect(opener, &Control::clicked, this, [this] { open(); });

    Control *frame = add(ControlKind::Frame, "fraNowPlaying", QRectF(200, 50, 816, 510));
    frame->setBackColor(QColor(0x1E, 0x24, 0x36));
    frame->setBackOpaque(true);
    frame->setBorderStyle(forms::BorderStyle::Fixed);
    frame->setBorderColor(QColor(0x4A, 0x54, 0x75));
    frame->setAccessibleName(QStringLiteral("Now playing"));

    Control *cover = add(ControlKind::PictureBox, "picCover", QRectF(214, 62, 486, 486));
    cover->setPictureFit(true);
    cover->setAccessibleName(QStringLiteral("Cover"));

    Control *title = add(ControlKind::Label, "lblNowTitle", QRectF(716, 62, 290, 118));
    title->setFont(kArial, 24, true);
    title->setForeColor(Qt::white);
    Control *artist = add(ControlKind::Label, "lblNowArtist", QRectF(716, 184, 290, 100));
    artist->setFont(kArial, 18, true);
    artist->setForeColor(QColor(0xDD, 0xE9, 0xF7));

    Control *nowBar = add(ControlKind::Label, "barNowPosition", QRectF(716, 300, 282, 44));
    nowBar->setBackColor(QColor(0x4A, 0x54, 0x75));
    nowBar->setBackOpaque(true);
    nowBar->setBorderColor(kFill);
    nowBar->setFont(kArial, 14.25, true);
    nowBar->setForeColor(Qt::white);
    nowBar->setAlignment(Qt::AlignCenter);
    nowBar->setLevel(0.0);
    nowBar->setAccessibleName(QStringLiteral("Position"));

    for (Control *b : { bar, nowBar }) {
        connect(b, &Control::dragged, this, [this, b](QPointF at) { drag(b, at); });
        connect(b, &Control::released, this, [this, b] { dragEnded(b); });
        connect(b, &Control::valueSet, this, [this](int second) { seekTo(second); });
    }

    for (const Button &spec : kButtons) {
        Control *c = add(ControlKind::Image, spec.name, spec.box);
        c->setCaption(QString::fromLatin1(spec.caption));
        c->setAccessibleName(QString::fromLatin1(spec.spoken));
        c->setFont(kArial, 9.75, true);
        c->setForeColor(QColor(0xDD, 0xE9, 0xF7));
    }
    MusicSection &s = m_section;
    connect(control("cmdNowPrevious"), &Control::clicked, this, [&s] { s.previous(); });
    connect(control("cmdNowPlay"), &Control::clicked, this, [&s] { s.play(); });
    connect(control("cmdNowPause"), &Control::clicked, this, [&s] { s.pauseToggle(); });
    connect(control("cmdNowNext"), &Control::clicked, this, [&s] { s.next(); });
    connect(control("cmdNowMute"), &Control::clicked, this, [&s] { s.ToggleMute(); });
    for (bool up : { false, true }) {
        Control *b = control(up ? "cmdNowVolUp" : "cmdNowVolDown");
        connect(b, &Control::pressed, this, [&s, up] { s.pressVolume(up); });
        connect(b, &Control::released, this, [&s] { s.releaseVolume(); });
    }
    connect(control("cmdNowClose"), &Control::clicked, this, &NowPlayingView::close);

    // A touch on the current song line opens the view too; watched rather
    // than connected, so that without extensions the line stays the plain
    // text it always was (not a button to the keyboard and the tools).
    if (QWidget *line = control("txtCurrentSong")->widget())
        line->installEventFilter(this);
}

void NowPlayingView::prepare(const std::string &iniPath)
{
    m_closeMinutes = minutesFromSetting(
        ReadSetting(iniPath, kSection, keys::section::kNowPlayingMinutes, keys::section::kNowPlayingMinutesDefault));
    m_idleMinutes = minutesFromSetting(ReadSetting(iniPath, kSection, keys::section::kNowPlayingIdleMinutes,
                                                   keys::section::kNowPlayingIdleMinutesDefault));
    setMinute(m_minute);

    // Unless the skin places the bar itself, it lies over the position line
    // wherever the skin put that.
    Control *bar = control("barPosition");
    if (bar->box() == m_barDesignBox)
        bar->setBox(control("txtTrackLength")->box());
    // A button the skin gives no picture shows its counterpart's.
    for (const Button &spec : kButtons) {
        Control *c = control(spec.name);
        if (spec.twin && c->picture().isNull() && !control(spec.twin)->picture().isNull())
            c->setPicture(control(spec.twin)->picture());
    }
    // A skin's own picture for songs without a cover.
    if (Control *cover = control("picCover"); !cover->picture().isNull())
        m_notePicture = cover->picture();
    showCover(m_notePicture, -1);
}

void NowPlayingView::setMinute(Ms minute)
{
    m_minute = minute;
    m_times = NowPlayingTimes(m_minute * m_closeMinutes, m_minute * m_idleMinutes);
    m_times.touched(now());
    scheduleTimes();
}

NowPlayingView::Ms NowPlayingView::now() const
{
    return m_clock();
}

void NowPlayingView::serverChanged()
{
    m_features = {};
    m_featuresKnown = false;
    m_slot.reset();
    ++m_coverAsked; // the old server's picture, if it comes, is not shown
    close();
    showCover(m_notePicture, -1);
    applyVisibility();
}

void NowPlayingView::setFeatures(protocol::Features features)
{
    m_features = features;
    m_featuresKnown = true;
    m_slot.reset();
    applyVisibility();
    statusChanged();
}

void NowPlayingView::applyVisibility()
{
    const bool any = m_featuresKnown && (m_features.cover || m_features.seek);
    const PlayState state = m_section.playEngine().playState();
    control("cmdNowPlaying")->setVisible(any);
    control("barPosition")->setVisible(m_features.seek && state != PlayState::Stopped);
    for (const char *name : { "fraNowPlaying", "picCover", "lblNowTitle", "lblNowArtist", "barNowPosition" })
        control(name)->setVisible(m_open);
    for (const Button &spec : kButtons)
        control(spec.name)->setVisible(m_open);
}

void NowPlayingView::open(bool byIdleness)
{
    if (m_ended || m_open || !m_featuresKnown || !(m_features.cover || m_features.seek))
        return;
    m_open = true;
    m_times.opened(now(), byIdleness);
    applyVisibility();
    showLines();
    showPosition(m_position);
    // A song that showed the note picture is asked again: its cover may
    // have failed to come only for a moment.
    if (m_coverShown < 0)
        m_slot.reset();
    refreshCover();
    scheduleTimes();
    emit openChanged(true);
}

void NowPlayingView::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_times.closed(now());
    applyVisibility();
    scheduleTimes();
    emit openChanged(false);
}

void NowPlayingView::end()
{
    m_ended = true;
    m_timesTimer->stop();
    ++m_coverAsked;
    qApp->removeEventFilter(this);
}

void NowPlayingView::setSectionShown(bool shown)
{
    if (shown == m_shown || m_ended)
        return;
    m_shown = shown;
    // Touches anywhere on the panel count, but only while the view they
    // time is on the screen.
    if (shown) {
        qApp->installEventFilter(this);
        touched();
    } else {
        qApp->removeEventFilter(this);
        scheduleTimes();
    }
}

void NowPlayingView::touched()
{
    m_times.touched(now());
    scheduleTimes();
}

void NowPlayingView::scheduleTimes()
{
    const bool playing = m_section.playEngine().playState() == PlayState::Playing;
    const std::optional<Ms> wait
        = m_ended ? std::nullopt : m_times.untilNext(now(), m_open, m_shown, playing);
    if (!wait) {
        m_timesTimer->stop();
        return;
    }
    m_timesTimer->start(static_cast<int>(std::min<Ms::rep>(wait->count(), std::numeric_limits<int>::max())));
}

void NowPlayingView::timesDue()
{
    const bool playing = m_section.playEngine().playState() == PlayState::Playing;
    switch (m_times.due(now(), m_open, m_shown, playing)) {
    case NowPlayingTimes::Due::Open:
        open(true);
        break;
    case NowPlayingTimes::Due::Close:
        close();
        break;
    case NowPlayingTimes::Due::Nothing:
        break;
    }
    scheduleTimes();
}

bool NowPlayingView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        // Each event reaches an application's filter once per receiver on
        // its way up; the timer restart is cheap, so no care is taken.
        touched();
        break;
    case QEvent::MouseButtonRelease:
        if (watched == control("txtCurrentSong")->widget()) {
            auto *release = static_cast<QMouseEvent *>(event);
            if (watched->isWidgetType()
                && static_cast<QWidget *>(watched)->rect().contains(release->position().toPoint()))
                open();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void NowPlayingView::statusChanged()
{
    if (m_ended)
        return;
    applyVisibility();
    if (m_section.playEngine().playState() == PlayState::Stopped && !m_seeking) {
        m_position = 0;
        showPosition(0);
    }
    if (m_open) {
        showLines();
        refreshCover();
    }
    scheduleTimes();
}

void NowPlayingView::showLines()
{
    const PlayEngine &play = m_section.playEngine();
    const int song = play.playState() == PlayState::Stopped ? -1 : play.currentSong();
    const SongTable &table = m_section.table();
    QString title, artist;
    if (song >= 0 && static_cast<std::size_t>(song) < table.songCount()) {
        const NowPlayingLines lines = nowPlayingLines(table.title(static_cast<std::size_t>(song)));
        title = forms::lineFromSettingText(lines.title);
        artist = forms::lineFromSettingText(lines.artist);
    } else {
        title = QString::fromLatin1(kStoppedLine.data(), static_cast<qsizetype>(kStoppedLine.size()));
    }
    control("lblNowTitle")->setCaption(title);
    control("lblNowArtist")->setCaption(artist);
}

void NowPlayingView::positionChanged(int position)
{
    m_position = position;
    if (!m_seeking)
        showPosition(position);
}

void NowPlayingView::showPosition(int position)
{
    const int length = m_section.playEngine().trackLength();
    const double level = barFraction(position, length);
    Control *nowBar = control("barNowPosition");
    const bool stopped = m_section.playEngine().playState() == PlayState::Stopped;
    nowBar->setCaption(stopped ? QString() : QString::fromStdString(positionText(position, length)));
    for (Control *bar : { control("barPosition"), nowBar }) {
        bar->setLevel(level);
        bar->setAccessibleValue(std::clamp(position, 0, std::max(length, 0)), std::max(length, 0));
    }
}

void NowPlayingView::drag(Control *bar, QPointF at)
{
    if (!m_features.seek || m_ended)
        return;
    const int length = m_section.playEngine().trackLength();
    if (length <= 0 || m_section.playEngine().playState() == PlayState::Stopped)
        return;
    m_seeking = true;
    const double fraction = bar->width() > 0 ? at.x() / bar->width() : 0;
    m_seekSecond = seekSecondAt(fraction, length);
    const QString target = QString::fromStdString(positionText(m_seekSecond, length));
    control("barNowPosition")->setCaption(target);
    control("txtTrackLength")->setCaption(target);
    for (Control *b : { control("barPosition"), control("barNowPosition") })
        b->setLevel(barFraction(m_seekSecond, length));
}

void NowPlayingView::dragEnded(Control *)
{
    if (!m_seeking)
        return;
    seekTo(m_seekSecond);
}

QCoro::Task<> NowPlayingView::seekTo(int second)
{
    QPointer<NowPlayingView> self(this);
    servers::MusicLink *link = m_section.link();
    if (m_ended || !link || !m_features.seek) {
        m_seeking = false;
        co_return;
    }
    // The bars stay where the finger left them until the seek is through;
    // the position asked after it shows where the song now is.
    m_seeking = true;
    emit seekSent(second);
    QCoro::Task<QByteArray> seeking = link->seek(second);
    co_await std::move(seeking);
    if (self)
        self->m_seeking = false;
}

void NowPlayingView::refreshCover()
{
    const PlayEngine &play = m_section.playEngine();
    const int song = play.playState() == PlayState::Stopped ? -1 : play.currentSong();
    const int binding = m_section.binding();
    if (m_slot.show(binding, song, m_features.cover)) {
        fetchCover(song);
        return;
    }
    if (!m_slot.accepts(binding, song) || !m_features.cover)
        showCover(m_notePicture, -1);
}

QCoro::Task<> NowPlayingView::fetchCover(int song)
{
    QPointer<NowPlayingView> self(this);
    servers::MusicLink *link = m_section.link();
    if (!link)
        co_return;
    const int asked = ++m_coverAsked;
    const int binding = m_section.binding();
    emit coverRequested(song);
    // The link's transfer is bounded in bytes and in silence, and a new
    // picture asked ends this one (whose answer is then dropped here).
    QCoro::Task<QByteArray> fetching = link->cover(song);
    QByteArray bytes = co_await std::move(fetching);
    if (!self || self->m_ended || self->m_coverAsked != asked)
        co_return;
    if (bytes.isEmpty()) {
        if (self->m_slot.accepts(binding, song))
            self->showCover(self->m_notePicture, -1);
        co_return;
    }
    QCoro::Task<> decoding = self->decodeCover(std::move(bytes), binding, song);
    co_await std::move(decoding);
}

QCoro::Task<> NowPlayingView::decodeCover(QByteArray bytes, int binding, int song)
{
    QPointer<NowPlayingView> self(this);
    // A named awaitable (see Coroutines in ARCHITECTURE.md).
    // At the size the box shows it now (a later resize scales what came).
    QSize box(kLargestCoverSide, kLargestCoverSide);
    if (const QWidget *shown = control("picCover")->widget();
        shown && shown->width() > 1 && shown->height() > 1)
        box = (QSizeF(shown->size()) * shown->devicePixelRatioF()).toSize().boundedTo(box);
    QFuture<QImage> decoding = decodeAside(std::move(bytes), box);
    const QImage image = co_await decoding;
    if (!self || self->m_ended || !self->m_slot.accepts(binding, song))
        co_return; // a song that has played on: its picture is not shown
    if (image.isNull())
        self->showCover(self->m_notePicture, -1);
    else
        self->showCover(QPixmap::fromImage(image), song);
}

void NowPlayingView::showCover(const QPixmap &picture, int song)
{
    m_coverShown = song;
    control("picCover")->setPicture(picture);
    emit coverShown(song);
}

} // namespace keystrel::music
