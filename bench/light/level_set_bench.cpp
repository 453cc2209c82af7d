// A level set against an on/off press, against keystrel-sim on loopback, in
// one run: from the level bar's release to the simulator logging its
// `setlevel` and to the new level shown on the light's status picture, and
// from a press of the light's on or off button to the simulator logging the
// command and to the state shown. Medians (and the slowest) of N of each.
// Both are looked for at every pass of the event loop (it spins meanwhile),
// so the figures are not rounded up to a timer's tick. The same through
// keystrel-house-server and a broker is keystrel-level-mqtt-bench.
// Usage: keystrel-level-bench [RUNS] [--platform offscreen|xcb|wayland]
#include "level_bench.h"
#include "support/sim_client.h"

using namespace keystrel;
using namespace keystrel::bench::level;

namespace {

struct Figures
{
    Samples logged, shown;
    void print(const char *what) const
    {
        std::printf("%s: logged by the simulator %s, shown %s over %zu runs\n", what, logged.text().c_str(),
                    shown.text().c_str(), shown.count());
    }
};

int measure(int runs)
{
    test::TempDir dir;
    dir.write("house.json",
        R"({"house": {"port": 0, "devices": [{"code":"D1","state":"on","level":80},{"code":"D2","state":"off"}]}})");
    test::SimProcess sim({ dir.file("house.json"), "--log", dir.file("sim.log") });
    if (!sim.ready()) {
        std::fprintf(stderr, "keystrel-sim did not start\n");
        return 1;
    }
    const int port = sim.port("house");
    LevelPanelRun panel(dir, port,
                        "ButtonCount=2\nButton1aCode=exD1on\nButton1bCode=exD1off\nButton1LabelLine1=Dimmed\n"
                        "Button2aCode=exD2on\nButton2bCode=exD2off\nButton2LabelLine1=Plain\n");
    if (!panel.openLevel(1, QStringLiteral("80%")))
        return 1;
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
        auto t0 = panel.release(value);
        const std::string command = "keystrel:setlevel:D1o:" + std::to_string(value);
        if (!waitFor([&] { return logged(command); }))
            return 1;
        set.logged.add(msSince(t0));
        const QString text = QString::number(value) + u'%';
        if (!waitFor([&] { return panel.levelShown(1) == text; }))
            return 1;
        set.shown.add(msSince(t0));

        // On/off of the plain light, in turn.
        const bool on = r % 2 == 0;
        reset();
        t0 = panel.press(2, on);
        if (!waitFor([&] { return logged(on ? "exD2on" : "exD2off"); }))
            return 1;
        press.logged.add(msSince(t0));
        if (!waitFor([&] { return panel.stateShown(2) == (on ? QLatin1String("on") : QLatin1String("off")); }))
            return 1;
        press.shown.add(msSince(t0));
    }
    set.print("level bar release to setlevel");
    press.print("on/off press");
    std::printf("level set / on-off press (shown) = %.2f\n", set.shown.median() / press.shown.median());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return mainOnPlatforms(argc, argv, 30, measure);
}
