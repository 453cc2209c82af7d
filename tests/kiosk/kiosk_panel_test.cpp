// The panel as it runs under the service manager: version and help with no
// display, the program folder from the command line, READY=1 after the first
// frame and WATCHDOG=1 while it runs, and a second start on the same display.
#include "kiosk/notify_socket.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

QString panel()
{
    return qEnvironmentVariable("KEYSTREL_PROGRAM_DIR") + QStringLiteral("/keystrel");
}

// A program folder whose start section opens nothing: the frame alone, no
// server asked.
void writeProgramFolder(const keystrel::test::TempDir &dir)
{
    dir.write("Keystrel.ini", "[Options]\nStartSection=0\nFullScreen=0\n");
}

struct Panel
{
    QProcess process;
    explicit Panel(const QStringList &args, const QProcessEnvironment &env)
    {
        process.setProcessEnvironment(env);
        process.start(panel(), args);
    }
    ~Panel()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
};

// The display and platform a test's virtual display replaces, put back.
struct KeepEnvironment
{
    QByteArray display = qgetenv("DISPLAY"), platform = qgetenv("QT_QPA_PLATFORM");
    ~KeepEnvironment()
    {
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", platform);
    }
};

// What a GL driver loaded on X11 maps (on a machine without a GPU driver, a
// software renderer of some 50 MB).
const char *const kGlDrivers[] = {"libGLX_mesa", "_dri.so", "libLLVM", "libEGL_mesa"};

std::string memoryMap(const QProcess &process)
{
    std::ifstream file("/proc/" + std::to_string(process.processId()) + "/maps");
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(KioskPanel, VersionAndHelpNeedNoDisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No platform that could show anything: the answers come before the toolkit.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":nowhere"));
    const std::pair<QStringList, QString> cases[] = {
        {{QStringLiteral("--version")}, QStringLiteral("keystrel ")},
        {{QStringLiteral("--help")}, QStringLiteral("Usage: keystrel")},
    };
    for (const auto &[args, start] : cases) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(panel(), args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardOutput()).startsWith(start)) << args.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(KioskPanel, ReadyAfterFirstFrameThenWatchdog)
{
    keystrel::test::TempDir dir;
    writeProgramFolder(dir);
    keystrel::test::NotifySocket socket(dir.file("notify"));
    ASSERT_TRUE(socket.ok());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromStdString(socket.path()));
    env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("200000"));
    env.insert(QStringLiteral("KEYSTREL_TRACE_STARTUP"), QStringLiteral("1"));
    // The folder comes from the option, not from beside the executable.
    Panel p({QStringLiteral("--program-dir"), QString::fromStdString(dir.path().string())}, env);
    ASSERT_TRUE(p.process.waitForStarted(10000));
    std::optional<std::string> first;
    do
        first = socket.receive(20000);
    while (first == "WATCHDOG=1");
    ASSERT_EQ(first, "READY=1");
    // Ready only once the first frame is painted (the trace line goes first).
    QByteArray err;
    QDeadlineTimer deadline(5000);
    while (!err.contains("first-frame") && !deadline.hasExpired()) {
        p.process.waitForReadyRead(100);
        err += p.process.readAllStandardError();
    }
    EXPECT_TRUE(err.contains("first-frame")) << err.toStdString();
    EXPECT_EQ(socket.receive(5000), "WATCHDOG=1");
    EXPECT_EQ(socket.receive(5000), "WATCHDOG=1");
    EXPECT_EQ(p.process.state(), QProcess::Running);
    // The same process runs with its heap on huge pages (it started itself
    // again with the setting, keeping its process number).
    std::ifstream environment("/proc/" + std::to_string(p.process.processId()) + "/environ");
    const std::string variables((std::istreambuf_iterator<char>(environment)), std::istreambuf_iterator<char>());
    EXPECT_NE(variables.find("GLIBC_TUNABLES=glibc.malloc.hugetlb=1"), std::string::npos);
}

// The service manager's stop is SIGTERM: the panel ends as from its Exit
// image, with status 0 and STOPPING=1, and says why. A folder without
// settings is named on stderr with how to name the house's.
TEST(KioskPanel, SigtermEndsCleanlyAndAFolderWithoutSettingsIsSaid)
{
    keystrel::test::TempDir dir;
    keystrel::test::NotifySocket socket(dir.file("notify"));
    ASSERT_TRUE(socket.ok());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromStdString(socket.path()));
    Panel p({QStringLiteral("--program-dir"), QString::fromStdString(dir.path().string())}, env);
    ASSERT_TRUE(p.process.waitForStarted(10000));
    ASSERT_EQ(socket.receive(30000), "READY=1");
    p.process.terminate();
    ASSERT_TRUE(p.process.waitForFinished(20000));
    EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.process.exitCode(), 0);
    EXPECT_EQ(socket.receive(5000), "STOPPING=1");
    const QByteArray err = p.process.readAllStandardError();
    EXPECT_TRUE(err.contains("keystrel: stopping on SIGTERM")) << err.toStdString();
    EXPECT_TRUE(err.contains("keystrel: no settings file Keystrel.ini in " + QByteArray(dir.path().c_str())))
        << err.toStdString();
    EXPECT_TRUE(err.contains("--program-dir DIR or KEYSTREL_PANEL_DIR")) << err.toStdString();
}

// Two starts on one X display: the second says so on stderr and ends, the
// first goes on. (A real display: offscreen panels show on no screen and may
// run side by side.)
TEST(KioskPanel, SecondStartOnTheSameDisplayEnds)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "no Xvfb";
    keystrel::test::TempDir dir;
    writeProgramFolder(dir);
    QProcess server;
    // The server picks a free display and writes its number on stdout.
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1024x768x24")});
    ASSERT_TRUE(server.waitForStarted(10000));
    struct Stop
    {
        QProcess &p;
        ~Stop()
        {
            p.terminate();
            if (!p.waitForFinished(5000)) {
                p.kill();
                p.waitForFinished(5000);
            }
        }
    } stop{server};
    QByteArray number;
    QDeadlineTimer deadline(15000);
    while (!number.contains('\n') && !deadline.hasExpired()) {
        server.waitForReadyRead(100);
        number += server.readAllStandardOutput();
    }
    ASSERT_TRUE(number.contains('\n')) << "Xvfb gave no display";

    keystrel::test::NotifySocket socket(dir.file("notify"));
    ASSERT_TRUE(socket.ok());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number.trimmed()));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir.path().string()));
    env.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromStdString(socket.path()));
    const QStringList args{QStringLiteral("--program-dir"), QString::fromStdString(dir.path().string())};
    Panel first(args, env);
    ASSERT_EQ(socket.receive(30000), "READY=1");

    QProcess second;
    env.remove(QStringLiteral("NOTIFY_SOCKET"));
    second.setProcessEnvironment(env);
    second.start(panel(), args);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 1);
    const QByteArray err = second.readAllStandardError();
    EXPECT_TRUE(err.contains("already running on this display")) << err.toStdString();
    EXPECT_EQ(first.process.state(), QProcess::Running);
}

// On X11 the started panel has loaded no GL driver (on a machine without a
// GPU driver, a software renderer of some 50 MB): the web section makes the
// GL context its engine needs when it first opens.
TEST(KioskPanel, NoGlDriverLoadedAtStart)
{
    KeepEnvironment keep;
    keystrel::test::VirtualDisplay display; // sets DISPLAY and the xcb platform
    if (const std::string why = display.start(); !why.empty())
        GTEST_SKIP() << why;
    keystrel::test::TempDir dir;
    writeProgramFolder(dir);
    keystrel::test::NotifySocket socket(dir.file("notify"));
    ASSERT_TRUE(socket.ok());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir.path().string()));
    env.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromStdString(socket.path()));
    Panel p({QStringLiteral("--program-dir"), QString::fromStdString(dir.path().string())}, env);
    ASSERT_EQ(socket.receive(30000), "READY=1");
    const std::string maps = memoryMap(p.process);
    ASSERT_NE(maps.find("libQt6Gui"), std::string::npos) << "the panel's memory map was not read";
    for (const char *driver : kGlDrivers)
        EXPECT_EQ(maps.find(driver), std::string::npos) << driver << " is loaded";
}

// The web section opening on X11: the engine comes up on the GL context the
// panel reserved before its application object and made only now, and the
// journal gets no toolkit warning that the sharing was asked for too late.
TEST(KioskPanel, TheWebSectionOpensWithoutALateAttributeWarning)
{
    KeepEnvironment keep;
    keystrel::test::VirtualDisplay display;
    if (const std::string why = display.start(); !why.empty())
        GTEST_SKIP() << why;
    keystrel::test::TempDir dir;
    dir.write("Keystrel.ini", "[Options]\nStartSection=3\nFullScreen=0\n[Section3]\nEnabled=1\n");
    keystrel::test::NotifySocket socket(dir.file("notify"));
    ASSERT_TRUE(socket.ok());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir.path().string()));
    env.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromStdString(socket.path()));
    // The engine's sandbox refuses root, as the test runs in CI; software
    // drawing, as there is no GPU.
    if (geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    Panel p({QStringLiteral("--program-dir"), QString::fromStdString(dir.path().string())}, env);
    ASSERT_EQ(socket.receive(60000), "READY=1");
    std::string maps;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            maps = memoryMap(p.process);
            return maps.find("libQt6WebEngineCore") != std::string::npos;
        },
        20000))
        << "the web engine never loaded";
    EXPECT_TRUE(std::any_of(std::begin(kGlDrivers), std::end(kGlDrivers),
                            [&](const char *driver) { return maps.find(driver) != std::string::npos; }))
        << "no GL driver for the shared context";
    p.process.terminate();
    ASSERT_TRUE(p.process.waitForFinished(20000));
    const std::string err = p.process.readAllStandardError().toStdString();
    EXPECT_EQ(err.find("must be set before QCoreApplication"), std::string::npos) << err;
    EXPECT_EQ(err.find("the web browser was not started"), std::string::npos) << err;
}
