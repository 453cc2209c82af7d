// The music section's search box over the song list. The titles are folded
// once per list, at the first search; a search that only adds to the last
// one looks at the songs that matched it. Both keep a keystroke well inside
// a frame at 100 000 songs, so the search runs right in the key's handler:
// no thread, no delay, and never a stale result on screen.
#include "sections/music/music_section.h"

#include "forms/form.h"
#include "forms/setting_text.h"

#include <QLineEdit>
#include <QListView>
#include <algorithm>

namespace keystrel::music {

using forms::Control;

void MusicSection::addSearchBox()
{
    // Above the song list, which gives up one box height for it.
    Control *box = m_window.addControl(forms::ControlKind::TextBox, QStringLiteral("txtSearch"));
    box->setBox(QRectF(202, 78, 560, 26));
    box->setFont(QStringLiteral("Arial"), 12, true);
    box->setAccessibleName(QStringLiteral("Search songs"));
    if (QLineEdit *edit = box->lineEdit()) {
        edit->setPlaceholderText(QStringLiteral("Search songs"));
        edit->setClearButtonEnabled(true);
        connect(edit, &QLineEdit::textChanged, this, &MusicSection::searchChanged);
    }
}

void MusicSection::clearSearch()
{
    m_searching = false;
    m_selectedBeforeSearch.reset();
    m_search.reset();
    m_play.setSearchMatches(std::nullopt);
    if (QLineEdit *edit = control("txtSearch")->lineEdit()) {
        const QSignalBlocker quiet(edit);
        edit->clear();
    }
}

void MusicSection::searchChanged(const QString &text)
{
    if (m_closing || m_reading)
        return;
    const std::string query = forms::toSettingText(text);
    const bool searching = !searchWords(query).empty();
    if (!searching) {
        if (!m_searching)
            return; // spaces only: nothing to narrow, nothing to restore
        m_searching = false;
        m_play.setSearchMatches(std::nullopt);
        const std::optional<std::size_t> song = std::exchange(m_selectedBeforeSearch, std::nullopt);
        m_visible = m_play.visibleSongs();
        std::optional<std::size_t> row;
        if (song) {
            const auto at = std::lower_bound(m_visible.begin(), m_visible.end(), *song);
            if (at != m_visible.end() && *at == *song)
                row = static_cast<std::size_t>(at - m_visible.begin());
        }
        showSongs(row);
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
