// The on-screen keyboard on the offscreen platform: a touch on a text box
// opens it beside the box, its keys type into the box, Enter and Close end it.
#include "keyboard/onscreen_keyboard.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using keystrel::keyboard::OnScreenKeyboard;

namespace {

void press(OnScreenKeyboard &k, const char *caption)
{
    QAbstractButton *key = k.key(QLatin1String(caption));
    ASSERT_NE(key, nullptr) << caption;
    QTest::mouseClick(key, Qt::LeftButton);
}

TEST(OnScreenKeyboard, TypesIntoTheTouchedBoxAndClosesOnEnter)
{
    OnScreenKeyboard keyboard;
    QWidget window;
    window.resize(400, 100);
    auto *box = new QLineEdit(&window);
    box->setGeometry(10, 10, 300, 30);
    auto *other = new QLineEdit(&window);
    other->setGeometry(10, 50, 300, 30);
    other->setReadOnly(true);
    window.show();
    QSignalSpy entered(box, &QLineEdit::returnPressed);

    QTest::mouseClick(other, Qt::LeftButton); // read-only: no keyboard
    EXPECT_FALSE(keyboard.isVisible());
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(keyboard.isVisible());
    EXPECT_EQ(keyboard.target(), box);
    for (const char *k : {"h", "t", "t", "p", ":", "/", "Shift", "a", "b", "Back", "Space", "1", "?", "=", "&"})
        press(keyboard, k);
    EXPECT_EQ(box->text(), QStringLiteral("http:/A 1?=&"));
    EXPECT_EQ(keyboard.key(QStringLiteral("&"))->text(), QStringLiteral("&&")); // shown, not a shortcut mark
    press(keyboard, "Enter");
    EXPECT_EQ(entered.count(), 1);
    EXPECT_FALSE(keyboard.isVisible());

    // Close ends it without typing; a hidden box takes the keyboard with it.
    QTest::mouseClick(box, Qt::LeftButton);
    press(keyboard, "Close");
    EXPECT_FALSE(keyboard.isVisible());
    EXPECT_EQ(entered.count(), 1);
    QTest::mouseClick(box, Qt::LeftButton);
    box->hide();
    EXPECT_FALSE(keyboard.isVisible());
}

TEST(OnScreenKeyboard, NeverCoversTheBoxAndKeepsFingerSizedKeys)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Below a box high on the screen, above one low on it; at the panel's
    // scale up to what the screen holds.
    struct Case
    {
        int boxTop;
        double factor;
        bool below;
    } const cases[] = {{screen.top() + 20, 1.0, true}, {screen.bottom() - 60, 1.0, false},
                       {screen.top() + 20, 0.5, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.boxTop);
        OnScreenKeyboard keyboard([&c] { return c.factor; });
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.setGeometry(screen.left() + 50, c.boxTop, 300, 40);
        auto *combo = new QComboBox(&window);
        combo->setEditable(true);
        combo->setGeometry(0, 0, 300, 40);
        window.show();
        QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
        ASSERT_TRUE(keyboard.isVisible());
        const QRect boxRect(combo->mapToGlobal(QPoint(0, 0)), combo->size());
        const QRect keys = keyboard.frameGeometry();
        EXPECT_FALSE(keys.intersects(boxRect)) << keys.top() << " " << boxRect.top();
        EXPECT_EQ(keys.top() >= boxRect.bottom(), c.below);
        EXPECT_TRUE(screen.contains(keys));
        const double scale = std::min({c.factor, double(screen.width()) / OnScreenKeyboard::designSize().width(),
                                       double(screen.height()) / OnScreenKeyboard::designSize().height()});
        EXPECT_NEAR(keyboard.key(QStringLiteral("a"))->height(), 56 * scale, 1);
        press(keyboard, "o");
        press(keyboard, "k");
        EXPECT_EQ(combo->currentText(), QStringLiteral("ok"));
    }
}

// The keyboard is a popup of the touched box's window, so that a Wayland
// compositor, which places no window of a client's own, puts it where the
// panel says; it follows the box into another window (the options dialog).
TEST(OnScreenKeyboard, OpensAsAPopupOfTheBoxWindow)
{
    OnScreenKeyboard keyboard;
    QWidget view, dialog;
    view.setGeometry(0, 0, 400, 300);
    dialog.setGeometry(50, 300, 300, 100);
    auto *inView = new QLineEdit(&view);
    auto *inDialog = new QLineEdit(&dialog);
    view.show();
    dialog.show();
    struct Case
    {
        QLineEdit *box;
        QWidget *window;
    } const cases[] = { { inView, &view }, { inDialog, &dialog }, { inView, &view } };
    for (const Case &c : cases) {
        QTest::mouseClick(c.box, Qt::LeftButton);
        ASSERT_TRUE(keyboard.isVisible());
        EXPECT_EQ(keyboard.windowType(), Qt::ToolTip);
        ASSERT_NE(keyboard.windowHandle(), nullptr);
        EXPECT_EQ(keyboard.windowHandle()->transientParent(), c.window->windowHandle());
        const QRect boxRect(c.box->mapToGlobal(QPoint(0, 0)), c.box->size());
        EXPECT_FALSE(keyboard.frameGeometry().intersects(boxRect));
        EXPECT_EQ(keyboard.target(), c.box);
    }
}

// A box that names a widget to keep in sight (the list its typing narrows)
// gets the keyboard below that widget when the screen has room there, and
// below the box itself when it has not.
TEST(OnScreenKeyboard, KeepsTheNamedWidgetInSightWhenThereIsRoom)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const int keysHeight = OnScreenKeyboard::designSize().height();
    struct Case
    {
        int listHeight;
        bool belowList;
    } const cases[] = {{100, true}, {screen.height() - keysHeight, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.listHeight);
        OnScreenKeyboard keyboard([] { return 1.0; });
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.setGeometry(screen.left(), screen.top(), 300, screen.height());
        auto *box = new QLineEdit(&window);
        box->setGeometry(0, 0, 300, 20);
        auto *list = new QWidget(&window);
        list->setGeometry(0, 20, 300, c.listHeight);
        box->setProperty(OnScreenKeyboard::kKeepsVisible, QVariant::fromValue<QObject *>(list));
        window.show();
        QTest::mouseClick(box, Qt::LeftButton);
        ASSERT_TRUE(keyboard.isVisible());
        const QRect keys = keyboard.frameGeometry();
        const QRect listRect(list->mapToGlobal(QPoint(0, 0)), list->size());
        EXPECT_EQ(!keys.intersects(listRect), c.belowList) << keys.top() << " " << listRect.bottom();
        EXPECT_EQ(keys.top(), c.belowList ? listRect.bottom() + 1 : box->mapToGlobal(QPoint(0, 20)).y());
        EXPECT_TRUE(screen.contains(keys));
    }
}

} // namespace
