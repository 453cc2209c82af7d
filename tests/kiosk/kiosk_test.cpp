// The kiosk parts in one process: the command line, screen care, one panel
// per display, the service manager's notifications and the fault log.
#include "kiosk/command_line.h"
#include "kiosk/screen_care.h"
#include "kiosk/server_fault_log.h"
#include "kiosk/service_notifier.h"
#include "kiosk/single_instance.h"
#include "kiosk/notify_socket.h"
#include "serverlink/download_client.h"
#include "support/fake_transport.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace keystrel;
using namespace keystrel::kiosk;
using namespace std::chrono_literals;

TEST(KioskCommandLine, ProgramFolderVersionAndHelp)
{
    using A = CommandLine::Action;
    struct Case
    {
        std::vector<std::string> args;
        const char *env;
        A action;
        std::string dir;
    };
    const Case cases[] = {
        {{}, nullptr, A::Run, ""},
        {{}, "/srv/house", A::Run, "/srv/house"},
        {{"--program-dir", "/var/lib/keystrel"}, "/srv/house", A::Run, "/var/lib/keystrel"},
        {{"--program-dir=/a b"}, nullptr, A::Run, "/a b"},
        // The toolkit's own options stay the toolkit's.
        {{"-platform", "xcb", "--program-dir", "/p"}, nullptr, A::Run, "/p"},
        {{"--program-dir", "/p", "--version"}, nullptr, A::Version, "/p"},
        {{"--help"}, nullptr, A::Help, ""},
        {{"-h"}, nullptr, A::Help, ""},
        {{"--program-dir"}, nullptr, A::Error, ""},
        {{"--program-dir="}, nullptr, A::Error, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.front());
        const CommandLine cl = parseCommandLine(c.args, c.env);
        EXPECT_EQ(cl.action, c.action);
        if (c.action == A::Run) {
            EXPECT_EQ(cl.programDir, c.dir);
        }
        EXPECT_EQ(cl.error.empty(), c.action != A::Error);
    }
}

// The packaged panel's own folder holds only the program: started by hand it
// finds the house's folder, and a folder without settings is said.
TEST(KioskCommandLine, ProgramFolderWithoutSettings)
{
    keystrel::test::TempDir dir;
    const std::string own = dir.path().string() + "/own", house = dir.path().string() + "/house",
                      bare = dir.path().string() + "/bare";
    std::filesystem::create_directories(own);
    std::filesystem::create_directories(bare);
    dir.write("house/Keystrel.ini", "[Options]\n");
    dir.write("named/Keystrel.ini", "[Options]\n");
    const std::string named = dir.path().string() + "/named";
    struct Case
    {
        const char *what;
        std::string option, ownFolder, houseFolder;
        std::string path;
        bool hasSettings;
        std::vector<std::string> noteHas; // empty: no note
    };
    const Case cases[] = {
        {"own folder with settings", "", named, house, named, true, {}},
        {"house folder taken", "", own, house, house, true, {"in " + own, "using the house's program folder " + house}},
        {"neither", "", own, bare, own, false, {"in " + own + " nor in " + bare, "--program-dir DIR", "KEYSTREL_PANEL_DIR"}},
        {"named folder wins", named, own, house, named, true, {}},
        {"named folder without settings", bare, own, house, bare, false, {"in " + bare, "runs on its defaults"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CommandLine cl;
        cl.programDir = c.option;
        const ProgramFolder f = chooseProgramFolder(cl, c.ownFolder, c.houseFolder);
        EXPECT_EQ(f.path, c.path);
        EXPECT_EQ(f.hasSettings, c.hasSettings);
        EXPECT_EQ(f.note.empty(), c.noteHas.empty()) << f.note;
        for (const std::string &part : c.noteHas)
            EXPECT_NE(f.note.find(part), std::string::npos) << f.note;
    }
}

TEST(KioskScreenCare, IdleMinutesSetting)
{
    const std::pair<const char *, std::chrono::milliseconds> cases[] = {
        {"", 0ms},     {"0", 0ms},   {"err", 0ms},   {"-5", 0ms},         {"1.5", 0ms},
        {"10x", 0ms},  {"10", 10min}, {" 3 ", 3min}, {"10080", 10080min}, {"10081", 0ms},
        {"99999999999999999999", 0ms},
    };
    for (const auto &[text, idle] : cases)
        EXPECT_EQ(ScreenCare::idleFromSetting(text), idle) << '"' << text << '"';
}

// The screen goes dark when nothing touches it; the first touch, click or key
// only wakes it, and the next one reaches the button.
TEST(KioskScreenCare, FirstInputOnlyWakes)
{
    enum class Kind { Click, Touch, Key };
    const std::unique_ptr<QPointingDevice> touch(QTest::createTouchDevice());
    for (Kind kind : {Kind::Click, Kind::Touch, Kind::Key}) {
        SCOPED_TRACE(static_cast<int>(kind));
        QWidget window;
        window.resize(200, 100);
        auto *button = new QPushButton(QStringLiteral("On"), &window);
        button->setGeometry(10, 10, 100, 50);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        button->setFocus();
        QSignalSpy clicked(button, &QPushButton::clicked);
        const auto press = [&] {
            const QPoint at = button->geometry().center();
            switch (kind) {
            case Kind::Click:
                QTest::mouseClick(button, Qt::LeftButton);
                break;
            case Kind::Touch:
                QTest::touchEvent(&window, touch.get()).press(0, at, &window);
                QTest::touchEvent(&window, touch.get()).release(0, at, &window);
                break;
            case Kind::Key:
                QTest::keyClick(button, Qt::Key_Space);
                break;
            }
        };

        ScreenCare care(50ms);
        ASSERT_TRUE(QTest::qWaitFor([&] { return care.blanked(); }, 5000));
        const auto covers = QApplication::topLevelWidgets();
        EXPECT_TRUE(std::any_of(covers.begin(), covers.end(), [](QWidget *w) {
            return w->objectName() == QLatin1String("screenCareCover") && w->isVisible();
        }));
        press();
        EXPECT_FALSE(care.blanked());
        EXPECT_EQ(clicked.count(), 0) << "the waking input pressed the button";
        press();
        EXPECT_EQ(clicked.count(), 1);
    }
}

TEST(KioskSingleInstance, OnePanelPerDisplay)
{
    test::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    {
        SingleInstance first(QStringLiteral("x11-_0"), folder);
        ASSERT_TRUE(first.acquire());
        SingleInstance second(QStringLiteral("x11-_0"), folder);
        EXPECT_FALSE(second.acquire());
        EXPECT_EQ(second.holderPid(), getpid());
        SingleInstance otherDisplay(QStringLiteral("x11-_1"), folder);
        EXPECT_TRUE(otherDisplay.acquire());
    }
    // A panel that died without a word (killed, crashed) leaves its file but
    // not its lock.
    const pid_t child = fork();
    if (child == 0) {
        auto *dying = new SingleInstance(QStringLiteral("x11-_0"), folder);
        _exit(dying->acquire() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    SingleInstance next(QStringLiteral("x11-_0"), folder);
    EXPECT_TRUE(next.acquire());
}

// The lock lives where only the panel's user may write: a service has no
// runtime folder, and in the shared temporary folder another user could
// create the file first (and keep every panel out) or make it a link.
TEST(KioskSingleInstance, TheLockFolderIsTheUsersOwn)
{
    test::TempDir dir;
    const QString root = QString::fromStdString(dir.path().string());
    const QString runtime = root + QStringLiteral("/run");
    const QString shared = root + QStringLiteral("/shared");
    const QString home = root + QStringLiteral("/home");
    QDir().mkpath(runtime);
    QDir().mkpath(shared);
    QDir().mkpath(home);
    chmod(QFile::encodeName(runtime).constData(), 0700);
    chmod(QFile::encodeName(shared).constData(), 01777);
    struct Case
    {
        const char *what;
        QString runtime, cache, home;
        QString folder; // empty: none
    } const cases[] = {
        { "the runtime folder", runtime, {}, home, runtime },
        { "no runtime folder (a service): the user's cache", {}, {}, home,
            home + QStringLiteral("/.cache/keystrel") },
        { "a runtime folder others may write", shared, {}, home, home + QStringLiteral("/.cache/keystrel") },
        { "the cache named by XDG_CACHE_HOME", {}, root + QStringLiteral("/cache"), home,
            root + QStringLiteral("/cache/keystrel") },
        // Made inside a shared home for this user alone.
        { "a home others may write", {}, {}, shared, shared + QStringLiteral("/.cache/keystrel") },
        { "nowhere at all", {}, {}, {}, {} },
    };
    const QByteArray saved[] = { qgetenv("XDG_RUNTIME_DIR"), qgetenv("XDG_CACHE_HOME"), qgetenv("HOME") };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString *values[] = { &c.runtime, &c.cache, &c.home };
        const char *names[] = { "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME" };
        for (int i = 0; i < 3; ++i) {
            if (values[i]->isEmpty())
                qunsetenv(names[i]);
            else
                qputenv(names[i], QFile::encodeName(*values[i]));
        }
        QString why;
        const QString folder = defaultLockFolder(&why);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(why.isEmpty(), !c.folder.isEmpty()) << why.toStdString();
        if (!folder.isEmpty()) {
            struct stat st;
            ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &st), 0);
            EXPECT_EQ(st.st_uid, geteuid());
            EXPECT_EQ(st.st_mode & 077, 0u);
        }
    }
    for (int i = 0; i < 3; ++i) {
        const char *names[] = { "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME" };
        if (saved[i].isNull())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
}

TEST(KioskSingleInstance, NoLockThroughALinkOrInASharedFolder)
{
    test::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    chmod(dir.path().c_str(), 0700);
    // Someone made the lock's name a link to another file: it is neither
    // followed nor changed, and the panel starts saying why it has no lock.
    const std::string precious = dir.write("precious", "keep me\n");
    SingleInstance linked(QStringLiteral("x11-_0"), folder);
    ASSERT_EQ(symlink(precious.c_str(), QFile::encodeName(linked.lockPath()).constData()), 0);
    EXPECT_TRUE(linked.acquire());
    EXPECT_FALSE(linked.problem().isEmpty());
    EXPECT_EQ(test::readFile(precious), "keep me\n");

    // A folder every user may write is not used at all.
    const std::string shared = (dir.path() / "shared").string();
    mkdir(shared.c_str(), 0700);
    chmod(shared.c_str(), 01777);
    SingleInstance open(QStringLiteral("x11-_0"), QString::fromStdString(shared));
    EXPECT_TRUE(open.acquire());
    EXPECT_NE(open.problem().indexOf(QStringLiteral("other users")), -1) << open.problem().toStdString();
    EXPECT_FALSE(QFile::exists(open.lockPath()));

    // The lock itself still works in the user's own folder.
    SingleInstance first(QStringLiteral("x11-_1"), folder);
    EXPECT_TRUE(first.acquire());
    EXPECT_TRUE(first.problem().isEmpty());
    SingleInstance second(QStringLiteral("x11-_1"), folder);
    EXPECT_FALSE(second.acquire());
}

TEST(KioskSingleInstance, DisplayKey)
{
    struct Case
    {
        const char *platform, *x11, *wayland, *key;
    };
    const Case cases[] = {
        {"offscreen", ":0", "", ""},
        {"minimal", "", "", ""},
        {"xcb", ":0", "", "x11-_0"},
        {"xcb", ":0.1", "", "x11-_0"},
        {"xcb", "", "", "x11-_0"},
        {"xcb", "panel.local:1.0", "", "x11-panel.local_1"},
        {"xcb", ":1", "", "x11-_1"},
        {"wayland", "", "wayland-1", "wayland-wayland-1"},
        {"wayland-egl", "", "", "wayland-wayland-0"},
        {"eglfs", "", "", "eglfs"},
        {"xcb", "../../x:0", "", "x11-.._.._x_0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(displayKey(QString::fromLatin1(c.platform), QString::fromLatin1(c.x11), QString::fromLatin1(c.wayland)),
                  QString::fromLatin1(c.key))
            << c.platform << ' ' << c.x11;
}

TEST(KioskServiceNotifier, WatchdogInterval)
{
    struct Case
    {
        const char *usec, *pid;
        long own;
        int ms;
    };
    const Case cases[] = {
        {nullptr, nullptr, 7, 0},   {"30000000", nullptr, 7, 15000}, {"30000000", "7", 7, 15000},
        {"30000000", "8", 7, 0},    {"30000000", "7x", 7, 0},       {"0", nullptr, 7, 0},
        {"abc", nullptr, 7, 0},     {"1000", nullptr, 7, 1},        {"1", nullptr, 7, 1},
        {"99999999999999999", nullptr, 7, 24 * 3600 * 1000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ServiceNotifier::pingIntervalMs(c.usec, c.pid, c.own), c.ms)
            << (c.usec ? c.usec : "-") << ' ' << (c.pid ? c.pid : "-");
}

// READY=1 once, WATCHDOG=1 from the event loop, on a path or an abstract
// socket; the variables do not reach the processes the panel starts.
TEST(KioskServiceNotifier, NotifiesTheSocket)
{
    test::TempDir dir;
    const std::string abstractName = "@keystrel-test-" + std::to_string(getpid());
    for (const std::string &path : {dir.file("notify"), abstractName}) {
        SCOPED_TRACE(path);
        test::NotifySocket socket(path);
        ASSERT_TRUE(socket.ok());
        qputenv("NOTIFY_SOCKET", QByteArray::fromStdString(path));
        qputenv("WATCHDOG_USEC", "100000");
        ServiceNotifier notifier;
        EXPECT_FALSE(qEnvironmentVariableIsSet("NOTIFY_SOCKET"));
        EXPECT_FALSE(qEnvironmentVariableIsSet("WATCHDOG_USEC"));
        EXPECT_EQ(notifier.watchdogPingMs(), 50);
        notifier.notifyReady();
        notifier.notifyReady();
        EXPECT_EQ(socket.receive(5000), "READY=1");
        EXPECT_EQ(socket.receive(5000), "WATCHDOG=1");
        EXPECT_EQ(socket.receive(5000), "WATCHDOG=1");
        notifier.notifyStopping();
        // Pings already queued may come first; then STOPPING=1, and no more.
        std::optional<std::string> m;
        do
            m = socket.receive(5000);
        while (m == "WATCHDOG=1");
        EXPECT_EQ(m, "STOPPING=1");
        EXPECT_EQ(socket.receive(200), std::nullopt);
    }
}

TEST(KioskServerFaultLog, UrlWithoutCredentials)
{
    const std::pair<const char *, const char *> cases[] = {
        {"http://127.0.0.1:8000/", "http://127.0.0.1:8000/"},
        {"http://user:secret@127.0.0.1:8000/", "http://127.0.0.1:8000/"},
        {"http://user@host/", "http://host/"},
        {"http://u:p@ss@host:1/x", "http://host:1/x"},
        {"user:pw@host:80/", "host:80/"},
        {"http://host/path@not-a-user", "http://host/path@not-a-user"},
        {"http://host?q=a@b", "http://host?q=a@b"},
        {"", ""},
    };
    for (const auto &[url, shown] : cases)
        EXPECT_EQ(ServerFaultLog::withoutCredentials(url), QByteArray(shown)) << url;
}

namespace {

// The log follows a transport's health signals; the test sends them itself.
struct FaultLogFixture
{
    test::FakeTransport channel;
    QStringList lines;
    qint64 now = 1000;
    FaultLogFixture()
    {
        channel.setBaseUrl("http://admin:hunter2@127.0.0.1:9/");
        new ServerFaultLog(
            channel, QStringLiteral("light"), [this](const QString &l) { lines << l; }, [this] { return now; });
    }
    void outage(int failures)
    {
        for (int i = 1; i <= failures; ++i)
            emit channel.attemptFailed(3, i);
        emit channel.answeringChanged(false);
    }
    void recovery(int attempts)
    {
        emit channel.recovered(attempts);
        emit channel.answeringChanged(true);
    }
};

} // namespace

TEST(KioskServerFaultLog, OutageAndRecovery)
{
    FaultLogFixture f;
    f.outage(4);
    ASSERT_EQ(f.lines.size(), 1);
    const QString failure = QString::fromLatin1(serverlink::DataConnection::FailureToString(3));
    EXPECT_TRUE(f.lines[0].startsWith(QStringLiteral("light server http://127.0.0.1:9/ not answering since")))
        << f.lines[0].toStdString();
    EXPECT_TRUE(f.lines[0].contains(failure + QStringLiteral(" (code 3)"))) << f.lines[0].toStdString();
    EXPECT_TRUE(f.lines[0].contains(QStringLiteral("4 failed attempts"))) << f.lines[0].toStdString();
    f.recovery(5);
    ASSERT_EQ(f.lines.size(), 2);
    EXPECT_TRUE(f.lines[1].startsWith(QStringLiteral("light server http://127.0.0.1:9/ answering again after 5 attempts")))
        << f.lines[1].toStdString();

    // A fault within the channel's grace: one line with both ends.
    f.now += ServerFaultLog::MinGapMs;
    emit f.channel.attemptFailed(-1, 1);
    emit f.channel.recovered(2);
    ASSERT_EQ(f.lines.size(), 3);
    EXPECT_TRUE(f.lines[2].contains(QStringLiteral("answered after 2 attempts: first failure empty or error answer")))
        << f.lines[2].toStdString();

    // Another server while this one is down: no claim that it came back.
    f.now += ServerFaultLog::MinGapMs;
    f.outage(1);
    // (The transport itself says answering with the new server; signals
    // sent by hand leave its own state as it was.)
    f.channel.setBaseUrl("http://127.0.0.1:10/");
    emit f.channel.answeringChanged(true);
    ASSERT_EQ(f.lines.size(), 5);
    EXPECT_TRUE(f.lines[4].startsWith(QStringLiteral("light server http://127.0.0.1:9/ left while not answering")))
        << f.lines[4].toStdString();
    for (const QString &l : std::as_const(f.lines))
        EXPECT_FALSE(l.contains(QStringLiteral("hunter2")) || l.contains(QStringLiteral("admin"))) << l.toStdString();
}

// A server that comes and goes: at most one fault line a minute, each fault
// line with its recovery line, and the next line counts what was left out.
TEST(KioskServerFaultLog, RateLimited)
{
    FaultLogFixture f;
    for (int i = 0; i < 20; ++i) {
        f.outage(2);
        f.recovery(3);
        f.now += 1000;
    }
    ASSERT_EQ(f.lines.size(), 2);
    EXPECT_TRUE(f.lines[0].contains(QStringLiteral("not answering")));
    EXPECT_TRUE(f.lines[1].contains(QStringLiteral("answering again")));
    f.now += ServerFaultLog::MinGapMs;
    f.outage(1);
    ASSERT_EQ(f.lines.size(), 3);
    EXPECT_TRUE(f.lines[2].endsWith(QStringLiteral("(19 more faults since the last line were not logged)")))
        << f.lines[2].toStdString();
}
