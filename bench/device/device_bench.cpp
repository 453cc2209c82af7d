// The panel as a device of the house, measured against a mosquitto of its
// own on loopback: the time from a command's publication to the screen's
// change (in process, the real shell offscreen), and the idle panel's CPU
// time and memory with MQTT on beside the same panel with it off. Run:
//   build/bin/keystrel-device-bench build/program [--runs N] [--idle-seconds S]
#include "common/settings_store.h"
#include "device/panel_device.h"
#include "kiosk/screen_care.h"
#include "shell/section_host.h"
#include "shell/shell_panel.h"
#include "support/child_program.h"
#include "support/temp_dir.h"
#include "tools/house-server/mqtt_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace keystrel;

namespace {

// Settings for the in-process shell and for both idle panels alike; the flag alone adds the [MQTT]
// section, so the two idle panels differ in nothing else.
std::string ini(int brokerPort, bool mqtt)
{
    std::string text = "[Options]\nFullScreen=0\nStartSection=1\n[Section1]\nEnabled=1\n[Section3]\nEnabled=1\n";
    if (mqtt)
        text += "[MQTT]\nHost=127.0.0.1\nPort=" + std::to_string(brokerPort) + "\nTopic=bench/panel\n";
    return text;
}

// CPU seconds (user + system) and resident KiB of a process.
std::pair<double, long> usage(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program's name stands in parentheses and may itself hold spaces or a ')', so fields are
    // counted from after the last one. Skipping ") " makes the first field read number 3.
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // Fields 14 and 15 are user and system time in clock ticks: 150 and 50 at 100 ticks a second
    // make 2 s.
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // Stays -1 when the status has no VmRSS line.
    long rss = -1;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            rss = std::atol(line.c_str() + 6);
    return {ticks / static_cast<double>(sysconf(_SC_CLK_TCK)), rss};
}

// Runs the panel as a child process, so the benchmark's own CPU time and memory stay out of the
// figures. CPU is the difference of two readings, memory the second reading alone.
std::pair<double, long> idlePanel(const std::string &program, const test::TempDir &dir, bool mqtt, int port,
                                  int seconds)
{
    const std::string folder = dir.file(mqtt ? "on" : "off");
    dir.write(std::string(mqtt ? "on" : "off") + "/Keystrel.ini", ini(port, mqtt));
    test::ChildProcess panel({program + "/keystrel", "--program-dir", folder}, folder + ".stderr",
                             {{"QT_QPA_PLATFORM", "offscreen"}});
    QTest::qWait(3000); // past the start-up
    const auto [cpu0, rss0] = usage(panel.pid());
    QTest::qWait(seconds * 1000);
    const auto [cpu1, rss1] = usage(panel.pid());
    panel.stop();
    (void)rss0;
    return {cpu1 - cpu0, rss1};
}

} // namespace

int main(int argc, char **argv)
{
    // Set before the QApplication is made, since Qt picks its platform there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <program folder> [--runs N] [--idle-seconds S]\n", argv[0]);
        return 2;
    }
    const std::string program = argv[1];
    int runs = 200, idleSeconds = 20;
    // Options are read in pairs: an unknown pair is skipped, and a last name without a value is
    // ignored.
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--idle-seconds")
            idleSeconds = std::atoi(argv[i + 1]);
    }
    test::TempDir dir;
    test::Broker broker(dir);
    if (!broker.start()) {
        std::fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }

    {
        // The block ends the in-process panel and its MQTT client before the idle panels run
        // against the same broker.
        dir.write("Keystrel.ini", ini(broker.port(), true));
        shell::SectionHost host({dir.path().string(), {}, true});
        kiosk::ScreenCare screen(std::chrono::milliseconds(0));
        host.start();
        shell::ShellPanel panel(host, screen);
        device::PanelDevice dev(device::readDeviceConfig(dir.file("Keystrel.ini"), "bench"), panel, "bench",
                                [](const std::string &) {});
        dev.start();
        test::MqttClient hub(broker.port(), {"bench/panel/availability"});
        hub.waitReady();
        // Commands wait for the panel's availability message; after 10 s without one the run goes
        // on with a warning.
        if (!QTest::qWaitFor([&] { return !hub.received("bench/panel/availability").empty(); }, 10000))
            std::fprintf(stderr, "the panel did not come online\n");
        std::vector<double> ms;
        QElapsedTimer clock;
        bool changed = false;
        // The time is taken in the signal itself, so how often qWaitFor looks at the flag does not
        // add to it.
        QObject::connect(&screen, &kiosk::ScreenCare::blankedChanged, [&] {
            ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            changed = true;
        });
        for (int i = 0; i < runs; ++i) {
            // The flag is cleared and the clock started before publishing, as the answer arrives
            // while qWaitFor runs the event loop.
            changed = false;
            clock.start();
            // Even runs send OFF and odd ones ON, so each command asks for the opposite of the one
            // before.
            hub.publish("bench/panel/set", i % 2 ? R"({"screen":"ON"})" : R"({"screen":"OFF"})", false);
            // A command without effect in 10 s ends the series; the times gathered so far are
            // still reported.
            if (!QTest::qWaitFor([&] { return changed; }, 10000))
                break;
        }
        std::sort(ms.begin(), ms.end());
        // With 200 sorted times the median is index 100, p95 index 190 and the maximum index 199.
        if (!ms.empty())
            std::printf("command to screen changed: %zu runs, median %.2f ms, p95 %.2f ms, max %.2f ms\n", ms.size(),
                        ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());
    }

    // One panel after the other, so they do not compete for the CPU.
    const auto [cpuOff, rssOff] = idlePanel(program, dir, false, broker.port(), idleSeconds);
    const auto [cpuOn, rssOn] = idlePanel(program, dir, true, broker.port(), idleSeconds);
    std::printf("idle panel for %d s: MQTT off %.3f s CPU, %ld KiB resident; MQTT on %.3f s CPU, %ld KiB resident\n",
                idleSeconds, cpuOff, rssOff, cpuOn, rssOn);
    // An idle panel may use less than one clock tick and read as 0, so the division is guarded and
    // prints 0.
    std::printf("ratio on/off: CPU %.2f, memory %.3f\n", cpuOff > 0 ? cpuOn / cpuOff : 0.0,
                rssOff > 0 ? static_cast<double>(rssOn) / static_cast<double>(rssOff) : 0.0);
    broker.stop();
    return 0;
}
