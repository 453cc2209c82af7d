// The options dialog on a real X server with no window manager, as on the
// kiosk: the touch on Setup gave the panel the keyboard focus, and the
// dialog must take it when it opens, or Escape, Enter and Tab from a
// keyboard go to the panel behind it. (The test starts its own display.)
#include "options/frm_options.h"
#include "shell/main_window.h"
#include "shell/section_host.h"
#include "support/drain_events.h"
#include "support/temp_dir.h"
#include "support/x11_test_main.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <xcb/xcb.h>

using namespace keystrel;
using namespace keystrel::shell;

namespace {

// The window holding the X server's keyboard focus: what a key from a real
// keyboard goes to.
xcb_window_t inputFocus()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return XCB_NONE;
    xcb_connection_t *c = x11->connection();
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &std::free);
    return reply ? reply->focus : XCB_NONE;
}

TEST(OptionsFocus, TheDialogOpensWithTheKeyboardFocus)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    test::TempDir dir;
    // The frame alone (no section opens, no server asked), full screen.
    dir.write("Keystrel.ini", "[Options]\nStartSection=0\nFullScreen=1\n");
    SectionHost host({ dir.path().string(), {}, false });
    host.start();
    MainWindow *main = host.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    // A touch on the panel gives it the focus (the platform activates a
    // window it is pressed in).
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    ASSERT_EQ(inputFocus(), main->winId());

    QTest::mouseClick(main->setupButton()->widget(), Qt::LeftButton);
    QPointer<QWidget> dialog = host.optionsDialog();
    ASSERT_FALSE(dialog.isNull());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->isActiveWindow(); }, 5000));
    EXPECT_EQ(inputFocus(), dialog->winId());
    // Its first box takes typing, and Escape reaches the dialog.
    EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->window() : nullptr, dialog.data());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 2000));
}

} // namespace

int main(int argc, char **argv)
{
    return keystrel::test::runOnVirtualDisplay(argc, argv, "options focus test");
}
