// The music section's search box over the song list. The titles are folded
// once per list, on a thread of the pool when the box is touched (or at the
// first key, if it comes first): a list that is never searched costs no
// folded copy. A search that only adds to the last one
// looks at the songs that matched it. A key then costs a few milliseconds at
// 100 000 songs, so the search runs right in the key's handler: no delay,
// and never a stale result on screen.
#include "sections/music/music_section.h"

#include "forms/byte_limit.h"
#include "forms/form.h"
#include "forms/setting_text.h"
#include "sections/music/song_search.h"

#include <QAction>
#include <QFuture>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QLineEdit>
#include <QListView>
#include <QPromise>
#include <QThreadPool>
#include <algorithm>
#include <functional>
#include <memory>

#include <qcoro/qcorofuture.h>

namespace keystrel::music {

using forms::Control;

namespace {
// Calls back when the box is touched or takes the focus: the user is about
// to type.
class TouchWatch : public QObject
{
public:
    TouchWatch(QObject *parent, std::function<void()> touched) : QObject(parent), m_touched(std::move(touched)) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress)
            m_touched();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_touched;
};

// The box's clear button, drawn here: the style's own loads its picture
// through every image format plugin installed (15 to 25 ms of the music
// view's first opening, before its first request could go out).
QIcon clearIcon()
{
    constexpr int size = 32;
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x80, 0x80, 0x80));
    p.drawEllipse(QRectF(2, 2, size - 4, size - 4));
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    constexpr double a = size * 0.33, b = size * 0.67;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(a, b), QPointF(b, a));
    return QIcon(picture);
}

// A clear button that shows while the box holds text, as the toolkit's does.
void addClearButton(QLineEdit *edit)
{
    QAction *clear = edit->addAction(clearIcon(), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear->setText(QStringLiteral("Clear the search"));
    clear->setVisible(!edit->text().isEmpty());
    QObject::connect(clear, &QAction::triggered, edit, &QLineEdit::clear);
    QObject::connect(edit, &QLineEdit::textChanged, clear,
                     [clear](const QString &text) { clear->setVisible(!text.isEmpty()); });
}
} // namespace

void MusicSection::addSearchBox()
{
    // Above the song list, which gives up one box height for it.
    Control *box = m_window.addControl(forms::ControlKind::TextBox, QStringLiteral("txtSearch"));
    box->setBox(QRectF(202, 78, 560, 26));
    box->setFont(QStringLiteral("Arial"), 12, true);
    box->setAccessibleName(QStringLiteral("Search songs"));
    if (QLineEdit *edit = box->lineEdit()) {
        edit->setPlaceholderText(QStringLiteral("Search songs"));
        // What the search reads of it, counted as the search counts it:
        // what the box shows is what is searched.
        edit->setValidator(new forms::ByteLimit(kSearchMaxBytes, edit));
        addClearButton(edit);
        connect(edit, &QLineEdit::textChanged, this, &MusicSection::searchChanged);
        edit->installEventFilter(new TouchWatch(edit, [this] {
            if (!m_closing && !m_reading && !m_folding && !m_search.prepared())
                foldTitlesAside();
        }));
    }
}

void MusicSection::keepSongsInSight(Control *songs)
{
    // The keyboard's property (OnScreenKeyboard::kKeepsVisible): it names
    // the widget the keyboard is to open below.
    if (QLineEdit *edit = control("txtSearch")->lineEdit())
        edit->setProperty("keyboardKeepsVisible", QVariant::fromValue<QObject *>(songs->widget()));
}

void MusicSection::clearSearch(bool newList)
{
    m_searching = false;
    m_selectedBeforeSearch.reset();
    if (newList)
        m_search.reset();
    m_play.setSearchMatches(std::nullopt);
    if (QLineEdit *edit = control("txtSearch")->lineEdit()) {
        const QSignalBlocker quiet(edit);
        edit->clear();
    }
}

QCoro::Task<> MusicSection::foldTitlesAside()
{
    QPointer<MusicSection> self(this);
    const int generation = m_generation;
    const std::size_t songs = m_table.songCount();
    if (songs == 0)
        co_return;
    m_folding = true;
    auto promise = std::make_shared<QPromise<std::shared_ptr<FoldedTitles>>>();
    QFuture<std::shared_ptr<FoldedTitles>> future = promise->future();
    promise->start();
    // The thread works on its own copy: the table may be replaced meanwhile.
    QThreadPool::globalInstance()->start([promise, text = m_table.titleText, ends = m_table.titleEnd] {
        promise->addResult(std::make_shared<FoldedTitles>(foldTitles(text, ends)));
        promise->finish();
    });
    std::shared_ptr<FoldedTitles> folded = co_await future;
    if (self)
        self->m_folding = false;
    if (!alive(self, generation) || self->m_search.prepared() || self->m_table.songCount() != songs
        || !folded)
        co_return;
    self->m_search.adopt(std::move(*folded));
}

void MusicSection::searchListRead()
{
    // Words typed while the list was read narrow it as soon as it shows.
    if (QLineEdit *edit = control("txtSearch")->lineEdit(); edit && !edit->text().isEmpty())
        applySearch(edit->text());
}

void MusicSection::searchChanged(const QString &text)
{
    // While a list is read there is nothing to search; what is typed then
    // is applied once the list shows.
    if (m_closing || m_reading)
        return;
    applySearch(text);
}

void MusicSection::applySearch(const QString &text)
{
    const std::string query = forms::toSettingText(text);
    const bool searching = !searchWords(query).empty();
    if (!searching) {
        if (!m_searching)
            return; // spaces only: nothing to narrow, nothing to restore
        m_searching = false;
        m_play.setSearchMatches(std::nullopt);
        const std::optional<std::size_t> song = std::exchange(m_selectedBeforeSearch, std::nullopt);
        m_visible = m_play.visibleSongs();
        showSongs(song ? rowOfSong(*song) : std::nullopt);
        return;
    }
    if (!m_searching) {
        m_searching = true;
        const int row = control("lstSongs")->selectedRow();
        if (row >= 0 && static_cast<std::size_t>(row) < m_visible.size())
            m_selectedBeforeSearch = m_visible[static_cast<std::size_t>(row)];
    }
    m_play.setSearchMatches(m_search.find(m_table, query));
    showSongs();
}

} // namespace keystrel::music
