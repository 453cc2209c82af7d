// List boxes: model mode at the length of a large song table, selection by
// click, the row gestures, the look shared with item mode, and the shipped
// list model under Qt's model checker.
#include "forms/form.h"
#include "forms/list_model.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QListWidget>
#include <QSignalSpy>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <iostream>
#include <set>

using namespace keystrel::forms;

namespace {

constexpr int kManyRows = 100000;

QString songTitle(int row)
{
    return QStringLiteral("Song %1").arg(row + 1, 6, 10, QLatin1Char('0'));
}

// A form with one list box the size of a song list.
struct ListForm
{
    Form form{QStringLiteral("frmList")};
    Control *list = nullptr;
    ListModel model;

    ListForm()
    {
        list = form.addControl(ControlKind::ListBox, QStringLiteral("lstSongs"));
        list->setBox(QRectF(40, 40, 400, 300));
        list->setFont(QStringLiteral("Arial"), 9.75);
    }

    void showModel(int rows)
    {
        model.reset(rows, songTitle);
        list->setListModel(&model);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            ADD_FAILURE() << "the form was never exposed";
    }

    QListView *view() const { return list->listView(); }
    // Mouse events go in through the window, as the platform's do.
    QWindow *window() const { return form.windowHandle(); }
    QPoint inWindow(QPoint inViewport) const { return view()->viewport()->mapTo(&form, inViewport); }
    QPoint rowPoint(int row) const { return inWindow(view()->visualRect(model.index(row)).center()); }
    // Just below the list box.
    QPoint besideList() const { return inWindow(QPoint(20, view()->viewport()->height() + 20)); }
    void click(int row, Qt::MouseButton button = Qt::LeftButton) const
    {
        QTest::mouseClick(window(), button, {}, rowPoint(row));
    }
};

std::vector<int> rowsOf(const QSignalSpy &spy)
{
    std::vector<int> rows;
    for (const QList<QVariant> &args : spy)
        rows.push_back(args.at(0).toInt());
    return rows;
}

} // namespace

TEST(ListBox, ModelModeShowsAHundredThousandRowsWithoutBuildingThem)
{
    ListForm f;
    std::set<int> asked;
    // Ten rows first: what the list box is made of, whatever its length.
    f.model.reset(10, [&](int row) {
        asked.insert(row);
        return songTitle(row);
    });
    f.list->setListModel(&f.model);
    f.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.form));
    f.form.grab();
    const qsizetype widgetsForTen = f.form.findChildren<QObject *>().size();

    QElapsedTimer clock;
    clock.start();
    f.model.reset(kManyRows, [&](int row) {
        asked.insert(row);
        return songTitle(row);
    });
    const QPixmap shot = f.form.grab(); // laid out and painted
    const qint64 shownMs = clock.elapsed();
    std::cout << "[ figure ] " << kManyRows << " rows set and painted in " << shownMs << " ms\n";
    ::testing::Test::RecordProperty("rows_shown_ms", int(shownMs));

    EXPECT_EQ(f.list->listWidget(), nullptr); // no item per row
    EXPECT_EQ(f.view()->model()->rowCount(), kManyRows);
    EXPECT_EQ(f.form.findChildren<QObject *>().size(), widgetsForTen);
    // Only the rows on screen are asked for their text.
    EXPECT_LT(asked.size(), 100u);
    EXPECT_EQ(f.view()->indexAt(QPoint(5, 5)).data().toString(), songTitle(0));

    asked.clear();
    f.view()->scrollToBottom();
    f.form.grab();
    EXPECT_TRUE(asked.count(kManyRows - 1));
    EXPECT_LT(asked.size(), 100u);
    f.click(kManyRows - 1);
    EXPECT_EQ(f.list->selectedRow(), kManyRows - 1);
}

TEST(ListBox, AHugeOrMultiLineRowKeepsTheRowsOneLineHigh)
{
    ListForm f;
    // A megabyte-long first row with line breaks, as a hostile server sends.
    const QString huge = QStringLiteral("A\r\nB ") + QString(1 << 20, QLatin1Char('x'));
    f.model.reset(3, [&](int row) { return row == 0 ? huge : songTitle(row); });
    f.list->setListModel(&f.model);
    f.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.form));
    f.form.grab();
    const QString shown = f.view()->model()->index(0, 0).data().toString();
    EXPECT_EQ(shown.size(), ListModel::kMaxRowChars + 1);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("A  B xxx")));
    const int rowHeight = f.view()->visualRect(f.view()->model()->index(1, 0)).height();
    EXPECT_EQ(f.view()->visualRect(f.view()->model()->index(0, 0)).height(), rowHeight);
    EXPECT_LT(rowHeight, 60);
    EXPECT_FALSE(f.view()->horizontalScrollBar()->isVisible());
}

TEST(ListBox, ClicksSelectInSingleAndMultiMode)
{
    struct
    {
        const char *name;
        ListSelection mode;
        std::vector<int> clicks;
        std::vector<int> selected;
    } cases[] = {
        {"single: the last click wins", ListSelection::Single, {3, 5}, {5}},
        {"single: clicking the selected row keeps it", ListSelection::Single, {4, 4}, {4}},
        {"multi: clicks add rows", ListSelection::Multi, {1, 6, 2}, {1, 2, 6}},
        {"multi: a second click takes a row out", ListSelection::Multi, {3, 5, 3}, {5}},
    };
    for (const auto &c : cases) {
        ListForm f;
        f.list->setListSelection(c.mode);
        f.showModel(50);
        QSignalSpy clicked(f.list, &Control::rowClicked);
        QSignalSpy anyClick(f.list, &Control::clicked);
        for (int row : c.clicks)
            f.click(row);
        EXPECT_EQ(f.list->selectedRows(), c.selected) << c.name;
        EXPECT_EQ(rowsOf(clicked), c.clicks) << c.name;
        EXPECT_EQ(anyClick.count(), qsizetype(c.clicks.size())) << c.name;
    }
}

TEST(ListBox, PressesThatMoveOrMissARowSelectNothing)
{
    ListForm f;
    f.list->setListSelection(ListSelection::Multi);
    f.showModel(50);
    f.click(2);
    QSignalSpy clicked(f.list, &Control::rowClicked);

    // A finger that slides is starting a scroll, not clicking: not even when
    // it ends on the row it pressed (rows tall enough to slide within one).
    f.list->setFontSize(30);
    f.form.grab();
    const QRect row4 = f.view()->visualRect(f.model.index(4));
    ASSERT_GT(row4.height(), 2 * QApplication::startDragDistance());
    QTest::mousePress(f.window(), Qt::LeftButton, {}, f.inWindow(QPoint(20, row4.top() + 2)));
    QTest::mouseMove(f.window(), f.inWindow(QPoint(20, row4.top() + 2 + QApplication::startDragDistance() + 4)));
    QTest::mouseRelease(f.window(), Qt::LeftButton, {}, f.inWindow(QPoint(20, row4.top() + 2 + QApplication::startDragDistance() + 4)));
    // Pressed on one row, released on another.
    QTest::mousePress(f.window(), Qt::LeftButton, {}, f.rowPoint(5));
    QTest::mouseRelease(f.window(), Qt::LeftButton, {}, f.rowPoint(6));
    // Below the last row of a short list.
    ListForm few;
    few.showModel(3);
    QSignalSpy fewClicked(few.list, &Control::rowClicked);
    QTest::mouseClick(few.window(), Qt::LeftButton, {}, few.inWindow(QPoint(20, few.view()->viewport()->height() - 5)));

    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(f.list->selectedRows(), std::vector<int>{2});
    EXPECT_EQ(fewClicked.count(), 0);
    EXPECT_EQ(few.list->selectedRow(), -1);

    // Back to single mode keeps one row only.
    f.click(7);
    f.list->setListSelection(ListSelection::Single);
    EXPECT_EQ(f.list->selectedRows(), std::vector<int>{2});
}

TEST(ListBox, DoubleClickHoldAndRightReleaseReportTheirRow)
{
    ListForm f;
    f.list->setListSelection(ListSelection::Multi);
    f.showModel(50);
    QSignalSpy clicked(f.list, &Control::rowClicked);
    QSignalSpy doubled(f.list, &Control::rowDoubleClicked);
    QSignalSpy held(f.list, &Control::rowHeld);
    QSignalSpy right(f.list, &Control::rowRightReleased);

    // A double-click is one click (the row is selected, not toggled back)
    // and one double-click.
    QTest::mouseDClick(f.window(), Qt::LeftButton, {}, f.rowPoint(7));
    EXPECT_EQ(rowsOf(doubled), std::vector<int>{7});
    EXPECT_EQ(rowsOf(clicked), std::vector<int>{7});
    EXPECT_EQ(f.list->selectedRows(), std::vector<int>{7});

    // Held still: reported once while still down; the release is no click.
    QElapsedTimer clock;
    clock.start();
    QTest::mousePress(f.window(), Qt::LeftButton, {}, f.rowPoint(4));
    EXPECT_TRUE(QTest::qWaitFor([&] { return held.count() == 1; }, 5000));
    EXPECT_GE(clock.elapsed(), Control::kHoldMs - 50);
    QTest::mouseRelease(f.window(), Qt::LeftButton, {}, f.rowPoint(4));
    EXPECT_EQ(rowsOf(held), std::vector<int>{4});
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(f.list->selectedRows(), std::vector<int>{7});

    // A quick click leaves no hold behind it.
    f.click(9);
    QTest::qWait(Control::kHoldMs + 150);
    EXPECT_EQ(held.count(), 1);

    // The right button: its release, with its row; it selects nothing. A
    // release beside the list is on no row, though rows lie there unseen.
    f.click(12, Qt::RightButton);
    QTest::mousePress(f.window(), Qt::RightButton, {}, f.rowPoint(13));
    QTest::mouseRelease(f.window(), Qt::RightButton, {}, f.besideList());
    EXPECT_EQ(rowsOf(right), std::vector<int>{12});
    EXPECT_EQ(f.list->selectedRows(), (std::vector<int>{7, 9}));
    EXPECT_EQ(rowsOf(clicked), (std::vector<int>{7, 9}));
}

TEST(ListBox, ModelModeLooksLikeItemModeAndKeepsItsPlace)
{
    // The same properties by name on a list in each mode end in the same look.
    Form form(QStringLiteral("frmList"));
    form.resize(1280, 800);
    Control *items = form.addControl(ControlKind::ListBox, QStringLiteral("lstItems"));
    Control *rows = form.addControl(ControlKind::ListBox, QStringLiteral("lstRows"));
    Control *cover = form.addControl(ControlKind::Label, QStringLiteral("lblCover"));
    ListModel model;
    model.reset(3, songTitle);
    for (Control *c : {items, rows}) {
        c->setBox(QRectF(100, 100, 300, 200));
        EXPECT_TRUE(c->setNamedProperty(QStringLiteral("FontName"), QStringLiteral("Arial")));
        EXPECT_TRUE(c->setNamedProperty(QStringLiteral("FontSize"), 14));
        EXPECT_TRUE(c->setNamedProperty(QStringLiteral("FontBold"), true));
        EXPECT_TRUE(c->setNamedProperty(QStringLiteral("ForeColor"), 0x0000ffu));
        EXPECT_TRUE(c->setNamedProperty(QStringLiteral("BackColor"), 0x203040u));
        EXPECT_TRUE(c->setNamedProperty(QStringLiteral("BorderStyle"), 0));
    }
    cover->setBox(QRectF(100, 100, 50, 50));
    rows->setListModel(&model); // after the look: the new view takes it over
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    QListView *a = items->listView();
    QListView *b = rows->listView();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(rows->listModel(), &model);
    EXPECT_EQ(items->listModel(), nullptr);
    EXPECT_EQ(b->font(), a->font());
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::Base, QPalette::Window})
        EXPECT_EQ(b->palette().color(role), a->palette().color(role)) << role;
    EXPECT_EQ(b->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(b->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(b->geometry(), a->geometry());
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(b->objectName(), QStringLiteral("lstRows"));
    // Still beneath the label created after it.
    const QPoint overlap = cover->widget()->geometry().center();
    EXPECT_EQ(form.childAt(overlap), cover->widget());

    // A skin change after the switch reaches the view.
    rows->setBorderStyle(BorderStyle::Fixed);
    rows->setFontSize(20);
    EXPECT_EQ(b->frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(b->font().pixelSize(), int(std::lround(20 * 96.0 / 72.0 * form.mapping().factor)));
}

TEST(ListBox, ItemModeStillWorksAndReportsRows)
{
    ListForm f;
    f.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.form));
    QListWidget *items = f.list->listWidget();
    ASSERT_NE(items, nullptr);
    for (int i = 0; i < 5; ++i)
        items->addItem(songTitle(i));
    QSignalSpy clicked(f.list, &Control::clicked);
    QSignalSpy rowClicked(f.list, &Control::rowClicked);
    QTest::mouseClick(f.window(), Qt::LeftButton, {}, items->viewport()->mapTo(&f.form, items->visualItemRect(items->item(3)).center()));
    EXPECT_EQ(items->currentRow(), 3);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(rowsOf(rowClicked), std::vector<int>{3});
    EXPECT_EQ(f.list->selectedRows(), std::vector<int>{3});
}

TEST(ListModel, PassesTheModelTesterThroughResetsAndChanges)
{
    ListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.reset(1000, songTitle);
    EXPECT_EQ(model.index(999).data().toString(), songTitle(999));
    EXPECT_FALSE(model.index(1000).data().isValid());
    EXPECT_FALSE(model.index(3).data(Qt::DecorationRole).isValid());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.rowsChanged(995, 1200); // clipped to the list
    model.rowsChanged(2000, 2100); // nothing there
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 999);
    model.reset(5, nullptr); // no text source, no rows
    EXPECT_EQ(model.rowCount(), 0);
    model.reset(0, songTitle);
    EXPECT_EQ(model.rowCount(), 0);
}
