// The panel's windows beside its views, on Wayland under cage (a compositor
// of the test's own, headless, software rendering), in this process and
// seen in the compositor's picture: the on-screen keyboard where the panel
// puts it beside the box, and the idle cover over the whole output until a
// press wakes it. Without cage, grim, Xwayland or the toolkit's Wayland
// platform the tests skip.
#include "keyboard/onscreen_keyboard.h"
#include "kiosk/screen_care.h"
#include "support/headless_compositor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>

using keystrel::test::HeadlessCompositor;

namespace {

HeadlessCompositor *compositor = nullptr;
std::string notRunning;

constexpr int kWaitMs = 20000;

// A picture of the output, saved beside the test for a look; null when
// grim fails.
QImage picture(const char *name)
{
    const QString file
        = QDir::currentPath() + QStringLiteral("/wayland-windows-%1.png").arg(QLatin1String(name));
    if (!compositor->capture(file.toStdString()).empty())
        return {};
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// The box of the pixels of one colour.
QRect boxOf(const QImage &image, QRgb colour)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                box |= QRect(x, y, 1, 1);
    return box;
}

double shareOf(const QImage &image, QRgb colour)
{
    qsizetype n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour;
    return image.isNull() ? 0 : double(n) / (double(image.width()) * image.height());
}

// A view as the panel shows one: frameless, full screen, one colour.
struct View : QWidget
{
    explicit View(QColor colour)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
        setAutoFillBackground(true);
        setGeometry(screen()->geometry());
        showFullScreen();
    }
};

class WaylandWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!notRunning.empty())
            GTEST_SKIP() << notRunning << ": the panel's windows on Wayland are not tested";
    }
};

TEST_F(WaylandWindows, KeyboardOpensBesideTheBoxWhereThePanelPutsIt)
{
    View view(QColor(20, 90, 40));
    auto *box = new QLineEdit(&view);
    box->setGeometry(100, 120, 300, 40);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    keystrel::keyboard::OnScreenKeyboard keyboard;
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(keyboard.isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&keyboard));
    // Under the box, across the middle of the output, as on X11 (the view
    // fills the output from its top left corner).
    const QRect wanted(
        QPoint((view.width() - keyboard.width()) / 2, box->geometry().bottom() + 1), keyboard.size());
    const QRgb keys = keyboard.palette().color(QPalette::Window).rgb();
    QRect shown;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shown = boxOf(picture("keyboard"), keys);
            return (shown.topLeft() - wanted.topLeft()).manhattanLength() <= 2
                && shown.size() == wanted.size();
        },
        kWaitMs))
        << "asked for " << wanted.x() << "," << wanted.y() << " " << wanted.width() << "x" << wanted.height()
        << ", shown at " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
}

TEST_F(WaylandWindows, IdleCoverFillsTheOutputUntilAPressWakesIt)
{
    View view(QColor(20, 90, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    keystrel::kiosk::ScreenCare care(std::chrono::milliseconds(200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return care.blanked(); }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shareOf(picture("idle"), qRgb(0, 0, 0)) > 0.99; }, kWaitMs))
        << "the cover does not fill the output";
    QWidget *cover = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("screenCareCover") && w->isVisible())
            cover = w;
    ASSERT_NE(cover, nullptr);
    // The press wakes it and takes the cover away; its release finds the view.
    QTest::mousePress(cover, Qt::LeftButton);
    EXPECT_FALSE(care.blanked());
    QTest::mouseRelease(&view, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shareOf(picture("awake"), view.palette().color(QPalette::Window).rgb()) > 0.99; },
        kWaitMs))
        << "the view does not show again";
}

} // namespace

int main(int argc, char **argv)
{
    // The toolkit reads its platform once: the compositor comes first, a
    // half turn of its output so that it composes the picture itself.
    HeadlessCompositor running;
    if (std::string what = HeadlessCompositor::missing(); !what.empty())
        notRunning = what + " is not installed (Debian: cage, grim, xwayland)";
    else if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath)
                 + QStringLiteral("/platforms/libqwayland-generic.so")))
        notRunning = "the toolkit's Wayland platform is not installed (Debian: qt6-wayland)";
    else
        notRunning = running.start(2);
    if (notRunning.empty())
        running.setClientEnvironment();
    compositor = &running;
    int result = 1;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    running.stop();
    return result;
}
