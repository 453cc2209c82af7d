// Web section benchmark: process start to the first frame and resident
// memory before the web section is opened, then the first open of the web
// section to its start page painted (a page served on loopback by the
// benchmark itself), and memory after it, the engine's own processes
// included. With --preload the browser module is loaded before the panel
// starts, to show what loading the engine at start-up would cost.
// With --gl-at-start the toolkit makes the shared GL context as it starts
// (the way before the web section made it on its first open).
// Measured offscreen and on X11 in one run, each in a process of its own.
// Usage: keystrel-web-bench [--preload] [--gl-at-start] [--platform offscreen|xcb]
#include "common/platform_runs.h"
#include "page_server.h"
#include "sections/web/browser_pane.h"
#include "sections/web/web_section.h"
#include "shell/app_setup.h"
#include "shell/section_host.h"
#include "shell/section_view.h"
#include "shell/web_window.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

double secondsSinceProcessStart()
{
    std::ifstream in("/proc/self/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    unsigned long long start = 0;
    for (int i = 3; i <= 22 && rest >> field; ++i)
        if (i == 22)
            start = std::stoull(field);
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9 - double(start) / double(sysconf(_SC_CLK_TCK));
}

long rssKiB(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// This process and every process below it (the engine's helpers).
long treeRssKiB(int pid)
{
    long sum = rssKiB(pid);
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs)) {
        bool ok = false;
        const int child = entry.toInt(&ok);
        if (!ok)
            continue;
        std::ifstream in("/proc/" + std::to_string(child) + "/stat");
        std::string all((std::istreambuf_iterator<char>(in)), {});
        if (all.empty())
            continue;
        std::istringstream rest(all.substr(all.rfind(')') + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == pid)
            sum += treeRssKiB(child);
    }
    return sum;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string platform = keystrel::bench::takePlatformArgument(argc, argv);
    if (platform.empty())
        return keystrel::bench::runOnEachPlatform(argc, argv);
    bool preload = false, glAtStart = false;
    for (int i = 1; i < argc; ++i) {
        preload = preload || std::string(argv[i]) == "--preload";
        glAtStart = glAtStart || std::string(argv[i]) == "--gl-at-start";
    }
    qputenv("QT_QPA_PLATFORM", platform.c_str());
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    if (geteuid() == 0) // a benchmark's own process, like the tests
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (preload && !dlopen(KEYSTREL_BROWSER_MODULE, RTLD_NOW | RTLD_GLOBAL)) {
        std::fprintf(stderr, "cannot load %s\n", KEYSTREL_BROWSER_MODULE);
        return 1;
    }
    // The panel makes the engine's shared GL context when the web section
    // first opens; --gl-at-start has the toolkit make it as it starts, to
    // compare.
    if (glAtStart)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    else
        keystrel::shell::keepGlOffAtStart();
    QApplication app(argc, argv);
    keystrel::shell::setUpApplication(app);

    keystrel::test::PageServer server;
    keystrel::test::TempDir dir;
    // The panel opens on the media section: no server to wait for.
    dir.write("Keystrel.ini", "[Options]\nFullScreen=0\nStartSection=4\n[Section3]\nEnabled=1\nDefaultURL=" +
                                  server.url("/start.html").toStdString() + "\n[Section4]\nEnabled=1\n");
    keystrel::shell::SectionHost host({dir.path().string(), {}, true});
    double firstFrame = -1;
    QObject::connect(&host, &keystrel::shell::SectionHost::viewLoaded, &host, [&](keystrel::shell::Section s) {
        if (s != keystrel::shell::Section::Media)
            return;
        QObject::connect(host.view(s), &keystrel::forms::Form::firstPainted, &host,
                         [&] { firstFrame = secondsSinceProcessStart(); });
    });
    host.start();
    if (!QTest::qWaitFor([&] { return firstFrame >= 0; }, 30000)) {
        std::fprintf(stderr, "no first frame\n");
        return 1;
    }
    QTest::qWait(1000); // start-up settles
    const long before = treeRssKiB(getpid());

    QElapsedTimer open;
    open.start();
    host.navigate(keystrel::shell::Section::Media, keystrel::shell::Section::Web);
    auto *web = static_cast<keystrel::shell::WebWindow *>(host.view(keystrel::shell::Section::Web));
    const qint64 loaded = open.elapsed();
    keystrel::web::BrowserPane *browser = web->webSection()->browser();
    QWidget *view = browser ? browser->widget() : nullptr;
    if (!view) {
        std::fprintf(stderr, "no browser: %s\n", qPrintable(web->webSection()->browserError()));
        return 1;
    }
    // Painted: the page's own background colour on the screen of the view.
    // When the engine first asks for the page: what is the engine's own
    // start, what comes after is loading and painting.
    qint64 asked = -1;
    const bool painted = QTest::qWaitFor(
        [&] {
            if (asked < 0 && !server.paths().isEmpty())
                asked = open.elapsed();
            const QImage img = view->grab().toImage();
            return img.pixelColor(img.width() - 5, img.height() - 5) == QColor(0x30, 0x60, 0xc0);
        },
        30000);
    const qint64 firstPage = open.elapsed();
    QTest::qWait(1000);
    const long after = treeRssKiB(getpid());

    std::printf("%s\n", preload ? "browser module loaded before start" : "browser module loaded on first open");
    std::printf("shared GL context made %s\n", glAtStart ? "as the toolkit starts" : "as the web section first opens");
    std::printf("process start to first frame: %.0f ms\n", firstFrame * 1000);
    std::printf("resident memory before the web section: %ld KiB\n", before);
    std::printf("web section first open, view loaded: %lld ms\n", static_cast<long long>(loaded));
    std::printf(
        "web section first open to the start page asked for: %lld ms\n", static_cast<long long>(asked));
    std::printf("web section first open to the first page painted: %s%lld ms\n", painted ? "" : "(not seen) ",
                static_cast<long long>(firstPage));
    std::printf("resident memory after, engine processes included: %ld KiB\n", after);
    host.exitFrom(keystrel::shell::Section::Web);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return painted ? 0 : 1;
}
