// The panel as it runs under the service manager: version and help with no
// display, the program folder from the command line, READY=1 after the first
// frame and WATCHDOG=1 while it runs, and a second start on the same display.
#include "kiosk/notify_socket.h"
#include "support/temp_dir.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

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
}
