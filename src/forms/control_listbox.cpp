// List boxes: an item list for the short lists, or a view over a model for
// lists of any length, and what a finger does on either turned into row
// signals (click, double-click, hold, right-button release).
#include "forms/control.h"
#include "forms/form.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScroller>
#include <QTimer>
#include <algorithm>

namespace keystrel::forms {

namespace {

// Watches a list box's viewport. A press and release on one row is a click,
// a press that stays put for kHoldMs is a hold, and a press that moves or
// turns into a scroll is neither. In model mode the click also selects, so a
// finger that only meant to scroll never changes the selection.
class ListBoxInput : public QObject
{
public:
    ListBoxInput(Control *control, QListView *view, bool selects)
        : QObject(view), m_control(control), m_view(view), m_selects(selects)
    {
        m_hold.setSingleShot(true);
        m_hold.setInterval(Control::kHoldMs);
        connect(&m_hold, &QTimer::timeout, this, [this] {
            m_pending = false;
            emit m_control->rowHeld(m_pressRow);
        });
        view->viewport()->installEventFilter(this);
        // Keys reach the view itself: arrows move the current row (Qt's
        // own), Space clicks it and Enter is the double-click.
        view->installEventFilter(this);
    }

    void cancel()
    {
        m_pending = false;
        m_hold.stop();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == m_view)
            return e->type() == QEvent::KeyPress && keyPress(static_cast<QKeyEvent *>(e));
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto *m = static_cast<QMouseEvent *>(e);
            if (m->button() != Qt::LeftButton)
                break;
            m_pressRow = rowAt(m);
            m_pressAt = m->position().toPoint();
            m_pending = m_pressRow >= 0;
            if (m_pending)
                m_hold.start();
            break;
        }
        case QEvent::MouseMove: {
            auto *m = static_cast<QMouseEvent *>(e);
            if (m_pending && (m->position().toPoint() - m_pressAt).manhattanLength() > QApplication::startDragDistance())
                cancel();
            break;
        }
        case QEvent::MouseButtonDblClick: {
            auto *m = static_cast<QMouseEvent *>(e);
            if (m->button() != Qt::LeftButton)
                break;
            // The first click of the pair has selected the row already; the
            // release that follows is not a click of its own.
            cancel();
            if (const int row = rowAt(m); row >= 0)
                emit m_control->rowDoubleClicked(row);
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto *m = static_cast<QMouseEvent *>(e);
            const int row = rowAt(m);
            if (m->button() == Qt::LeftButton) {
                const bool click = m_pending && row == m_pressRow;
                cancel();
                if (click)
                    clickRow(row);
            } else if (m->button() == Qt::RightButton && row >= 0) {
                emit m_control->rowRightReleased(row);
            }
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    // The row under the event; none outside the viewport, where rows scrolled
    // out of sight still lie (a finger released beside the list).
    int rowAt(const QMouseEvent *m) const
    {
        const QPoint at = m->position().toPoint();
        if (!m_view->viewport()->rect().contains(at))
            return -1;
        const QModelIndex index = m_view->indexAt(at);
        return index.isValid() ? index.row() : -1;
    }

    bool keyPress(QKeyEvent *k)
    {
        const bool space = k->key() == Qt::Key_Space;
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if ((!space && !enter) || k->isAutoRepeat() || !m_view->currentIndex().isValid())
            return false;
        const int row = m_view->currentIndex().row();
        if (enter) {
            emit m_control->rowDoubleClicked(row);
        } else {
            // An item list takes the click as a finger's: select, then report.
            if (!m_selects)
                selectRow(row);
            clickRow(row);
            if (!m_selects)
                emit m_control->clicked();
        }
        return true;
    }

    void selectRow(int row)
    {
        const bool multi = m_control->listSelection() == ListSelection::Multi;
        const bool wasSelected = multi && m_control->isRowSelected(row);
        m_control->setRowSelected(row, !wasSelected);
    }

    void clickRow(int row)
    {
        if (m_selects)
            selectRow(row);
        emit m_control->rowClicked(row);
        // An item list reports its own clicks (itemClicked).
        if (m_selects)
            emit m_control->clicked();
    }

    Control *m_control;
    QListView *m_view;
    bool m_selects;
    QTimer m_hold;
    int m_pressRow = -1;
    QPoint m_pressAt;
    bool m_pending = false;
};

} // namespace

QListView *Control::createListBox(bool modelMode)
{
    QListView *view = nullptr;
    if (!modelMode) {
        auto *items = new QListWidget(m_form);
        connect(items, &QListWidget::itemClicked, this, &Control::clicked);
        view = items;
    } else {
        view = new QListView(m_form);
        // One row height for all: the view lays out and scrolls a list of any
        // length without asking the model about rows off screen.
        view->setUniformItemSizes(true);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Clicks select (ListBoxInput), not presses: a press may start a scroll.
        view->setSelectionMode(QAbstractItemView::NoSelection);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Fingers scroll up and down; a row too long for the box ends in "...".
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setTextElideMode(Qt::ElideRight);
        view->setWordWrap(false);
    }
    auto *input = new ListBoxInput(this, view, modelMode);
    if (modelMode) {
        QScroller::grabGesture(view->viewport(), QScroller::LeftMouseButtonGesture);
        QScroller *scroller = QScroller::scroller(view->viewport());
        QScrollerProperties props = scroller->scrollerProperties();
        // Presses reach the view at once, so a hold is timed from the touch;
        // nothing happens on a press, so a flick selects nothing.
        props.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0);
        scroller->setScrollerProperties(props);
        connect(scroller, &QScroller::stateChanged, input, [input](QScroller::State state) {
            if (state == QScroller::Dragging || state == QScroller::Scrolling)
                input->cancel();
        });
    }
    applyListSelection(view);
    return view;
}

void Control::applyListSelection(QListView *view) const
{
    if (qobject_cast<QListWidget *>(view))
        view->setSelectionMode(m_listSelection == ListSelection::Multi ? QAbstractItemView::MultiSelection
                                                                       : QAbstractItemView::SingleSelection);
}

void Control::setListModel(QAbstractItemModel *model)
{
    if (m_kind != ControlKind::ListBox || !m_widget)
        return;
    if (QListWidget *items = listWidget()) {
        QListView *view = createListBox(true);
        view->setObjectName(m_name);
        view->stackUnder(items);
        m_widget = view;
        delete items;
        applyAll();
    }
    QListView *view = listView();
    QItemSelectionModel *oldSelection = view->selectionModel();
    view->setModel(model);
    // The view made a new selection model and leaves the old one to us.
    if (oldSelection && oldSelection != view->selectionModel())
        delete oldSelection;
}

QAbstractItemModel *Control::listModel() const
{
    QListView *view = listView();
    return view && !listWidget() ? view->model() : nullptr;
}

QListWidget *Control::listWidget() const
{
    return qobject_cast<QListWidget *>(m_widget.data());
}

QListView *Control::listView() const
{
    return qobject_cast<QListView *>(m_widget.data());
}

void Control::setListSelection(ListSelection mode)
{
    m_listSelection = mode;
    if (QListView *view = listView()) {
        applyListSelection(view);
        if (mode == ListSelection::Single) {
            const std::vector<int> rows = selectedRows();
            for (size_t i = 1; i < rows.size(); ++i)
                setRowSelected(rows[i], false);
        }
    }
}

std::vector<int> Control::selectedRows() const
{
    std::vector<int> rows;
    QListView *view = listView();
    if (!view || !view->selectionModel())
        return rows;
    for (const QModelIndex &index : view->selectionModel()->selectedIndexes())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int Control::selectedRow() const
{
    const std::vector<int> rows = selectedRows();
    return rows.empty() ? -1 : rows.front();
}

bool Control::isRowSelected(int row) const
{
    QListView *view = listView();
    if (!view || !view->model() || !view->selectionModel())
        return false;
    return view->selectionModel()->isSelected(view->model()->index(row, view->modelColumn(), view->rootIndex()));
}

void Control::setRowSelected(int row, bool selected)
{
    QListView *view = listView();
    if (!view || !view->model() || !view->selectionModel())
        return;
    const QModelIndex index = view->model()->index(row, view->modelColumn(), view->rootIndex());
    if (!index.isValid())
        return;
    QItemSelectionModel::SelectionFlags how = QItemSelectionModel::Deselect;
    if (selected)
        how = m_listSelection == ListSelection::Single ? QItemSelectionModel::ClearAndSelect
                                                       : QItemSelectionModel::Select;
    view->selectionModel()->setCurrentIndex(index, how);
}

void Control::clearSelection()
{
    if (QListView *view = listView(); view && view->selectionModel())
        view->selectionModel()->clearSelection();
}

} // namespace keystrel::forms
