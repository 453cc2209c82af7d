// The music section: its controls, start-up, server choice, playlist reading
// and volume.
#include "sections/music/music_section.h"
#include "sections/music/music_style.h"

#include "sections/health/health_line.h"
#include "sections/music/now_playing_view.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "forms/form.h"
#include "forms/list_model.h"
#include "forms/setting_text.h"
#include "protocol/music_commands.h"
#include "servers/link_bytes.h"
#include "servers/music_link.h"

#include <QListView>
#include <QRadioButton>
#include <QTimer>

#include <malloc.h>
#include <sys/mman.h>
#include <thread>
#include <utility>

namespace keystrel::music {

using forms::Control;
using forms::ControlKind;

namespace {
const QColor kListBack(0x4A, 0x54, 0x75);
const char *const kServerButtons[] = {"optServer1", "optServer2", "optServer3", "optServer4"};
const char *const kVolumeLines[] = {"line_Volume_Low", "line_Volume_Middle", "line_Volume_High"};
} // namespace

MusicSection::MusicSection(forms::Form &window, servers::MusicLink &link, Context context, Control *statusTimer,
                           Control *positionTimer)
    : QObject(&window), m_window(window), m_link(&link), m_ctx(std::move(context)), m_songs(new forms::ListModel(this)),
      m_artists(new forms::ListModel(this)), m_categories(new forms::ListModel(this)),
      m_queue(new forms::ListModel(this)), m_volumeRepeat(new QTimer(this)), m_timer1(statusTimer),
      m_timer2(positionTimer)
{
    m_listReplyCap = servers::kMaxListReplyBytes;
    addControls();
    connect(m_volumeRepeat, &QTimer::timeout, this, &MusicSection::volumeRepeat);
    addPlayControls();
    // Its controls come last: they lie over all of the section's.
    m_nowPlaying = new NowPlayingView(window, *this);
}

MusicSection::~MusicSection()
{
    m_closing = true;
}

void MusicSection::close()
{
    m_closing = true;
    m_open = false;
    m_volumeRepeat->stop();
    m_nowPlaying->end();
    applyTimers();
    // The link stays with the shell: nothing of this section may hold it
    // (a server that is down would hold it for good).
    if (m_link)
        m_link->endRequests();
}

servers::MusicLink *MusicSection::link() const
{
    return m_link;
}

bool MusicSection::alive(const QPointer<MusicSection> &self, int generation)
{
    return self && !self->m_closing && self->m_link && self->m_generation == generation;
}

Control *MusicSection::control(const char *name) const
{
    return m_window.control(QString::fromLatin1(name));
}

void MusicSection::addControls()
{
    auto add = [this](ControlKind kind, const char *name, QRectF box, const QString &caption = {}) {
        Control *c = m_window.addControl(kind, QString::fromLatin1(name));
        c->setBox(box);
        if (!caption.isEmpty())
            c->setCaption(caption);
        return c;
    };
    auto label = [&](const char *name, QRectF box, const QString &caption) {
        Control *c = add(ControlKind::Label, name, box, caption);
        c->setFont(kArial, 12, true);
        c->setForeColor(QColor(0, 0, 64));
        return c;
    };
    auto list = [&](const char *name, QRectF box, double size, QColor fore, forms::ListModel *model,
                    forms::ListSelection selection) {
        Control *c = add(ControlKind::ListBox, name, box);
        c->setBackColor(kListBack);
        c->setBackOpaque(true);
        c->setForeColor(fore);
        c->setFont(kArial, size, true);
        c->setListModel(model);
        c->setListSelection(selection);
        return c;
    };

    for (int n = 0; n < 4; ++n) {
        Control *c = add(ControlKind::OptionButton, kServerButtons[n], QRectF(6, 52 + 20 * n, 186, 20),
                         QStringLiteral("Server %1").arg(n + 1));
        c->setFont(kArial, 9.75, true);
        c->setVisible(false);
        // The selection shows the bound server: a click that is answered No
        // puts it back, so the buttons are not left to select themselves.
        if (auto *radio = qobject_cast<QRadioButton *>(c->widget()))
            radio->setAutoExclusive(false);
        connect(c, &Control::clicked, this, [this, n] {
            showServerSelection(n + 1);
            PickServer(n + 1);
        });
    }
    showServerSelection(1);

    label("lblSongTypes", QRectF(6, 144, 186, 25), QStringLiteral("Category Filter:"));
    list("lstSongTypes", QRectF(6, 170, 192, 187), 12, Qt::white, m_categories, forms::ListSelection::Multi);
    label("lblPlayQue", QRectF(6, 364, 194, 25), QStringLiteral("Songs in the Queue:"));
    add(ControlKind::CheckBox, "chkRandomPlay", QRectF(21, 413, 14, 16));
    label("lblchkRandomPlay", QRectF(39, 413, 150, 20), QStringLiteral("Random Playback"))->setFontSize(9.75);
    for (auto [name, top, caption] : {std::tuple{"cmd_DelQueSong", 466, "Remove Song"}, {"cmd_ClearQue", 518, "Clear"}}) {
        Control *b = add(ControlKind::PushButton, name, QRectF(62, top, 130, 44), QString::fromLatin1(caption));
        b->setFont(kArial, 9.75, true);
    }
    label("lblSongs", QRectF(200, 52, 108, 25), QStringLiteral("Song List:"));
    Control *current = add(ControlKind::Label, "txtCurrentSong", QRectF(200, 18, 560, 27));
    current->setBorderStyle(forms::BorderStyle::Fixed);
    current->setForeColor(QColor(0x80, 0x80, 0xFF));
    current->setFont(kArial, 14.25, true);
    current->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Control *length = add(ControlKind::Label, "txtTrackLength", QRectF(764, 18, 249, 27));
    length->setBorderStyle(forms::BorderStyle::Fixed);
    length->setFont(kArial, 12, true);
    length->setAlignment(Qt::AlignCenter);
    addSearchBox();
    Control *songs =
        list("lstSongs", QRectF(202, 106, 560, 252), 14.25, Qt::white, m_songs, forms::ListSelection::Single);
    keepSongsInSight(songs);
    list("lstPlayQue", QRectF(202, 364, 560, 200), 12, Qt::white, m_queue, forms::ListSelection::Single);
    label("lblArtists", QRectF(764, 52, 204, 25), QStringLiteral("Artists Filter:"));
    list("lstArtists", QRectF(766, 78, 248, 486), 14.25, QColor(0xDD, 0xE9, 0xF7), m_artists,
         forms::ListSelection::Multi);

    // Image buttons: the skin gives their pictures; the caption shows only
    // while a button has none, so a panel without a skin stays usable.
    struct Image
    {
        const char *name;
        QRectF box;
        const char *caption;
        const char *spoken; // what assistive tools call it
    } const images[] = {{"cmdPrevious", QRectF(254, 572, 60, 66), "Prev", "Previous"},
                        {"cmdPlay", QRectF(336, 572, 60, 66), "Play", "Play"},
                        {"cmdStop", QRectF(418, 572, 60, 66), "Stop", "Pause"},
                        {"cmdNext", QRectF(498, 572, 60, 66), "Next", "Next"},
                        {"cmd_Visualization", QRectF(598, 572, 60, 66), "Vis", "Visualization"},
                        {"cmdMute", QRectF(696, 572, 60, 66), "Mute", "Mute"},
                        {"cmdVolDown", QRectF(772, 570, 60, 66), "Vol -", "Volume down"},
                        {"cmdVolUp", QRectF(850, 570, 60, 66), "Vol +", "Volume up"},
                        {"cmdAllSongs", QRectF(940, 570, 60, 66), "All", "All songs"}};
    for (const Image &i : images) {
        Control *c = add(ControlKind::Image, i.name, i.box, QString::fromLatin1(i.caption));
        c->setAccessibleName(QString::fromLatin1(i.spoken));
        c->setFont(kArial, 9.75, true);
        c->setForeColor(QColor(0, 0, 64));
    }
    connect(control("cmdMute"), &Control::clicked, this, [this] { ToggleMute(); });
    for (bool up : {false, true}) {
        Control *b = control(up ? "cmdVolUp" : "cmdVolDown");
        connect(b, &Control::pressed, this, [this, up] { pressVolume(up); });
        connect(b, &Control::released, this, &MusicSection::releaseVolume);
    }

    const double ends[] = {709, 745, 783, 819};
    for (int k = 0; k < 3; ++k) {
        Control *line = add(ControlKind::Line, kVolumeLines[k], QRectF());
        line->setEnds(QPointF(ends[k], 565), QPointF(ends[k + 1], 565));
        line->setBorderWidth(4);
        line->setBorderColor(QColor(0xE0, 0xE0, 0xE0));
        line->setVisible(false);
    }
    // Holds the level where the design kept it; never shown.
    Control *scroll = add(ControlKind::Label, "scrlVolume", QRectF(2, 678, 47, 21));
    scroll->setVisible(false);
    scroll->setTag(QStringLiteral("0"));
    scroll->setAccessibleName(QStringLiteral("Volume"));
}

void MusicSection::showServerSelection(int n)
{
    for (int k = 0; k < 4; ++k)
        if (auto *radio = qobject_cast<QRadioButton *>(control(kServerButtons[k])->widget()))
            radio->setChecked(k + 1 == n);
}

void MusicSection::debug(const char *procedure, const QString &text)
{
    if (m_debugMode)
        emit debugMessage(QStringLiteral("Debug Message: ") + QString::fromLatin1(procedure), text);
}

void MusicSection::setCurrentLine(const QString &text)
{
    control("txtCurrentSong")->setCaption(text);
}

QString MusicSection::shownSongLine(std::size_t song) const
{
    // Only the part of the title that can show is copied into the line.
    const std::string_view title = m_table.title(song).substr(0, forms::MaxLineBytes);
    return forms::lineFromSettingText(songLine(song, title));
}

void MusicSection::prepare()
{
    m_volume = VolumeState{};
    m_debugMode = ReadSetting(m_ctx.iniPath, keys::options::kSection, keys::options::kDebug,
                              keys::options::kDebugDefault) == "1";
    if (serverlink::Transport *transport = m_link ? m_link->transport() : nullptr)
        transport->setShowCommErrors(m_debugMode);
}

QCoro::Task<> MusicSection::start()
{
    QPointer<MusicSection> self(this);
    m_nowPlaying->prepare(m_ctx.iniPath);
    for (int n = 1; n <= 4; ++n) {
        Control *button = control(kServerButtons[n - 1]);
        const std::string name = ReadSetting(m_ctx.iniPath, kSection, keys::section::hostName(n),
                                             keys::section::kHostNameMusicDefault);
        button->setVisible(!name.empty());
        if (!name.empty())
            button->setCaption(forms::fromSettingText(name));
    }
    m_serverNumber = 0;
    QCoro::Task<> pick = PickServer(0);
    co_await std::move(pick);
    if (!self || self->m_closing)
        co_return;
    self->debug("Form_Load", QStringLiteral("Finished setting up songs, artists, and song types."));

    const std::string ini = self->m_ctx.iniPath;
    self->m_volumeSpeed = volumeSpeedOf(
        ReadSetting(ini, kSection, keys::section::kVolumeSpeed, keys::section::kVolumeSpeedDefault));
    self->m_dialect = volumeDialectOf(
        ReadSetting(ini, kSection, keys::section::kVolumeType, keys::section::kVolumeTypeDefault));
    QCoro::Task<> reading = self->readVolume();
    co_await std::move(reading);
    if (!self || self->m_closing)
        co_return;
    self->m_volume.savedVolume = self->m_volume.level;
    self->DrawVolumeBar(); // the bar shows the level from the start, not from the first poll
    self->debug("Form_Load", QStringLiteral("Finished Setting Up Volume Control."));
    emit self->started();
}

QCoro::Task<> MusicSection::readVolume()
{
    QPointer<MusicSection> self(this);
    const int generation = m_generation;
    if (!alive(self, generation))
        co_return;
    const VolumeDialect dialect = m_dialect;
    QCoro::Task<QByteArray> asking = m_link->command(QByteArray::fromStdString(getVolumeCommand(dialect)));
    const QByteArray reply = co_await std::move(asking);
    if (!alive(self, generation))
        co_return;
    self->m_volume.level = startLevelFromReply(reply.toStdString(), dialect);
    self->control("scrlVolume")->setTag(QString::number(self->m_volume.level));
}

QCoro::Task<> MusicSection::PickServer(int n)
{
    QPointer<MusicSection> self(this);
    if (m_closing || !m_link)
        co_return;
    if (n != m_serverNumber && n != 0 && m_question) {
        Question question = m_question;
        const QString title = QStringLiteral("Are you Sure?");
        const QString text = QStringLiteral(
            "Changing servers will clear all Songs currently in the Queue. Are you sure you wish to do this?");
        const bool yes = co_await question(title, text);
        if (!self || self->m_closing)
            co_return;
        if (!yes) {
            // The screen shows the server that stays bound.
            self->showServerSelection(self->m_serverNumber);
            co_return;
        }
    }
    if (n == 0)
        n = 1;
    if (n == self->m_serverNumber)
        co_return;

    MusicSection &me = *self;
    me.m_serverNumber = n;
    const int generation = ++me.m_generation;
    me.m_reading = true;
    for (Control *t : {me.m_timer1, me.m_timer2})
        if (t)
            t->stop();
    me.m_play.listLoaded(nullptr, true);
    me.m_visible.clear();
    me.m_queue->reset(0, {});
    me.m_nowPlaying->serverChanged();
    me.showServerSelection(n);
    // A request still waiting on the old server (one that is down repeats
    // without end) must not hold the link for the new one, and the old
    // reader's next request, if it waits in line, is not sent at all.
    me.m_link->endCurrentRequest();
    me.m_link->endRequest(me.m_readingRequest);

    me.m_link->bind(me.m_ctx.iniPath, n);
    me.m_health->setSubject(QStringLiteral("No answer from music server %1").arg(n));
    me.debug("PickServer", forms::fromSettingText(me.m_link->baseUrl().toStdString()) +
                               QStringLiteral(" sucessfully bound. Starting ReadList."));

    QCoro::Task<> reading = me.ReadList();
    co_await std::move(reading);
    if (!alive(self, generation))
        co_return;
    self->m_reading = false;
    QCoro::Task<QByteArray> stopping = self->m_link->command(servers::bytesOf(protocol::music::kStopAfter));
    co_await std::move(stopping);
    if (!alive(self, generation))
        co_return;
    // Once per binding: what the server offers beyond the classic commands.
    QCoro::Task<protocol::Features> asking = self->m_link->features();
    const protocol::Features features = co_await std::move(asking);
    if (!alive(self, generation))
        co_return;
    self->m_nowPlaying->setFeatures(features);
    self->applyTimers();
}

namespace {
// While a long list is read, its large blocks (the reply, the tables) come
// from the heap, on its huge pages, rather than from mappings of their own,
// which are neither aligned for huge pages nor kept for the next block:
// each page of fresh memory is a fault, costly in a virtual machine. The
// reply is then read in about a fifth of the time.
//
// No allocator setting is changed for it: setting one switches glibc's own
// rule off for the rest of the run (a freed mapped block raises the size
// from which blocks get mappings to its own size), and every later block of
// a megabyte in any thread would then get a fresh mapping. That rule does
// the work instead: once the song count is known, a block of the room the
// list will take is taken and given back, which raises the size to it, as
// the list's own blocks would by default. A second block that size then
// comes from the heap and is given back at once, so the reply and the
// tables are made in it, and a thread of its own asks the system to back
// its pages (warm, reading and writing none of them) while the view paints
// and the server sends. At the end the freed pages go back to the system.
class BigBlocksOnHeap
{
public:
    BigBlocksOnHeap() = default;
    ~BigBlocksOnHeap() { release(); }
    BigBlocksOnHeap(const BigBlocksOnHeap &) = delete;
    BigBlocksOnHeap &operator=(const BigBlocksOnHeap &) = delete;

    void warm(std::size_t songs)
    {
        if (songs < kWarmFrom || m_warming.joinable() || m_released)
            return;
        const std::size_t bytes = std::min(songs * kBytesPerSong, kMostWarmed);
        // Made for what its free does to the allocator alone: held in a
        // volatile so that the compiler keeps a block nothing reads.
        void *volatile raise = ::malloc(bytes);
        ::free(raise);
        const std::size_t mapped = ::mallinfo2().hblks;
        void *block = ::malloc(bytes);
        if (!block)
            return;
        // Still a mapping of its own (the rule switched off from outside,
        // or another thread's block in between): it goes with the free,
        // and its pages are not to be touched after.
        const bool onHeap = ::mallinfo2().hblks == mapped;
        const auto first = (reinterpret_cast<std::uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kPage - 1);
        ::free(block);
        if (!onHeap || end <= first)
            return;
        m_warmed = true;
        // A huge page at a time: the system's lock on the memory map is held
        // per call, and the view's own mapping (its window's image) must not
        // wait for the whole block.
        m_warming = std::thread([first, end] {
            for (std::uintptr_t at = first; at < end; at += kStep)
                if (::madvise(reinterpret_cast<void *>(at), std::min(kStep, end - at), kPopulateWrite) != 0)
                    return;
        });
    }

    void release()
    {
        if (std::exchange(m_released, true))
            return;
        // The heap is not given back while the thread may still be at it.
        if (m_warming.joinable())
            m_warming.join();
        if (m_warmed)
            ::malloc_trim(0);
    }

private:
    // Below this many songs the list is read in a few milliseconds anyway.
    static constexpr std::size_t kWarmFrom = 20000;
    // The reply, the tables and what they grow through, measured on
    // generated playlists; a server's count is trusted no further than the
    // most that is warmed (below glibc's 32 MiB, the most its rule raises
    // the size to).
    static constexpr std::size_t kBytesPerSong = 192;
    static constexpr std::size_t kMostWarmed = 24 * 1024 * 1024;
    static constexpr std::uintptr_t kPage = 4096;
    static constexpr std::uintptr_t kStep = 2 * 1024 * 1024;
#ifdef MADV_POPULATE_WRITE
    static constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
    static constexpr int kPopulateWrite = 23; // Linux 5.14; older ones refuse it
#endif
    std::thread m_warming;
    bool m_warmed = false;
    bool m_released = false;
};
} // namespace

QCoro::Task<> MusicSection::ReadList()
{
    QPointer<MusicSection> self(this);
    const int generation = m_generation;
    servers::MusicLink *link = m_link;
    setCurrentLine(QStringLiteral("Loading the song list from ") +
                   forms::fromSettingText(link->hostAndPort().toStdString()) + QStringLiteral(" ..."));
    Control *songs = control("lstSongs");
    Control *artists = control("lstArtists");
    Control *categories = control("lstSongTypes");
    m_songs->reset(0, {});
    m_artists->reset(0, {});
    m_categories->reset(0, {});
    m_play.listLoaded(nullptr, false);
    m_visible.clear();
    clearSearch(true);
    m_table = SongTable{};
    m_health->setNote(QString());

    QCoro::Task<int> counting = link->playlistLength(&m_readingRequest);
    const int songCount = co_await std::move(counting);
    if (!alive(self, generation))
        co_return;
    self->debug("ReadList", QStringLiteral("Winamp says it has %1 files.").arg(songCount));
    songs->setVisible(false);
    artists->setVisible(false);

    // An empty playlist has nothing to list, and its empty file list would
    // be repeated by the channel as if no answer had come.
    std::size_t parts = 0;
    bool cut = false; // the link kept only what fits its cap
    BigBlocksOnHeap listOnHeap;
    listOnHeap.warm(static_cast<std::size_t>(songCount));
    for (int attempt = 1; songCount > 0; ++attempt) {
        QCoro::Task<servers::MusicLink::FileList> listing = self->m_link->playlistFiles(self->m_listReplyCap,
                                                                                        &self->m_readingRequest);
        servers::MusicLink::FileList list = co_await std::move(listing);
        if (!alive(self, generation))
            co_return;
        QByteArray files = std::move(list.text);
        cut = list.cut;
        // The tables are made straight from the reply, in the one pass that
        // counts its parts: a list of 100 000 songs is never copied into
        // parts first.
        self->m_table = buildSongTableFromReply(
            std::string_view(files.constData(), static_cast<std::size_t>(files.size())), kMaxSongs, &parts);
        files = QByteArray(); // gone before anything else is asked
        // A cut list never matches the length: asking again would only
        // bring the same cut.
        if (cut || takePlaylistParts(parts, songCount, attempt))
            break;
    }
    listOnHeap.release();
    if (cut || parts > self->m_table.songCount())
        self->m_health->setNote(
            QString::fromStdString(listTooLongLine(self->m_table.songCount())));
    self->debug("ReadList", QStringLiteral("Finished reading songs titles."));
    categories->setForeColor(Qt::white);
    artists->setForeColor(Qt::white);

    QCoro::Task<QByteArray> asking = self->m_link->currentSong(&self->m_readingRequest);
    const QByteArray currentReply = co_await std::move(asking);
    if (!alive(self, generation))
        co_return;
    MusicSection &me = *self;
    const SongTable &table = me.m_table;
    const std::optional<std::size_t> current = songNumberFromReply(currentReply.toStdString(), table.songCount());

    me.m_play.listLoaded(&table, false);
    me.showSongs(current);
    me.debug("ReadList", QStringLiteral("Finished adding songs titles to Listbox."));
    me.showFilterLists();
    songs->setVisible(true);
    artists->setVisible(true);
    me.setCurrentLine(current ? me.shownSongLine(*current) : QString());
    me.searchListRead();
    emit me.listLoaded();
}

void MusicSection::setOpen(bool open)
{
    m_open = open;
    m_nowPlaying->setSectionShown(open && !m_closing);
    applyTimers();
}

void MusicSection::sayPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    emit playingChanged(playing);
}

void MusicSection::applyTimers()
{
    // Reading the list stops them; entering the section starts them as the
    // switching does (the poll skips its tick while a request is out).
    const bool run = m_open && !m_closing && m_serverNumber > 0;
    if (!run)
        sayPlaying(false);
    for (Control *t : {m_timer1, m_timer2}) {
        if (!t)
            continue;
        if (run && !t->isRunning())
            t->start();
        else if (!run)
            t->stop();
    }
}

void MusicSection::pressVolume(bool up)
{
    if (m_closing)
        return;
    m_volumeUp = up;
    m_volume.press(up);
    DrawVolumeBar();
    // Held, the level moves one step per VolumeSpeed; the server hears it on release.
    const bool atEnd = up ? m_volume.level >= kMaxLevel : m_volume.level <= 0;
    if (atEnd)
        m_volumeRepeat->stop();
    else
        m_volumeRepeat->start(m_volumeSpeed);
}

bool MusicSection::volumeStepping() const
{
    return m_volumeRepeat->isActive();
}

void MusicSection::volumeRepeat()
{
    if (!m_volume.step(m_volumeUp))
        m_volumeRepeat->stop();
    DrawVolumeBar();
}

void MusicSection::releaseVolume()
{
    m_volumeRepeat->stop();
    SendVolume();
}

QCoro::Task<> MusicSection::SendVolume()
{
    if (m_closing || !m_link)
        co_return;
    m_volume.level = clampLevel(m_volume.level);
    DrawVolumeBar();
    QCoro::Task<QByteArray> sending = m_link->command(
        QByteArray::fromStdString(setVolumeCommand(m_dialect, m_volume.level)));
    co_await std::move(sending);
}

QCoro::Task<> MusicSection::ToggleMute()
{
    m_volume.toggleMute();
    QCoro::Task<> sending = SendVolume();
    co_await std::move(sending);
}

void MusicSection::DrawVolumeBar()
{
    Control *lines[3];
    for (int k = 0; k < 3; ++k)
        lines[k] = control(kVolumeLines[k]);
    control("scrlVolume")->setTag(QString::number(m_volume.level));
    control("scrlVolume")->setAccessibleValue(m_volume.level, kMaxLevel);
    const double segment = m_ctx.skin ? m_ctx.skin->segmentLength : kDefaultSegmentLength;
    const VolumeBar bar = volumeBarFor(m_volume.level, lines[0]->p1().x(), segment);
    const VolumeBarLine *parts[3] = {&bar.low, &bar.middle, &bar.high};
    for (int k = 0; k < 3; ++k)
        if (parts[k]->x2)
            lines[k]->setEnds(lines[k]->p1(), QPointF(*parts[k]->x2, lines[k]->p2().y()));
    for (int k = 0; k < 3; ++k)
        lines[k]->setVisible(parts[k]->visible);
}

} // namespace keystrel::music
