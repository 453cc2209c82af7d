// Controls as assistive tools and keyboards reach them: names, roles, states,
// announced changes, the press action, Tab order, Enter and Space, list keys.
#include "forms/form.h"
#include "forms/list_model.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QListView>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace keystrel::forms;

namespace {

// Qt caches and owns the interface it returns, so callers must not delete it. Asking again after a
// change is cheap and gives the current answer.
QAccessibleInterface *accessibleOf(const Control *c)
{
    return QAccessible::queryAccessibleInterface(c->widget());
}

// Sends a press and release to whatever holds the focus, not to a control named by the test, so a
// key also proves that the focus is where it should be. The ASSERT leaves only this helper; the
// calling test goes on with the failure recorded.
void sendKey(Qt::Key key, Qt::KeyboardModifiers mods = {})
{
    QWidget *to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr) << "nothing has the keyboard focus";
    QTest::keyClick(to, key, mods);
}

} // namespace

// The kind prefix and anything before it go, underscores become blanks and a new capitalised word
// starts after a blank, while MP3 stays together. A nonzero index is added at the end, so
// light_icon with index 3 gives Icon 3. A name that is only a prefix is kept, as cmd gives Cmd,
// since otherwise nothing would be left to read.
TEST(Access, ReadableNamesFromControlNames)
{
    struct
    {
        const char *name;
        int index;
        const char *readable;
    } const cases[] = {{"chkRandomPlay", 0, "Random Play"},
                       {"cmd_DelQueSong", 0, "Del Que Song"},
                       {"optMP3Control", 0, "MP3 Control"},
                       {"light_icon", 3, "Icon 3"},
                       {"line_Volume_Low", 0, "Volume Low"},
                       {"Section2_txtHostName1", 0, "Host Name1"},
                       {"scrlVolume", 0, "Volume"},
                       {"cmd", 0, "Cmd"}};
    for (const auto &c : cases)
        EXPECT_EQ(readableControlName(QString::fromLatin1(c.name), c.index), QString::fromLatin1(c.readable))
            << c.name;
}

TEST(Access, EveryKindHasANameAndARole)
{
    Form form(QStringLiteral("frmAccess"));
    struct
    {
        ControlKind kind;
        const char *name;
        int index;
        const char *caption;
        // Whether something listens to the control's clicks. It decides the role of an image:
        // optMP3Control with a handler is a button, while imgLogo without one is a graphic.
        bool clickHandler;
        const char *accessibleName;
        QAccessible::Role role;
    } const cases[] = {
        {ControlKind::Label, "always_lblControl", 0, "Music Center", false, "Music Center", QAccessible::StaticText},
        {ControlKind::Image, "optMP3Control", 0, "Music", true, "Music", QAccessible::Button},
        {ControlKind::Image, "imgLogo", 0, "", false, "Logo", QAccessible::Graphic},
        {ControlKind::PictureButton, "light_a", 0, "", false, "A", QAccessible::Button},
        {ControlKind::PictureBox, "light_Label", 2, "", false, "Label 2", QAccessible::Graphic},
        {ControlKind::PushButton, "cmd_ClearQue", 0, "Clear", false, "Clear", QAccessible::Button},
        {ControlKind::PushButton, "cmdGo", 0, "", false, "Go", QAccessible::Button},
        {ControlKind::CheckBox, "chkRandomPlay", 0, "", false, "Random Play", QAccessible::CheckBox},
        {ControlKind::OptionButton, "optServer1", 0, "Server 1", false, "Server 1", QAccessible::RadioButton},
        {ControlKind::TextBox, "txtAddress", 0, "http://x/", false, "Address", QAccessible::EditableText},
        {ControlKind::ListBox, "lstSongs", 0, "", false, "Songs", QAccessible::List},
        {ControlKind::Frame, "fraServers", 0, "Servers", false, "Servers", QAccessible::Grouping},
        {ControlKind::Line, "line_Volume_Low", 0, "", false, "Volume Low", QAccessible::Separator},
    };
    for (const auto &c : cases) {
        Control *control = form.addControl(c.kind, QString::fromLatin1(c.name), c.index);
        // An empty caption is not set at all, which leaves the name to come from the control name.
        if (*c.caption)
            control->setNamedProperty(QStringLiteral("Caption"), QString::fromLatin1(c.caption));
        // Connected before the interface is asked for its role, because the role depends on it.
        if (c.clickHandler)
            QObject::connect(control, &Control::clicked, &form, [] {});
        QAccessibleInterface *a = accessibleOf(control);
        ASSERT_NE(a, nullptr) << c.name;
        EXPECT_EQ(a->text(QAccessible::Name), QString::fromLatin1(c.accessibleName)) << c.name;
        EXPECT_EQ(a->role(), c.role) << c.name;
        // Tools still find the control by its own name and index.
        EXPECT_EQ(control->widget()->objectName(), QString::fromLatin1(c.name));
        // Index 0 counts as no index, so light_Label with index 2 is described as light_Label(2),
        // but cmdGo as plain cmdGo.
        const QString id = c.index ? QStringLiteral("%1(%2)").arg(QString::fromLatin1(c.name)).arg(c.index)
                                   : QString::fromLatin1(c.name);
        EXPECT_EQ(a->text(QAccessible::Description), id) << c.name;
        // Only controls a user can operate may claim to take the focus.
        EXPECT_EQ(a->state().focusable, control->isInteractive()) << c.name;
    }
    // A name given by the section wins over the caption.
    Control *play = form.control(QStringLiteral("optMP3Control"));
    play->setAccessibleName(QStringLiteral("Music section"));
    EXPECT_EQ(accessibleOf(play)->text(QAccessible::Name), QStringLiteral("Music section"));
}

// Announcing the changes needs a live bridge to the tools (the access tree
// test); here the tools' reading of the changed name and value.
TEST(Access, ChangedNamesAndValuesAreWhatToolsRead)
{
    Form form(QStringLiteral("frmAccess"));
    // A label despite its txt prefix: the kind comes from the first argument, and the prefix
    // matters only for the readable name.
    Control *line = form.addControl(ControlKind::Label, QStringLiteral("txtCurrentSong"));
    Control *status = form.addControl(ControlKind::Image, QStringLiteral("light_icon"), 1);
    Control *volume = form.addControl(ControlKind::Label, QStringLiteral("scrlVolume"));
    // Read once before the change: a cached interface must follow it.
    EXPECT_EQ(accessibleOf(line)->text(QAccessible::Name), QStringLiteral("Current Song"));
    // No value interface is offered until a level is set, so tools do not announce a level the
    // control does not have.
    EXPECT_EQ(accessibleOf(volume)->valueInterface(), nullptr); // no level yet

    line->setCaption(QStringLiteral("Playing: Band X - Song Y"));
    EXPECT_EQ(accessibleOf(line)->text(QAccessible::Name), QStringLiteral("Playing: Band X - Song Y"));
    status->setAccessibleName(QStringLiteral("Light 1 status: on"));
    EXPECT_EQ(accessibleOf(status)->text(QAccessible::Name), QStringLiteral("Light 1 status: on"));
    // A null string takes the given name away, and the name falls back to the one made from
    // light_icon and its index 1.
    status->setAccessibleName(QString()); // back to the readable name
    EXPECT_EQ(accessibleOf(status)->text(QAccessible::Name), QStringLiteral("Icon 1"));

    // The current level and its maximum. Setting them gives the label a value interface and, as
    // checked below, turns its role into a progress bar.
    volume->setAccessibleValue(42, 100);
    // Asked for again, because the earlier call returned null.
    QAccessibleValueInterface *v = accessibleOf(volume)->valueInterface();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->currentValue().toInt(), 42);
    EXPECT_EQ(v->maximumValue().toInt(), 100);
    EXPECT_EQ(accessibleOf(volume)->role(), QAccessible::ProgressBar);
}

TEST(Access, PressActionClicksDrawnButtonsAndOnlyThem)
{
    Form form(QStringLiteral("frmAccess"));
    Control *image = form.addControl(ControlKind::Image, QStringLiteral("cmdPlay"));
    Control *button = form.addControl(ControlKind::PushButton, QStringLiteral("cmdSetup"));
    Control *label = form.addControl(ControlKind::Label, QStringLiteral("lblSongs"));
    for (Control *c : {image, button}) {
        // Made before the action, since a spy records only what is emitted after it is connected,
        // and made afresh for each control so that the counts start at 0.
        QSignalSpy pressed(c, &Control::pressed), released(c, &Control::released), clicked(c, &Control::clicked);
        QAccessibleActionInterface *act = accessibleOf(c)->actionInterface();
        ASSERT_NE(act, nullptr);
        ASSERT_TRUE(act->actionNames().contains(QAccessibleActionInterface::pressAction())) << c->name().toStdString();
        act->doAction(QAccessibleActionInterface::pressAction());
        // Qt's own buttons animate the press for a moment.
        if (clicked.isEmpty()) {
            // Reached only while no click has come. Waiting after the click had arrived would wait
            // for a second one and run into the timeout.
            EXPECT_TRUE(clicked.wait(2000)) << c->name().toStdString();
        }
        // A press by a tool must give the same three signals as one by mouse, once each.
        EXPECT_EQ(pressed.size(), 1);
        EXPECT_EQ(released.size(), 1);
        EXPECT_EQ(clicked.size(), 1);
    }
    // A disabled image and a plain label offer no press.
    image->setEnabled(false);
    // The disabled image keeps its action interface but no longer lists the press.
    EXPECT_FALSE(accessibleOf(image)->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // A label may have no action interface at all, so that is tested before its actions are read.
    EXPECT_FALSE(accessibleOf(label)->actionInterface() &&
                 accessibleOf(label)->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

TEST(Access, TabWalksTheViewInRankOrderAndKeysPress)
{
    Form form(QStringLiteral("frmAccess"));
    Control *nav = form.addControl(ControlKind::Image, QStringLiteral("optMP3Control"));
    nav->setBox(QRectF(345, 680, 173, 76));
    // Added first, yet last in the Tab order: a higher rank comes after the controls left at the
    // default rank. Those follow the order in which they were added, not their place on the form,
    // for check lies above clear and clear above play.
    nav->setTabRank(1);
    Control *title = form.addControl(ControlKind::Label, QStringLiteral("always_lblControl"));
    Control *play = form.addControl(ControlKind::Image, QStringLiteral("cmdPlay"));
    play->setBox(QRectF(336, 572, 60, 66));
    Control *hidden = form.addControl(ControlKind::PictureButton, QStringLiteral("light_a"));
    // Hidden, so Tab must pass over it. The label and the logo image are passed over too, as
    // neither can be operated.
    hidden->setVisible(false);
    Control *clear = form.addControl(ControlKind::PushButton, QStringLiteral("cmd_ClearQue"));
    clear->setBox(QRectF(62, 518, 130, 44));
    Control *check = form.addControl(ControlKind::CheckBox, QStringLiteral("chkRandomPlay"));
    check->setBox(QRectF(21, 413, 14, 16));
    Control *deco = form.addControl(ControlKind::Image, QStringLiteral("imgLogo"));
    // The click handlers make these two images operable. The logo gets none and so stays out of
    // the Tab order.
    for (Control *c : {nav, play})
        QObject::connect(c, &Control::clicked, &form, [] {});
    Q_UNUSED(title);
    Q_UNUSED(deco);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Keyboard focus exists only in an active window, so the test waits for the window to be shown
    // and then to become active before it sends keys.
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    // The first Tab starts at the view's first control, whatever took the
    // focus silently when the window came up.
    auto tab = [&](bool forward) {
        // Before anything has the focus, the key goes to the form itself.
        QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : &form;
        QTest::keyClick(to, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        return QApplication::focusWidget();
    };
    // The fifth entry repeats the first, which shows that Tab wraps round from the last control.
    const std::vector<Control *> forward = {play, clear, check, nav, play};
    for (Control *c : forward)
        EXPECT_EQ(tab(true), c->widget()) << c->name().toStdString();
    // The focus is back on play, the first control, so going backwards wraps to nav, the last.
    EXPECT_EQ(tab(false), nav->widget());
    EXPECT_EQ(tab(false), check->widget());

    // Enter and Space press what has the focus, once per key.
    struct
    {
        // Covers a drawn image and a real push button, with Return and Space for the first and the
        // keypad's Enter and Space for the second.
        Control *control;
        Qt::Key key;
    } const presses[] = {{nav, Qt::Key_Return}, {nav, Qt::Key_Space}, {clear, Qt::Key_Enter}, {clear, Qt::Key_Space}};
    for (const auto &p : presses) {
        p.control->widget()->setFocus(Qt::TabFocusReason);
        // Made anew for each key, so the count of 1 belongs to that key alone.
        QSignalSpy clicked(p.control, &Control::clicked);
        sendKey(p.key);
        EXPECT_EQ(clicked.size(), 1) << p.control->name().toStdString() << " key " << p.key;
    }
    // A held key is one press, released once.
    play->widget()->setFocus(Qt::TabFocusReason);
    QSignalSpy pressed(play, &Control::pressed), released(play, &Control::released);
    // The last argument marks the second event as an auto-repeat, which is what a held key sends.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier), again(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QString(), true);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    // The events are sent one by one because keyClick would release the key at once and leave no
    // time to look at the held state.
    QApplication::sendEvent(play->widget(), &down);
    QApplication::sendEvent(play->widget(), &again);
    // The repeat added no second press, and the release waits for the key to come up.
    EXPECT_EQ(pressed.size(), 1);
    EXPECT_EQ(released.size(), 0);
    QApplication::sendEvent(play->widget(), &up);
    EXPECT_EQ(released.size(), 1);
}

TEST(Access, ListKeysMoveClickAndDoubleClickRows)
{
    Form form(QStringLiteral("frmAccess"));
    ListModel model;
    // The model is given a row count and a function for the text. Rows count from 0, so row 2 is
    // Song 3.
    model.reset(5, [](int row) { return QStringLiteral("Song %1").arg(row + 1); });
    struct
    {
        ListSelection selection;
        // True takes the rows from the shared model, false from the control's own list widget. The
        // keys must behave alike in both.
        bool modelMode;
    } const cases[] = {{ListSelection::Single, true}, {ListSelection::Multi, true}, {ListSelection::Single, false}};
    int n = 0;
    for (const auto &c : cases) {
        Control *list = form.addControl(ControlKind::ListBox, QStringLiteral("lstSongs"), n++);
        // n was already raised on the line above, so the lists start at 130, 250 and 370. With a
        // height of 110 they do not overlap.
        list->setBox(QRectF(10, 10 + 120 * n, 300, 110));
        if (c.modelMode) {
            list->setListModel(&model);
        } else {
            for (int row = 0; row < 5; ++row)
                list->listWidget()->addItem(QStringLiteral("Song %1").arg(row + 1));
        }
        list->setListSelection(c.selection);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // The focus is given to the control's widget and must arrive at the list view, where the
        // keys are handled.
        list->widget()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(list->listView()->hasFocus());
        // A known start, so that two Down keys end on row 2. It comes before the spies and cannot
        // add to their counts.
        list->listView()->setCurrentIndex(list->listView()->model()->index(0, 0));
        QSignalSpy clicked(list, &Control::rowClicked), doubled(list, &Control::rowDoubleClicked);
        sendKey(Qt::Key_Down);
        sendKey(Qt::Key_Down);
        EXPECT_EQ(list->listView()->currentIndex().row(), 2);
        sendKey(Qt::Key_Space);
        // Exactly one click after two Downs and a Space: moving the current row does not count as
        // clicking it.
        ASSERT_EQ(clicked.size(), 1);
        EXPECT_EQ(clicked.at(0).at(0).toInt(), 2);
        EXPECT_EQ(list->selectedRows(), std::vector<int>{2});
        // Return stands for the double click and reports the same row.
        sendKey(Qt::Key_Return);
        ASSERT_EQ(doubled.size(), 1);
        EXPECT_EQ(doubled.at(0).at(0).toInt(), 2);
        if (c.selection == ListSelection::Multi) { // Space toggles a row of a multi list
            // The second Space takes row 2 out of the selection again, which the check on the
            // cell's state below relies on.
            sendKey(Qt::Key_Space);
            EXPECT_TRUE(list->selectedRows().empty());
        }
        // The rows are there for the tools, with their selection.
        QAccessibleInterface *a = accessibleOf(list);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->tableInterface(), nullptr);
        EXPECT_EQ(a->tableInterface()->rowCount(), 5);
        // Row 2, column 0. A list has a single column in the table that tools see.
        QAccessibleInterface *cell = a->tableInterface()->cellAt(2, 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("Song 3"));
        // Still selected in the single lists; in the multi list the second Space has cleared it.
        EXPECT_EQ(cell->state().selected, c.selection != ListSelection::Multi);
    }
}
