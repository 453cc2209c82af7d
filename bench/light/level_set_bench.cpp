// A level set against an on/off press, against keystrel-sim on loopback, in
// one run: from the level bar's release to the simulator logging its
// `setlevel` and to the new level shown on the light's status picture, and
// from a press of the light's on or off button to the simulator logging the
// command and to the state shown. Medians (and the slowest) of N of each.
// Both are looked for at every pass of the event loop (it spins meanwhile),
// so the figures are not rounded up to a timer's tick.
// Usage: keystrel-level-bench [RUNS] [--platform offscreen|xcb|wayland]
#include "common/platform_runs.h"
#include "forms/form.h"
#include "sections/light/level_panel.h"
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
#include <functional>
#include <string>
#include <vector>

using namespace keystrel;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Runs the event loop until done() holds, looking at every pass; false
// after ten seconds without.
bool waitFor(const std::function<bool()> &done)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer look, deadline;
    look.setInterval(0);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    look.start();
    deadline.start(10000);
    loop.exec();
    return done();
}

struct Figures
{
    std::vector<double> logged, shown;
    void print(const char *what, int runs)
    {
        std::sort(logged.begin(), logged.end());
        std::sort(shown.begin(), shown.end());
        std::printf("%s: logged by the simulator median %.2f ms (slowest %.2f), shown median %.2f ms (slowest %.2f) "
                    "over %d runs\n",
            what, logged[logged.size() / 2], logged.back(), shown[shown.size() / 2], shown.back(), runs);
    }
    double shownMedian() const { return shown[shown.size() / 2]; }
};

} // namespace

int main(int argc, char **argv)
{
    const std::string platform = bench::takePlatformArgument(argc, argv);
    if (platform.empty())
        return bench::runOnEachPlatform(argc, argv);
    qputenv("QT_QPA_PLATFORM", platform.c_str());
    QApplication app(argc, argv);
    shell::setUpApplication(app);
    const int runs = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 1000) : 30;

    test::TempDir dir;
    dir.write("house.json",
        R"({"house": {"port": 0, "devices": [{"code":"D1","state":"on","level":80},{"code":"D2","state":"off"}]}})");
    test::SimProcess sim({ dir.file("house.json"), "--log", dir.file("sim.log") });
    if (!sim.ready()) {
        std::fprintf(stderr, "keystrel-sim did not start\n");
        return 1;
    }
    const int port = sim.port("house");
    dir.write("Keystrel.ini", "[Options]\nHostName=127.0.0.1\nHostPort=" + std::to_string(port) +
            "\nFullScreen=0\n[Section1]\nEnabled=1\n[HomeSeerButtons]\nButtonCount=2\n"
            "Button1aCode=exD1on\nButton1bCode=exD1off\nButton1LabelLine1=Dimmed\n"
            "Button2aCode=exD2on\nButton2bCode=exD2off\nButton2LabelLine1=Plain\n");
    shell::SectionHost host({ dir.path().string(), {}, true });
    host.start();
    shell::MainWindow *main = host.mainWindow();
    light::LightSection *section = main->lightSection();
    main->TimerStop(); // only what is measured goes to the house
    forms::Control *level = main->control(QStringLiteral("light_level"), 1);
    if (!waitFor([&] { return section->features().level && level && level->caption() == QLatin1String("80%"); })) {
        std::fprintf(stderr, "the first entry never showed the level\n");
        return 1;
    }
    light::LevelPanel *panel = section->levelPanel();
    section->openLevel(1);
    if (!waitFor([&] { return panel->isOpen(); })) {
        std::fprintf(stderr, "the level panel did not open\n");
        return 1;
    }
    forms::Control *bar = main->control(QStringLiteral("light_barLevel"));
    forms::Control *state = main->control(QStringLiteral("light_status"), 2);
    auto logged = [&](const std::string &command) {
        const auto sent = test::loggedCommands(dir.file("sim.log"));
        return std::find(sent.begin(), sent.end(), command) != sent.end();
    };
    auto reset = [&] { test::roundTrip(port, test::shortRequest("sim:reset-log")); };

    Figures set, press;
    for (int r = 0; r < runs; ++r) {
        // Level: 30% and 60% in turn, each a change the picture shows.
        const int value = r % 2 ? 60 : 30;
        reset();
        emit bar->dragged(QPointF(bar->width() * value / 100.0, bar->height() / 2));
        auto t0 = Clock::now();
        emit bar->released();
        const std::string command = "keystrel:setlevel:D1o:" + std::to_string(value);
        if (!waitFor([&] { return logged(command); }))
            return 1;
        set.logged.push_back(msSince(t0));
        const QString text = QString::number(value) + u'%';
        if (!waitFor([&] { return level->caption() == text; }))
            return 1;
        set.shown.push_back(msSince(t0));

        // On/off of the plain light, in turn.
        const bool on = r % 2 == 0;
        reset();
        forms::Control *button = main->control(on ? QStringLiteral("light_a") : QStringLiteral("light_b"), 2);
        t0 = Clock::now();
        emit button->clicked();
        if (!waitFor([&] { return logged(on ? "exD2on" : "exD2off"); }))
            return 1;
        press.logged.push_back(msSince(t0));
        if (!waitFor([&] { return state->caption() == (on ? QLatin1String("on") : QLatin1String("off")); }))
            return 1;
        press.shown.push_back(msSince(t0));
    }
    set.print("level bar release to setlevel", runs);
    press.print("on/off press", runs);
    std::printf("level set / on-off press (shown) = %.2f\n", set.shownMedian() / press.shownMedian());
    return 0;
}
