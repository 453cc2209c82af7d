// Start-up benchmark of the panel: process start to the first painted frame,
// resident memory once started, and CPU used by the idle panel (clock only).
// With --fresh-settings MB the panel runs on a copy of the program folder
// whose Keystrel.ini is grown to MB megabytes and written again just before
// each start (a settings file changed moments before the panel starts).
// Measured offscreen, on X11 (a virtual display of the benchmark's own) and
// on Wayland (a kiosk compositor of its own) in one run, each beside its peer: a plain widgets window showing
// the program folder's pictures, started the same way, what any window of the toolkit costs before the
// panel's own work. Usage: keystrel-startup-bench PROGRAM_FOLDER [--runs N] [--idle SECONDS]
// [--fresh-settings MB]
//                               [--platform offscreen|xcb|wayland]
#include "common/platform_runs.h"

#include <QApplication>
#include <QDirIterator>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long rssKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    auto close = all.rfind(')');
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15)
            stime = std::stoul(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct Run
{
    double firstFrameMs = -1;
    long rss = -1;
    double idleCpuPercent = -1;
};

// A copy of the program folder whose settings file is written anew, grown
// to the given size, right before each start.
struct FreshSettings
{
    std::filesystem::path folder;
    std::string text;

    FreshSettings(const std::string &programFolder, int megabytes)
    {
        char tmpl[] = "/tmp/keystrel-startup-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        folder = tmpl;
        std::filesystem::copy(programFolder, folder, std::filesystem::copy_options::recursive);
        std::ifstream in(folder / "Keystrel.ini", std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
        text += "\n[Notes]\n";
        for (int n = 0; text.size() < std::size_t(megabytes) << 20; ++n)
            text
                += "Note" + std::to_string(n) + "=kept by the house's own scripts, never read by the panel\n";
    }
    ~FreshSettings()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
    void write() const { std::ofstream(folder / "Keystrel.ini", std::ios::binary | std::ios::trunc) << text; }
};

// The peer: a window of the toolkit's widgets showing what the panel's first
// view shows, the skin's background under its small pictures (the
// navigation images), reporting its first paint the way the panel does.
class PictureWindow : public QWidget
{
public:
    explicit PictureWindow(const QString &folder)
    {
        auto *grid = new QGridLayout(this);
        QDirIterator it(folder, { QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.bmp") },
            QDir::Files, QDirIterator::Subdirectories);
        int n = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = it.fileName();
            if (name.startsWith(QLatin1String("background"))) {
                if (m_background.isNull() && name.startsWith(QLatin1String("background.")))
                    m_background.load(path);
                continue;
            }
            auto *label = new QLabel(this);
            label->setPixmap(QPixmap(path));
            grid->addWidget(label, n / 8, n % 8);
            ++n;
        }
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (!m_background.isNull())
            QPainter(this).drawPixmap(0, 0, m_background);
        QWidget::paintEvent(event);
        if (m_painted)
            return;
        m_painted = true;
        std::fprintf(stderr, "picture window: first-frame\n");
        std::fflush(stderr);
    }

private:
    QPixmap m_background;
    bool m_painted = false;
};

int runPictureWindow(int argc, char **argv, const char *folder)
{
    QApplication app(argc, argv);
    PictureWindow window(QString::fromLocal8Bit(folder));
    window.setGeometry(app.primaryScreen()->geometry());
    window.show();
    return app.exec();
}

// The program a run starts: the panel, or its peer window.
struct Program
{
    std::string path;
    std::vector<std::string> args;
};

Run runOnce(const Program &program, int idleSeconds, const FreshSettings *fresh)
{
    if (fresh)
        fresh->write();
    std::vector<std::string> args = program.args;
    if (fresh) {
        args.push_back("--program-dir");
        args.push_back(fresh->folder.string());
    }
    std::vector<char *> argv { const_cast<char *>(program.path.c_str()) };
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return {};
    const auto started = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        setenv("KEYSTREL_TRACE_STARTUP", "1", 1);
        execv(program.path.c_str(), argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    Run r;
    std::string seen;
    char buf[512];
    pollfd pfd{pipefd[0], POLLIN, 0};
    const auto deadline = started + std::chrono::seconds(30);
    while (Clock::now() < deadline && seen.find("first-frame") == std::string::npos) {
        if (poll(&pfd, 1, 100) > 0) {
            ssize_t n = read(pipefd[0], buf, sizeof buf);
            if (n <= 0)
                break;
            seen.append(buf, std::size_t(n));
        }
    }
    if (seen.find("first-frame") != std::string::npos) {
        r.firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        std::this_thread::sleep_for(std::chrono::seconds(1)); // let start-up settle
        r.rss = rssKiB(pid);
        if (idleSeconds > 0) {
            double before = cpuSeconds(pid);
            std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
            r.idleCpuPercent = 100.0 * (cpuSeconds(pid) - before) / idleSeconds;
        }
    } else {
        std::fprintf(stderr, "no first frame reported; panel said:\n%s\n", seen.c_str());
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(pipefd[0]);
    return r;
}

// Runs of one program on the platform the environment names: the figures
// printed under `label`. The median start to first frame, negative when a
// run showed none.
double measure(const char *label, const char *what, const Program &program, int runs, int idle,
    const FreshSettings *fresh)
{
    std::vector<double> frames;
    long rss = -1;
    for (int i = 0; i < runs; ++i) {
        Run r = runOnce(program, i == 0 ? idle : 0, fresh);
        if (r.firstFrameMs < 0)
            return -1;
        frames.push_back(r.firstFrameMs);
        rss = std::max(rss, r.rss);
        if (r.idleCpuPercent >= 0)
            std::printf(
                "[%s] %s: idle CPU over %d s: %.3f %% of one core\n", label, what, idle, r.idleCpuPercent);
    }
    std::sort(frames.begin(), frames.end());
    std::printf(
        "[%s] %s: process start to first frame: median %.1f ms, min %.1f ms, max %.1f ms over %d runs\n",
        label, what, frames[frames.size() / 2], frames.front(), frames.back(), runs);
    std::printf("[%s] %s: resident memory after start-up: %ld KiB (largest of the runs)\n", label, what, rss);
    std::fflush(stdout);
    return frames[frames.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && !std::strcmp(argv[1], "--picture-window"))
        return runPictureWindow(argc, argv, argv[2]);
    const std::string only = keystrel::bench::takePlatformArgument(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr,
            "usage: keystrel-startup-bench PROGRAM_FOLDER [--runs N] [--idle SECONDS] "
            "[--fresh-settings MB] [--platform offscreen|xcb|wayland]\n");
        return 2;
    }
    const Program panel { std::string(argv[1]) + "/keystrel", {} };
    const Program peer { "/proc/self/exe", { "--picture-window", argv[1] } };
    int runs = 10, idle = 0, freshMegabytes = 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--idle"))
            idle = std::max(0, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--fresh-settings"))
            freshMegabytes = std::max(0, std::atoi(argv[i + 1]));
    }
    std::unique_ptr<FreshSettings> fresh;
    if (freshMegabytes > 0) {
        fresh = std::make_unique<FreshSettings>(argv[1], freshMegabytes);
        if (fresh->text.empty()) {
            std::fprintf(stderr, "cannot copy %s\n", argv[1]);
            return 1;
        }
        std::printf("Keystrel.ini of %zu bytes written just before each start\n", fresh->text.size());
    }
    bool allWell = true;
    for (const keystrel::bench::Platform &platform : keystrel::bench::kPlatforms) {
        if (!only.empty() && only != platform.name)
            continue;
        keystrel::bench::PlatformHosts hosts;
        if (only.empty()) {
            if (const std::string failed = keystrel::bench::preparePlatform(platform, hosts);
                !failed.empty()) {
                std::printf("[%s] %s\n", platform.label, failed.c_str());
                continue;
            }
        } else {
            setenv("QT_QPA_PLATFORM", platform.name, 1);
        }
        const double panelMs = measure(platform.label, "panel", panel, runs, idle, fresh.get());
        const double peerMs = measure(platform.label, "widgets window with pictures", peer, runs, 0, nullptr);
        if (panelMs > 0 && peerMs > 0)
            std::printf("[%s] first frame, panel / widgets window with pictures = %.2f\n", platform.label,
                panelMs / peerMs);
        allWell = allWell && panelMs > 0 && peerMs > 0;
    }
    return allWell ? 0 : 1;
}
