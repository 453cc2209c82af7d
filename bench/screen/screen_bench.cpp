// Benchmark of screen care's cost at rest: the process's CPU over a stretch
// with the screen dimmed and with it dark (a fake backlight folder, so the
// writes are real file writes), beside the peer: the same window with no
// screen care at all. Usage: keystrel-screen-bench [--seconds N]
#include "kiosk/screen_care.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using keystrel::kiosk::ScreenCare;
using keystrel::kiosk::ScreenCareSetup;
using keystrel::kiosk::ScreenState;
using namespace std::chrono_literals;

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void runFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// Percent of one core the process used over `seconds` of its event loop.
double cpuPercentOver(int seconds)
{
    const double before = processCpuSeconds();
    runFor(std::chrono::seconds(seconds));
    return 100.0 * (processCpuSeconds() - before) / seconds;
}

// Waits, with a bound, until screen care reached the state and ended its ramp.
bool reach(ScreenCare &care, ScreenState state)
{
    for (int i = 0; i < 500 && (care.state() != state || care.ramping()); ++i)
        runFor(10ms);
    return care.state() == state && !care.ramping();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int seconds = 10;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::max(1, std::atoi(argv[i + 1]));

    char tmpl[] = "/tmp/keystrel-screen-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::filesystem::path folder(tmpl);
    std::filesystem::create_directories(folder / "panel");
    for (const auto &[file, value] : { std::pair { "max_brightness", "255" }, { "brightness", "255" },
                                       { "bl_power", "0" } })
        std::ofstream(folder / "panel" / file) << value << '\n';

    QLabel window(QStringLiteral("A panel at rest"));
    window.resize(1024, 768);
    window.show();
    runFor(500ms);

    const double peer = cpuPercentOver(seconds);
    std::printf("peer (the window, no screen care): %.3f %% of one core over %d s\n", peer, seconds);

    ScreenCareSetup setup;
    setup.backlightFolder = folder.string();
    setup.displayPower = false;
    setup.logind = false;
    setup.rules.dimAfter = 200ms;
    setup.rules.night = keystrel::kiosk::NightWindow { 22h, 7h, 20 };
    int status = 0;
    {
        ScreenCare care(setup);
        if (!reach(care, ScreenState::Dim)) {
            std::fprintf(stderr, "the screen did not dim\n");
            status = 1;
        }
        const double dimmed = cpuPercentOver(seconds);
        std::printf("dimmed: %.3f %% of one core over %d s (%.2f x the peer)\n", dimmed, seconds,
                    peer > 0 ? dimmed / peer : 0.0);
    }
    setup.rules.offAfter = 400ms;
    {
        ScreenCare care(setup);
        if (!reach(care, ScreenState::Off)) {
            std::fprintf(stderr, "the screen did not go dark\n");
            status = 1;
        }
        const double dark = cpuPercentOver(seconds);
        std::printf("dark: %.3f %% of one core over %d s (%.2f x the peer)\n", dark, seconds,
                    peer > 0 ? dark / peer : 0.0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
