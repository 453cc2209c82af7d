// The panel on Wayland as the kiosk runs it: under cage, a compositor of the
// test's own on its headless output with software rendering, each run at
// another output size. The panel's first frame, its window filling the
// output in the compositor's own picture, the options dialog centred by the
// compositor, the switch to the web section with its engine drawing, and the
// exit. The panel is driven over the accessibility bus (cage takes no
// synthetic input); the pictures are saved beside the test for a look.
#include "kiosk/notify_socket.h"
#include "support/atspi_client.h"
#include "support/atspi_session.h"
#include "support/headless_compositor.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QRect>
#include <QSet>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <unistd.h>

using keystrel::test::AtspiClient;
using keystrel::test::HeadlessCompositor;
using Node = AtspiClient::Node;

namespace {

// What the panel needs besides cage and grim: the toolkit's Wayland platform.
bool qtWaylandInstalled()
{
    return QFile::exists(
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqwayland-generic.so"));
}

// Pixels that differ from `colour`, as a share of the picture.
double shareUnlike(const QImage &picture, QRgb colour)
{
    qsizetype unlike = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            unlike += picture.pixel(x, y) != colour;
    return double(unlike) / (double(picture.width()) * picture.height());
}

int colourCount(const QImage &picture)
{
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            colours.insert(picture.pixel(x, y));
    return int(colours.size());
}

// The box of what changed between two pictures of the same output: the rows
// and columns where at least `least` pixels differ (the clock's few changed
// pixels stay under it).
QRect changedBox(const QImage &before, const QImage &after, int least)
{
    std::vector<int> rows(after.height()), columns(after.width());
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) {
                ++rows[y];
                ++columns[x];
            }
    QRect box;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (rows[y] >= least && columns[x] >= least)
                box |= QRect(x, y, 1, 1);
    return box;
}

// The share of pixels near a colour in a box of the picture.
double shareNear(const QImage &picture, const QRect &box, QColor colour)
{
    qsizetype near = 0, all = 0;
    for (int y = box.top(); y <= box.bottom(); y += 2)
        for (int x = box.left(); x <= box.right(); x += 2, ++all) {
            const QColor c = picture.pixelColor(x, y);
            near += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                    + std::abs(c.blue() - colour.blue())
                < 30;
        }
    return all ? double(near) / double(all) : 0;
}

constexpr int kWaitMs = 30000;
const QColor kPage(0xd0, 0x1c, 0x8b);

struct Output
{
    int quarterTurns;
    QSize size;
};

class WaylandKiosk : public ::testing::TestWithParam<Output>
{
protected:
    void SetUp() override
    {
        if (const std::string what = HeadlessCompositor::missing(); !what.empty())
            GTEST_SKIP() << what
                         << " is not installed (Debian: cage, grim, xwayland): the panel on Wayland is "
                            "not tested";
        if (!qtWaylandInstalled())
            GTEST_SKIP()
                << "the toolkit's Wayland platform is not installed (Debian: qt6-wayland): the panel "
                   "on Wayland is not tested";
        ASSERT_TRUE(bus.connect()) << "no accessibility bus";
        // The light section's server on a port where nothing answers; the
        // web section opens a page of one colour, drawn by the engine.
        dir.write("Keystrel.ini",
            "[Options]\nHostName=127.0.0.1\nHostPort=9\nStartSection=1\n[Section1]\nEnabled=1\n"
            "[Section2]\nEnabled=1\n[Section3]\nEnabled=1\n"
            "DefaultURL=data:text/html,<body "
            "style=\"background:rgb(208,28,139)\"></body>\n[Section4]\nEnabled=1\n");
    }

    void TearDown() override
    {
        if (panel.state() != QProcess::NotRunning) {
            panel.terminate();
            if (!panel.waitForFinished(5000)) {
                panel.kill();
                panel.waitForFinished(5000);
            }
        }
        compositor.stop();
    }

    std::string picture(const char *what, QImage &into)
    {
        const Output &output = GetParam();
        const QString file = QDir::currentPath()
            + QStringLiteral("/wayland-kiosk-%1x%2-%3.png")
                  .arg(output.size.width())
                  .arg(output.size.height())
                  .arg(QString::fromLatin1(what));
        if (std::string why = compositor.capture(file.toStdString()); !why.empty())
            return why;
        into = QImage(file).convertToFormat(QImage::Format_RGB32);
        return into.isNull() ? "the picture does not read" : std::string();
    }

    // A window on the bus: a view by its form's name (its description), the
    // dialog by its title.
    Node window(const Node &app, const QString &formName)
    {
        for (const Node &w : bus.children(app))
            if (bus.description(w) == formName || bus.name(w) == formName)
                return w;
        return {};
    }

    Node waitFor(const Node &app, const QString &formName, const QString &name, const QString &role = {})
    {
        Node found;
        AtspiClient::waitUntil(
            [&] {
                const Node w = window(app, formName);
                found = w.valid() ? bus.find(w, name, role) : Node {};
                return found.valid() && bus.has(found, AtspiClient::Showing);
            },
            kWaitMs);
        return found;
    }

    keystrel::test::TempDir dir;
    AtspiClient bus;
    HeadlessCompositor compositor;
    QProcess panel;
};

TEST_P(WaylandKiosk, FillsTheOutputCentresTheDialogOpensTheWebAndExits)
{
    const Output &output = GetParam();
    ASSERT_EQ(compositor.start(output.quarterTurns), "");
    QImage empty;
    ASSERT_EQ(picture("empty", empty), "");
    ASSERT_EQ(empty.size(), output.size);
    const QRgb background = empty.pixel(0, 0);

    keystrel::test::NotifySocket socket(dir.file("notify"));
    ASSERT_TRUE(socket.ok());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromStdString(compositor.socket()));
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromStdString(socket.path()));
    // The engine's sandbox refuses root, as the test runs in CI; software
    // drawing, as there is no GPU.
    if (geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    panel.setProcessEnvironment(env);
    panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    panel.start(qEnvironmentVariable("KEYSTREL_PROGRAM_DIR") + QStringLiteral("/keystrel"),
        { QStringLiteral("--program-dir"), QString::fromStdString(dir.path().string()) });
    ASSERT_TRUE(panel.waitForStarted(10000));
    // Ready once the first frame is painted.
    ASSERT_EQ(socket.receive(kWaitMs), "READY=1");

    // No GL driver loaded at start, as on X11 (the web section loads it).
    std::ifstream mapsFile("/proc/" + std::to_string(panel.processId()) + "/maps");
    const std::string maps((std::istreambuf_iterator<char>(mapsFile)), std::istreambuf_iterator<char>());
    ASSERT_NE(maps.find("libQt6WaylandClient"), std::string::npos) << "the panel's memory map was not read";
    for (const char *driver : { "libEGL_mesa", "_dri.so", "libLLVM" })
        EXPECT_EQ(maps.find(driver), std::string::npos) << driver << " is loaded";

    const Node app = bus.application(QStringLiteral("Keystrel"), kWaitMs);
    ASSERT_TRUE(app.valid()) << "the panel never joined the accessibility bus";
    const QString main = QStringLiteral("frmMain");
    const Node setup = waitFor(app, main, QStringLiteral("Setup"), QStringLiteral("push button"));
    ASSERT_TRUE(setup.valid());
    // The window takes the output's size, and in the compositor's picture
    // it covers the output: hardly a pixel of the background is left.
    const std::optional<QRect> extents = bus.extents(window(app, main));
    ASSERT_TRUE(extents);
    EXPECT_EQ(extents->size(), output.size);
    QImage shown;
    ASSERT_TRUE(AtspiClient::waitUntil(
        [&] { return picture("light", shown).empty() && shareUnlike(shown, background) > 0.99; }, kWaitMs))
        << "the panel does not cover the output";
    EXPECT_GT(colourCount(shown), 50) << "the picture is nearly blank";

    // The options dialog: a second top-level window, centred by the
    // compositor at its own size (a window of no owner would be spread over
    // the output from its top left corner).
    ASSERT_TRUE(bus.act(setup, QStringLiteral("Press")));
    QRect dialog;
    const auto centred = [&] {
        QImage withDialog;
        if (!picture("options", withDialog).empty())
            return false;
        dialog = changedBox(shown, withDialog, output.size.width() / 8);
        return dialog.width() > output.size.width() / 4 && dialog.width() < output.size.width()
            && std::abs(dialog.center().x() - output.size.width() / 2) <= 4
            && std::abs(dialog.center().y() - output.size.height() / 2) <= 4;
    };
    EXPECT_TRUE(AtspiClient::waitUntil(centred, kWaitMs))
        << "the dialog is at " << dialog.x() << "," << dialog.y() << " " << dialog.width() << "x"
        << dialog.height();
    const Node cancel
        = waitFor(app, QStringLiteral("Options"), QStringLiteral("Cancel"), QStringLiteral("push button"));
    ASSERT_TRUE(cancel.valid());
    ASSERT_TRUE(bus.act(cancel, QStringLiteral("Press")));

    // The switch to the web section: the engine loads with its shared GL
    // context and draws the page.
    const Node web = waitFor(app, main, QStringLiteral("Web"), QStringLiteral("push button"));
    ASSERT_TRUE(web.valid());
    ASSERT_TRUE(bus.act(web, QStringLiteral("Press")));
    // The page takes more than a fifth of the output in either turn.
    QImage page;
    EXPECT_TRUE(AtspiClient::waitUntil(
        [&] { return picture("web", page).empty() && shareNear(page, page.rect(), kPage) > 0.2; }, kWaitMs))
        << "the web page is not drawn";

    // The exit image ends the panel; the compositor stays.
    const Node exit = waitFor(app, QStringLiteral("frmWeb"), QStringLiteral("Exit"));
    ASSERT_TRUE(exit.valid());
    ASSERT_TRUE(bus.act(exit, QStringLiteral("Press")));
    ASSERT_TRUE(panel.waitForFinished(kWaitMs));
    EXPECT_EQ(panel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(panel.exitCode(), 0);
}

// A quarter turn (a panel on its side) and a half turn: either way the
// compositor composes the frame itself; unturned, cage shows the panel's own
// buffer directly, which the headless output's screen copy returns black.
INSTANTIATE_TEST_SUITE_P(Outputs, WaylandKiosk,
    ::testing::Values(Output { 1, QSize(720, 1280) }, Output { 2, QSize(1280, 720) }),
    [](const ::testing::TestParamInfo<Output> &param) {
        return std::to_string(param.param.size.width()) + "x" + std::to_string(param.param.size.height());
    });

} // namespace

int main(int argc, char **argv)
{
    // The buses only: the compositor is each test's own.
    keystrel::test::AtspiSession session;
    if (const std::string why = session.start(keystrel::test::AtspiSession::Display::None); !why.empty()) {
        std::cerr << "wayland kiosk test: " << why << "\n";
        return 1;
    }
    int result = 1;
    {
        QCoreApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    session.stop();
    return result;
}
