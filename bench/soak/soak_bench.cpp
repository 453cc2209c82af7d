// A panel left running: section switches, light presses, the music poll on
// a fast simulated player, and both servers going down and coming back
// every few seconds, with the poll timers shortened. Samples the process's
// resident memory and open file descriptors, and prints their growth after
// warm-up extrapolated to an hour.
// Usage: keystrel-soak-bench [SECONDS]   (default 180)
#include "sections/light/light_section.h"
#include "shell/app_setup.h"
#include "shell/main_window.h"
#include "shell/music_window.h"
#include "shell/section_host.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include "common/process_stats.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace keystrel;

namespace {

// rss and fds are both long so that perHour can take either one through a pointer to member.
struct Sample
{
    // Time since the loop's clock started, not since the process started.
    double seconds;
    long rss;
    long fds;
};

// Least-squares slope, per hour, of the samples after warm-up.
double perHour(const std::vector<Sample> &s, long Sample::*field)
{
    // Sums for a straight-line fit. Samples (10 s, 100) and (20 s, 110) give n=2, sx=30, sy=210,
    // sxx=500, sxy=3200, so the slope is (6400 - 6300) / (1000 - 900) = 1 per second, or 3600 per
    // hour.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample &p : s) {
        const double y = static_cast<double>(p.*field);
        n += 1, sx += p.seconds, sy += y, sxx += p.seconds * p.seconds, sxy += p.seconds * y;
    }
    // Zero when there are fewer than two samples or all share one time; no slope exists then and
    // the growth is reported as 0.
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d * 3600;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication is constructed, which picks its platform plugin from this
    // variable. A value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    shell::setUpApplication(app);
    // Text that is not a number reads as 0 and so becomes the minimum of 10 seconds.
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 180;

    // Declared before the simulators and the host, so it is destroyed after them.
    test::TempDir dir;
    std::string devices, buttons;
    // For i = 3 this adds device D3, with Button3aCode=exD3on and Button3bCode=exD3off.
    for (int i = 1; i <= 8; ++i) {
        const std::string code = "D" + std::to_string(i);
        devices += std::string(i > 1 ? "," : "") + R"({"code":")" + code + R"("})";
        buttons += "Button" + std::to_string(i) + "aCode=ex" + code + "on\nButton" + std::to_string(i) + "bCode=ex" +
                   code + "off\n";
    }
    const std::string houseScenario = R"({"house": {"port": %P, "devices": [)" + devices + "]}}";
    const std::string musicScenario = R"({"music": [{"name": "music1", "port": %P, "speed": 200, "status": "PLAYING",)"
                                      R"( "generate": {"songs": 400, "folders": 10, "artists": 40}}]})";
    auto startSim = [&](const std::string &scenario, const std::string &name, int port) {
        std::string text = scenario;
        // Replaces the first %P only, so a scenario holds exactly one port.
        text.replace(text.find("%P"), 2, std::to_string(port));
        dir.write(name + ".json", text);
        return std::make_unique<test::SimProcess>(
            std::vector<std::string>{dir.file(name + ".json"), "--exit-on-stdin-close"});
    };
    // Port 0 on the first start; the ports actually in use are read back below and passed to every
    // restart, because the panel's settings name them once.
    auto house = startSim(houseScenario, "house", 0);
    auto music = startSim(musicScenario, "music", 0);
    if (!house->ready() || !music->ready()) {
        std::fprintf(stderr, "keystrel-sim did not start\n");
        return 1;
    }
    const int housePort = house->port("house"), musicPort = music->port("music1");
    dir.write("Keystrel.ini", "[Options]\nHostName=127.0.0.1\nHostPort=" + std::to_string(housePort) +
                                  "\nFullScreen=0\n[Section1]\nEnabled=1\n[Section2]\nEnabled=1\nHostIP1=127.0.0.1\n"
                                  "HostPort1=" + std::to_string(musicPort) +
                                  "\n[HomeSeerButtons]\nButtonCount=8\n" + buttons);
    shell::SectionHost host({dir.path().string(), {}, true});
    host.start();
    shell::MainWindow *main = host.mainWindow();
    // Visits the music section so that its window can be fetched for its timers, then returns to
    // light, which is where onLight starts.
    host.navigate(shell::Section::Light, shell::Section::Music);
    auto *musicWindow = static_cast<shell::MusicWindow *>(host.view(shell::Section::Music));
    host.navigate(shell::Section::Music, shell::Section::Light);
    // Accelerated time: the polls tick several times a second.
    main->pollTimer()->setInterval(250);
    musicWindow->statusTimer()->setInterval(200);
    musicWindow->positionTimer()->setInterval(100);

    QElapsedTimer clock;
    clock.start();
    std::vector<Sample> samples;
    bool onLight = true, serversUp = true;
    int presses = 0, switches = 0, outages = 0;
    // Switching, pressing and sampling begin on the first pass; the servers stay up for the first
    // 4 seconds.
    qint64 nextSwitch = 0, nextPress = 0, nextOutage = 4000, nextSample = 0;
    while (clock.elapsed() < seconds * 1000LL) {
        QTest::qWait(20); // the event loop runs: sockets, timers, coroutines
        const qint64 now = clock.elapsed();
        if (now >= nextSwitch) {
            host.navigate(onLight ? shell::Section::Light : shell::Section::Music,
                          onLight ? shell::Section::Music : shell::Section::Light);
            onLight = !onLight;
            ++switches;
            // Counted from now, not from the missed deadline, so a slow pass is not followed by a
            // burst of switches.
            nextSwitch = now + 700;
        }
        if (onLight && now >= nextPress) {
            // Buttons 1 to 8 in turn, first all of light_a, then all of light_b: press number 10
            // goes to button 3 of light_b.
            const int button = presses % 8 + 1;
            emit main->control(QString::fromLatin1(presses % 16 < 8 ? "light_a" : "light_b"), button)->clicked();
            ++presses;
            nextPress = now + 300;
        }
        if (now >= nextOutage) {
            if (serversUp) {
                house.reset();
                music.reset();
                ++outages;
            } else {
                house = startSim(houseScenario, "house", housePort);
                music = startSim(musicScenario, "music", musicPort);
            }
            serversUp = !serversUp;
            // serversUp is already flipped here: down for 2 seconds, up for 6. The first outage
            // runs from about 4 s to 6 s, the next starts near 12 s.
            nextOutage = now + (serversUp ? 6000 : 2000);
        }
        if (now >= nextSample) {
            samples.push_back({now / 1000.0, bench::residentKiB(), bench::openDescriptors()});
            nextSample = now + 1000;
        }
    }
    // Warm-up: the first third (views loaded, caches and pools filled).
    const std::vector<Sample> settled(samples.begin() + static_cast<long>(samples.size() / 3), samples.end());
    const Sample &first = settled.front(), &last = settled.back();
    std::printf("soak: %d s, %d section switches, %d light presses, %d server outages\n", seconds, switches, presses,
                outages);
    std::printf("resident memory after warm-up: %ld -> %ld kB, growth %.0f kB per hour (least squares)\n", first.rss,
                last.rss, perHour(settled, &Sample::rss));
    std::printf("open descriptors after warm-up: %ld -> %ld, growth %.1f per hour (least squares)\n", first.fds,
                last.fds, perHour(settled, &Sample::fds));
    // Growth is only printed; it does not change the exit status.
    return 0;
}
