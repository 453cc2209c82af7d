// The music section's playing: the filter lists, the queue, the status poll
// and position tick, the transport buttons and the song list's pop-up menu.
// What to do is the play logic's decision; this file carries it out.
#include "sections/music/music_section.h"

#include "sections/health/health_line.h"
#include "sections/music/now_playing_view.h"

#include "forms/form.h"
#include "forms/list_model.h"
#include "forms/setting_text.h"
#include "protocol/music_commands.h"
#include "servers/link_bytes.h"
#include "servers/music_link.h"

#include <QAbstractButton>
#include <QCursor>
#include <QListView>
#include <QMenu>
#include <algorithm>

namespace keystrel::music {

using forms::Control;

namespace {
// Text colour of whichever filter list was clicked last; the other list goes back to white.
const QColor kLastClickedList(0xFF, 0xFF, 0x00);

// Borrows the array's bytes without copying, so the array must outlive the view. The callers keep
// each reply in a named local for that reason.
std::string_view view(const QByteArray &b)
{
    return std::string_view(b.constData(), static_cast<std::size_t>(b.size()));
}
} // namespace

// Connects the controls to their handlers and creates the health line and the song menu. It has to
// run before showSongMenu() or a press that marks its button, as those use m_songMenu and
// m_health.
void MusicSection::addPlayControls()
{
    connect(control("lstSongTypes"), &Control::rowClicked, this, [this] { filterClicked(true); });
    connect(control("lstArtists"), &Control::rowClicked, this, [this] { filterClicked(false); });
    connect(control("cmdAllSongs"), &Control::clicked, this, [this] { ShowAllSongs(); });
    Control *songs = control("lstSongs");
    connect(songs, &Control::rowDoubleClicked, this, [this](int row) { songDoubleClicked(row); });
    // A touch screen has no right button: holding a finger on the list opens
    // the menu too.
    connect(songs, &Control::rowRightReleased, this, &MusicSection::showSongMenu);
    connect(songs, &Control::rowHeld, this, &MusicSection::showSongMenu);
    connect(control("lstPlayQue"), &Control::rowDoubleClicked, this, [this](int row) { queueDoubleClicked(row); });
    connect(control("cmd_DelQueSong"), &Control::clicked, this, &MusicSection::removeQueueSong);
    connect(control("cmd_ClearQue"), &Control::clicked, this, &MusicSection::clearQueue);
    // The widget's own clicked signal carries the new check state and is not raised when code sets
    // the box, so setRandomPlay() hears only the user.
    Control *random = control("chkRandomPlay");
    if (auto *box = qobject_cast<QAbstractButton *>(random->widget()))
        connect(box, &QAbstractButton::clicked, this, [this](bool checked) { setRandomPlay(checked); });
    connect(control("cmdPlay"), &Control::clicked, this, [this] { play(); });
    connect(control("cmdStop"), &Control::clicked, this, [this] { pauseToggle(); });
    connect(control("cmdNext"), &Control::clicked, this, [this] { next(); });
    connect(control("cmdPrevious"), &Control::clicked, this, [this] { previous(); });
    connect(control("cmd_Visualization"), &Control::clicked, this, [this]() -> QCoro::Task<> {
        if (m_closing || !m_link)
            co_return;
        // Nothing of the lambda is read after the suspension (see
        // ARCHITECTURE.md, coroutines).
        QCoro::Task<QByteArray> sending = m_link->command(servers::bytesOf(protocol::music::kPlugin));
        co_await std::move(sending);
    });
    // Either timer may be missing; that poll or tick then simply never runs from here.
    if (m_timer1)
        connect(m_timer1, &Control::timeout, this, [this] { PollStatus(); });
    if (m_timer2)
        connect(m_timer2, &Control::timeout, this, [this] { positionTick(); });

    // Said while the bound server does not answer; the song and position
    // lines are then dimmed, as they may no longer be true.
    Control *noAnswer = m_window.addControl(forms::ControlKind::Label, QStringLiteral("lblNoAnswer"));
    noAnswer->setBox(QRectF(310, 52, 452, 25));
    noAnswer->setFont(QStringLiteral("Arial"), 9.75, true);
    noAnswer->setForeColor(QColor(160, 0, 0));
    noAnswer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_health = new sections::HealthLine(*noAnswer, [this](bool old) { markStatesOld(old); }, this);
    m_health->watch(m_link ? m_link->transport() : nullptr);

    m_songMenu = new QMenu(&m_window);
    m_songMenu->setObjectName(QStringLiteral("mnuSongs"));
    QFont font = m_songMenu->font();
    font.setPointSizeF(16);
    font.setBold(true);
    m_songMenu->setFont(font);
    QAction *refresh = m_songMenu->addAction(QStringLiteral("Refresh"));
    refresh->setObjectName(QStringLiteral("mnuRefresh"));
    // Refresh drops the filters and the search and asks for the current song; it does not read the
    // song list from the server again.
    connect(refresh, &QAction::triggered, this, [this] { ShowAllSongs(); });
}

void MusicSection::showSongMenu()
{
    if (!m_closing)
        m_songMenu->popup(QCursor::pos()); // not exec(): no nested event loop
}

// Takes the visible songs afresh from the play logic and rebuilds the list from them. The argument
// select is a row of the new list, not a song number; callers holding a song number convert it
// with rowOfSong(). A row past the end selects nothing and leaves the scroll position alone.
void MusicSection::showSongs(std::optional<std::size_t> select)
{
    m_visible = m_play.visibleSongs();
    const std::vector<std::size_t> &rows = m_visible;
    // The row function refers to the member m_visible, not to a local, so it stays valid after
    // this method returns. m_visible must already hold the new songs when the row count is given.
    m_songs->reset(static_cast<int>(rows.size()),
                   [this, &rows](int row) { return shownSongLine(rows[static_cast<std::size_t>(row)]); });
    Control *songs = control("lstSongs");
    if (select && *select < m_visible.size()) {
        const int row = static_cast<int>(*select);
        songs->setRowSelected(row, true);
        if (QListView *list = songs->listView())
            list->scrollTo(m_songs->index(row), QAbstractItemView::PositionAtCenter);
    } else if (QListView *list = songs->listView()) {
        list->scrollToTop(); // a new filter's songs from their first
    }
    emit songsShown();
}

// A binary search, so m_visible must be ascending. With visible songs 2, 5 and 9, song 5 is row 1;
// song 6 stops at 9, which differs, and gives nothing.
std::optional<std::size_t> MusicSection::rowOfSong(std::size_t song) const
{
    // The list is in song order.
    const auto at = std::lower_bound(m_visible.begin(), m_visible.end(), song);
    if (at == m_visible.end() || *at != song)
        return std::nullopt;
    return static_cast<std::size_t>(at - m_visible.begin());
}

// The row functions refer to m_table itself, so the lists have to be reset again whenever the
// table's artists or categories change.
void MusicSection::showFilterLists()
{
    // Rebuilt, both lists drop their selection.
    const SongTable &table = m_table;
    m_artists->reset(static_cast<int>(table.artists.size()), [&table](int row) {
        return forms::lineFromSettingText(table.artists[static_cast<std::size_t>(row)]);
    });
    m_categories->reset(static_cast<int>(table.categoryList.names.size()), [&table](int row) {
        return forms::lineFromSettingText(table.categoryList.names[static_cast<std::size_t>(row)]);
    });
}

// Rows match queue entries one to one, which is why queueDoubleClicked() can pass its row on as an
// entry index. An entry to select that is past the end is ignored, and no row is then selected
// here.
void MusicSection::showQueue(std::optional<std::size_t> select)
{
    const std::vector<std::string> &entries = m_play.queue().entries();
    m_queue->reset(static_cast<int>(entries.size()), [&entries](int row) {
        return forms::lineFromSettingText(entries[static_cast<std::size_t>(row)]);
    });
    if (select && *select < entries.size())
        control("lstPlayQue")->setRowSelected(static_cast<int>(*select), true);
}

// Hands the clicked list's whole selection to the play logic, not just the clicked row, and then
// shows the songs that result. While a list is being read the rows would not match a finished
// table, so clicks are dropped.
void MusicSection::filterClicked(bool categories)
{
    if (m_closing || m_reading)
        return;
    Control *types = control("lstSongTypes");
    Control *artists = control("lstArtists");
    types->setForeColor(categories ? kLastClickedList : QColor(Qt::white));
    artists->setForeColor(categories ? QColor(Qt::white) : kLastClickedList);
    if (categories)
        m_play.setCategoryRows(types->selectedRows());
    else
        m_play.setArtistRows(artists->selectedRows());
    showSongs();
}

// Clears filters and search, then asks the server which song is current so that its line can be
// selected. The lists stay empty and hidden during the wait and are filled from the table
// afterwards.
QCoro::Task<> MusicSection::ShowAllSongs()
{
    QPointer<MusicSection> self(this);
    if (m_closing || !m_link || m_reading)
        co_return;
    // Read before the wait and handed to alive() after it, so that work begun for an earlier state
    // of the section is not finished on a later one.
    const int generation = m_generation;
    // With the timers stopped, no status poll or position tick starts from them while the current
    // song is being asked for.
    for (Control *t : {m_timer1, m_timer2})
        if (t)
            t->stop();
    Control *songs = control("lstSongs");
    Control *artists = control("lstArtists");
    m_songs->reset(0, {});
    m_artists->reset(0, {});
    songs->setVisible(false);
    artists->setVisible(false);
    control("lstSongTypes")->setForeColor(Qt::white);
    artists->setForeColor(Qt::white);
    m_play.ShowAllSongs();
    // False keeps the folded titles: the table is the same, so the next search need not fold them
    // again.
    clearSearch(false);

    QCoro::Task<QByteArray> asking = m_link->currentSong();
    const QByteArray currentReply = co_await std::move(asking);
    if (!alive(self, generation))
        co_return;
    MusicSection &me = *self;
    const SongTable &table = me.m_table;
    // A reply that names no listed song selects no line. Words typed while
    // the number was asked may have narrowed the list: the song is selected
    // where it stands in it, not at the row of its number.
    const std::optional<std::size_t> current = songNumberFromReply(view(currentReply), table.songCount());
    // showSongs() refreshes m_visible itself, but rowOfSong() is evaluated before that call and
    // needs the new rows already.
    me.m_visible = me.m_play.visibleSongs();
    me.showSongs(current ? me.rowOfSong(*current) : std::nullopt);
    me.showFilterLists();
    songs->setVisible(true);
    artists->setVisible(true);
    me.applyTimers();
}

// The queue and its heading are on screen only while random play is off.
void MusicSection::setRandomPlay(bool on)
{
    m_play.setRandomPlay(on);
    control("lstPlayQue")->setVisible(!on);
    control("lblPlayQue")->setVisible(!on);
}

// Called back by the health line: true dims the song and position lines, false restores them.
void MusicSection::markStatesOld(bool old)
{
    sections::HealthLine::dim(control("txtCurrentSong"), old);
    sections::HealthLine::dim(control("txtTrackLength"), old);
}

// Carries out one decision of the play logic. Lines and queue are updated before the first wait,
// so the screen follows the press without waiting for the server. The commands then go out one at
// a time, each after the last was answered, which keeps their order. The decision is taken by
// value, so it lives in the coroutine for as long as the loop needs it.
QCoro::Task<> MusicSection::carryOut(PlayDecision decision, Control *pressed)
{
    QPointer<MusicSection> self(this);
    if (m_closing || !m_link)
        co_return;
    // Ends the press's "waiting" mark however this ends.
    struct PressMark
    {
        // Both are guarded pointers because the health line or the button may be gone by the time
        // the last answer arrives and the destructor runs.
        QPointer<sections::HealthLine> health;
        QPointer<Control> button;
        PressMark(sections::HealthLine *h, Control *b) : health(h), button(b)
        {
            if (health && button)
                health->pressStarted(button);
        }
        ~PressMark()
        {
            if (health && button)
                health->pressEnded(button);
        }
    } mark(decision.actions.empty() ? nullptr : m_health, pressed);
    const int generation = m_generation;
    if (decision.line)
        setCurrentLine(forms::lineFromSettingText(*decision.line));
    if (decision.clearTrackLength)
        control("txtTrackLength")->setCaption(QString());
    if (decision.queueChanged)
        showQueue(decision.selectQueueEntry);
    for (const PlayAction &action : decision.actions) {
        QByteArray command;
        if (action.kind == PlayAction::Kind::SendLevel) {
            self->DrawVolumeBar();
            command = QByteArray::fromStdString(setVolumeCommand(self->m_dialect, action.level));
        } else {
            command = QByteArray::fromStdString(action.command);
        }
        QCoro::Task<QByteArray> sending = self->m_link->command(std::move(command));
        co_await std::move(sending);
        // The section may have gone or moved on during the wait; the remaining commands are then
        // dropped.
        if (!alive(self, generation))
            co_return;
    }
}

// One tick of the status poll: first the volume level, then the play status, whose reply the play
// logic turns into a decision for carryOut(). Server number 0 is not polled.
QCoro::Task<> MusicSection::PollStatus()
{
    QPointer<MusicSection> self(this);
    if (m_closing || !m_link || m_reading || m_serverNumber == 0)
        co_return;
    servers::MusicLink *link = m_link;
    if (link->busy()) {
        // Requests never overlap: a tick that finds one out is skipped. Past
        // the limit the poll gives up its own query, running or still in
        // line, so the next tick asks afresh; the requests of a press or of
        // a song the poll has started are never ended here.
        if (++m_busyTicks > kBusyTickLimit) {
            m_busyTicks = 0;
            link->endRequest(m_pollRequest);
        }
        co_return;
    }
    m_busyTicks = 0;
    // While the song line shows the searching text, the tick asks for neither level nor status and
    // leaves that text standing.
    if (control("txtCurrentSong")->caption() == QLatin1String(kSearchingLine.data(), kSearchingLine.size()))
        co_return;
    const int generation = m_generation;

    // The level as the server has it, unless a finger is on a volume button.
    if (m_volume.level != 0 && !m_volumeRepeat->isActive()) {
        // m_pollRequest identifies this query to the link, so that a later busy tick can end it
        // without touching other requests.
        QCoro::Task<QByteArray> asking = link->command(QByteArray::fromStdString(getVolumeCommand(m_dialect)),
                                                       &m_pollRequest);
        const QByteArray volumeReply = co_await std::move(asking);
        if (!alive(self, generation))
            co_return;
        const std::optional<int> level = levelFromReply(view(volumeReply), self->m_dialect);
        // Without a readable level the status is not asked for on this tick, but statusPolled
        // still goes out so that listeners see the tick end.
        if (!level) {
            emit self->statusPolled();
            co_return;
        }
        // Tested again because a volume button may have been pressed, or the level set to 0,
        // during the wait; the reply would then overwrite a newer value.
        if (!self->m_volumeRepeat->isActive() && self->m_volume.level != 0) {
            self->m_volume.level = *level;
            self->DrawVolumeBar();
        }
    }

    QCoro::Task<QByteArray> polling = self->m_link->status(&self->m_pollRequest);
    const QByteArray statusReply = co_await std::move(polling);
    if (!alive(self, generation))
        co_return;
    MusicSection &me = *self;
    // The status is judged together with the level just stored, so this has to follow the volume
    // query.
    PlayDecision decision = me.m_play.PollStatus(view(statusReply), me.m_volume);
    QCoro::Task<> doing = me.carryOut(std::move(decision));
    co_await std::move(doing);
    if (!self)
        co_return;
    // These come after carryOut() has finished, so they work from the play state as it stands once
    // the decision's commands are through.
    self->m_nowPlaying->statusChanged();
    self->sayPlaying(self->m_play.playState() == PlayState::Playing);
    emit self->statusPolled();
}

// Asks for the position and updates the position bars and the time line. Nothing is asked while
// playing is stopped.
QCoro::Task<> MusicSection::positionTick()
{
    QPointer<MusicSection> self(this);
    // One position request at a time: a server that is slow to answer must
    // not collect a queue of them.
    if (m_closing || !m_link || m_reading || m_positionPending || m_play.playState() == PlayState::Stopped)
        co_return;
    const int generation = m_generation;
    m_positionPending = true;
    QCoro::Task<QByteArray> asking = m_link->position();
    const QByteArray reply = co_await std::move(asking);
    if (!self)
        co_return;
    // Cleared before the alive() test: if the section had moved on during the wait, returning
    // first would leave the flag set and every later tick would be refused.
    self->m_positionPending = false;
    if (!alive(self, generation))
        co_return;
    // A reply that holds no position leaves the bars and the line as they were.
    const std::optional<int> position = secondsFromReply(view(reply));
    if (!position)
        co_return;
    self->m_nowPlaying->positionChanged(*position);
    // While a finger holds a position bar the line shows where it points.
    if (!self->m_nowPlaying->seeking())
        self->control("txtTrackLength")
            ->setCaption(QString::fromStdString(positionText(*position, self->m_play.trackLength())));
}

// The play logic decides at once, and carryOut() runs up to its first wait before this method
// suspends. Passing the button lets the health line mark it as waiting; pauseToggle(), next() and
// previous() work the same way with their own buttons.
QCoro::Task<> MusicSection::play()
{
    QCoro::Task<> doing = carryOut(m_play.play(), control("cmdPlay"));
    co_await std::move(doing);
}

QCoro::Task<> MusicSection::pauseToggle()
{
    QCoro::Task<> doing = carryOut(m_play.pauseToggle(), control("cmdStop"));
    co_await std::move(doing);
}

QCoro::Task<> MusicSection::next()
{
    QCoro::Task<> doing = carryOut(m_play.next(), control("cmdNext"));
    co_await std::move(doing);
}

QCoro::Task<> MusicSection::previous()
{
    QCoro::Task<> doing = carryOut(m_play.previous(), control("cmdPrevious"));
    co_await std::move(doing);
}

// The row is looked up in m_visible, because a filter or search makes rows and song numbers
// differ: with visible songs 2, 5 and 9, row 1 plays song 5. A row outside the visible songs is
// ignored. No button is passed, so nothing is marked as waiting.
QCoro::Task<> MusicSection::songDoubleClicked(int row)
{
    if (row < 0 || static_cast<std::size_t>(row) >= m_visible.size())
        co_return;
    QCoro::Task<> doing = carryOut(m_play.doubleClickSong(m_visible[static_cast<std::size_t>(row)]));
    co_await std::move(doing);
}

// Queue rows are entry indexes already, so no lookup is needed; only a negative row, meaning none,
// is turned away here.
QCoro::Task<> MusicSection::queueDoubleClicked(int row)
{
    if (row < 0)
        co_return;
    QCoro::Task<> doing = carryOut(m_play.doubleClickQueue(static_cast<std::size_t>(row)));
    co_await std::move(doing);
}

// A negative selected row means no selection and is passed on as no entry, leaving the play logic
// to decide what that removes. Only the queue part of the decision is used, so no command is sent
// from here.
void MusicSection::removeQueueSong()
{
    const int row = control("lstPlayQue")->selectedRow();
    const PlayDecision d =
        m_play.removeQueueEntry(row >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(row)) : std::nullopt);
    // The list is rebuilt without a selection, so a second press does not name the next entry by
    // itself.
    if (d.queueChanged)
        showQueue(std::nullopt);
}

// Like removing one entry, this changes only the queue and its list; the list is rebuilt only when
// the play logic reports a change.
void MusicSection::clearQueue()
{
    if (m_play.clearQueue().queueChanged)
        showQueue(std::nullopt);
}

} // namespace keystrel::music
