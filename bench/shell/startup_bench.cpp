// Start-up benchmark of the panel: process start to the first painted frame,
// resident memory once started, and CPU used by the idle panel (clock only).
// With --fresh-settings MB the panel runs on a copy of the program folder
// whose Keystrel.ini is grown to MB megabytes and written again just before
// each start (a settings file changed moments before the panel starts).
// Usage: keystrel-startup-bench PROGRAM_FOLDER [--runs N] [--idle SECONDS] [--fresh-settings MB]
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

Run runOnce(const std::string &program, int idleSeconds, const FreshSettings *fresh)
{
    if (fresh)
        fresh->write();
    const std::string folderArg = fresh ? fresh->folder.string() : std::string();
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return {};
    const auto started = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        setenv("KEYSTREL_TRACE_STARTUP", "1", 1);
        if (!getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (fresh)
            execl(program.c_str(), program.c_str(), "--program-dir", folderArg.c_str(),
                static_cast<char *>(nullptr));
        else
            execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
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

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr,
            "usage: keystrel-startup-bench PROGRAM_FOLDER [--runs N] [--idle SECONDS] "
            "[--fresh-settings MB]\n");
        return 2;
    }
    const std::string program = std::string(argv[1]) + "/keystrel";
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
    std::vector<double> frames;
    long rss = -1;
    for (int i = 0; i < runs; ++i) {
        Run r = runOnce(program, i == 0 ? idle : 0, fresh.get());
        if (r.firstFrameMs < 0)
            return 1;
        frames.push_back(r.firstFrameMs);
        rss = std::max(rss, r.rss);
        if (r.idleCpuPercent >= 0)
            std::printf("idle CPU over %d s: %.3f %% of one core\n", idle, r.idleCpuPercent);
    }
    std::sort(frames.begin(), frames.end());
    std::printf("process start to first frame: median %.1f ms, min %.1f ms, max %.1f ms over %d runs\n",
                frames[frames.size() / 2], frames.front(), frames.back(), runs);
    std::printf("resident memory after start-up: %ld KiB (largest of the runs)\n", rss);
    return 0;
}
