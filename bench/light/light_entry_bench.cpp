// From a click on the light image to all 15 device states shown, against
// keystrel-sim on loopback. Prints the median and the slowest of N entries,
// offscreen and on X11, and beside them the simulator's own answer time for
// the same 15 status commands (curl asking them in one run).
// Usage: keystrel-light-bench [RUNS] [--platform offscreen|xcb]
#include "common/curl_peer.h"
#include "common/platform_runs.h"
#include "sections/light/light_section.h"
#include "shell/app_setup.h"
#include "shell/main_window.h"
#include "shell/section_host.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace keystrel;

int main(int argc, char **argv)
{
    const std::string platform = bench::takePlatformArgument(argc, argv);
    if (platform.empty())
        return bench::runOnEachPlatform(argc, argv);
    qputenv("QT_QPA_PLATFORM", platform.c_str());
    QApplication app(argc, argv);
    shell::setUpApplication(app);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;

    test::TempDir dir;
    std::string devices, buttons;
    for (int i = 1; i <= 15; ++i) {
        const std::string code = "D" + std::to_string(i);
        devices += std::string(i > 1 ? "," : "") + R"({"code":")" + code + R"(","state":")" + (i % 2 ? "on" : "off") + "\"}";
        buttons += "Button" + std::to_string(i) + "aCode=ex" + code + "on\nButton" + std::to_string(i) + "bCode=ex" +
                   code + "off\nButton" + std::to_string(i) + "LabelLine1=Light " + std::to_string(i) + "\n";
    }
    dir.write("house.json", R"({"house": {"port": 0, "devices": [)" + devices + "]}}");
    test::SimProcess sim({dir.file("house.json")});
    if (!sim.ready()) {
        std::fprintf(stderr, "keystrel-sim did not start\n");
        return 1;
    }
    dir.write("Keystrel.ini", "[Options]\nHostName=127.0.0.1\nHostPort=" + std::to_string(sim.port("house")) +
                                  "\nFullScreen=0\n[Section1]\nEnabled=1\n[HomeSeerButtons]\nButtonCount=15\n" +
                                  buttons);
    shell::SectionHost host({dir.path().string(), {}, true});
    host.start();
    light::LightSection *section = host.mainWindow()->lightSection();
    host.mainWindow()->TimerStop(); // measure entries only
    // A real event loop, so socket reports are handled the moment they come.
    bool done = false;
    QEventLoop loop;
    QObject::connect(section, &light::LightSection::statusUpdated, [&] {
        done = true;
        loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto waitDone = [&] {
        if (!done) {
            deadline.start(10000);
            loop.exec();
            deadline.stop();
        }
        return done;
    };
    if (!waitDone()) {
        std::fprintf(stderr, "the first entry never showed its states\n");
        return 1;
    }
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        done = false;
        const auto t0 = std::chrono::steady_clock::now();
        host.navigate(shell::Section::Light, shell::Section::Light);
        if (!waitDone())
            return 1;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("light entry to 15 states shown: median %.2f ms, fastest %.2f ms, slowest %.2f ms over %d entries\n",
                ms[ms.size() / 2], ms.front(), ms.back(), runs);

    // The peer: the simulator answering the same 15 status commands, one
    // HTTP/1.0 connection each as the panel makes them, asked by curl in the
    // same run so the ratio holds on a busy machine too.
    std::string curl = std::string("curl -s --http1.0") + bench::kCurlTimes;
    for (int i = 1; i <= 15; ++i)
        curl += " -o /dev/null http://127.0.0.1:" + std::to_string(sim.port("house")) + "/stD"
            + std::to_string(i);
    std::vector<double> peer;
    for (int r = 0; r < std::min(runs, 5); ++r)
        if (const double t = bench::curlTransfersMs(curl); t >= 0)
            peer.push_back(t);
    if (peer.empty()) {
        std::printf("curl, the same 15 status commands: not measured (curl did not run)\n");
        return 0;
    }
    std::sort(peer.begin(), peer.end());
    const double peerMedian = peer[peer.size() / 2];
    std::printf(
        "curl, the same 15 status commands (its transfers, not its start): median %.2f ms over %zu runs; "
        "panel / curl = %.2f\n",
        peerMedian, peer.size(), ms[ms.size() / 2] / peerMedian);
    return 0;
}
