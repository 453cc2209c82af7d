// A level set against an on/off press of the same light through the real
// chain, in one run: the panel's light section on keystrel-house-server, the
// server on a mosquitto of its own, and on the broker a stand-in Zigbee
// bridge light that answers each `<topic>/set` with its new state (state
// ON/OFF, brightness 0-254), the bridge's retained device list offering its
// brightness. From the level bar's release to the `/set` seen by the light,
// to the bar showing the light's new level from a read of the house (it
// shows the finger's level before) and to the light's entry showing it;
// from a press of off or on to the `/set` seen and to the state shown.
// Medians (and the slowest) of N of each, and how often a change did not
// show within a bound; the light is switched off, on, and set to 30% or 60%
// in turn in each run, and the server holds the device's answer to each
// before the next starts.
// Usage: keystrel-level-mqtt-bench [RUNS] [--platform offscreen|xcb|wayland]
//        (default 50; KEYSTREL_BIN_DIR chooses the server measured)
#include "level_bench.h"
#include "tools/house-server/mqtt_fixture.h"

using namespace keystrel;
using namespace keystrel::bench::level;

namespace {

constexpr const char *kTopic = "zigbee2mqtt/hall";
const char *const kBridgeDevices = R"([{"friendly_name":"hall","ieee_address":"0x01","definition":{"exposes":[
 {"type":"light","features":[{"name":"state"},{"name":"brightness","value_min":0,"value_max":254}]}]}}])";
// How long a change may take to show before the run counts it as not shown:
// a second past the level panel's own poll of two seconds, the next read
// that would bring it.
constexpr int kShownMs = 3000;

// When each /set reached the light, stamped on the light's network thread.
class SetArrivals
{
public:
    void seen(const std::string &payload)
    {
        const auto at = Clock::now();
        std::lock_guard lock(m_mutex);
        m_seen.push_back({at, payload});
    }
    std::size_t count()
    {
        std::lock_guard lock(m_mutex);
        return m_seen.size();
    }
    std::pair<Clock::time_point, std::string> at(std::size_t i)
    {
        std::lock_guard lock(m_mutex);
        return m_seen[i];
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<Clock::time_point, std::string>> m_seen;
};

// From an action to something the panel shows, and the runs in which it
// did not show within kShownMs.
struct ShownFigure
{
    Samples ms;
    int missed = 0;
    std::string text() const
    {
        return ms.text() + (missed > 0
                                ? ", " + std::to_string(missed) + " not within " + std::to_string(kShownMs) + " ms"
                                : std::string());
    }
};

// One thing looked for after an action, and the figure it goes to.
struct Watch
{
    ShownFigure &figure;
    std::function<bool()> holds;
};

// The light's brightness for a percentage, as the server turns one into
// the other for a range of 0-254.
int brightnessOf(int percent)
{
    return static_cast<int>(std::lround(percent * 254.0 / 100.0));
}

int measure(int runs)
{
    test::TempDir dir;
    test::Broker broker(dir);
    if (!broker.start()) {
        std::fprintf(stderr, "mosquitto did not start:\n%s\n", test::readFile(dir.file("mosquitto.stderr")).c_str());
        return 1;
    }
    SetArrivals arrivals;
    test::StandIn light(broker.port(), test::StandIn::Kind::ZigbeeLight, kTopic,
                        [&](const std::string &payload) { arrivals.seen(payload); });
    test::MqttClient bridge(broker.port());
    if (!light.waitReady() || !bridge.waitReady() || !light.setState(true, brightnessOf(80)) ||
        !bridge.publish("zigbee2mqtt/bridge/devices", kBridgeDevices) ||
        !bridge.publish("zigbee2mqtt/bridge/groups", "[]")) {
        std::fprintf(stderr, "the bridge light did not come up on the broker\n");
        return 1;
    }
    test::HouseServer server(
        dir, dir.write("house.ini",
                       "[Broker]\nPort=" + std::to_string(broker.port()) +
                           "\nClientId=keystrel-level-bench\n[Device1]\nCode=A1\nName=Hall\nKind=zigbee2mqtt\nTopic=" +
                           kTopic + "\n"));
    // The panel asks once whether the light dims: the server knows it first.
    if (server.port() == 0 || server.askUntil("keystrel:caps:A1o", "level") != "level" ||
        server.askUntil("keystrel:level:A1o", "80") != "80") {
        std::fprintf(stderr, "the house server did not take the light:\n%s\n", server.log().c_str());
        return 1;
    }
    LevelPanelRun panel(dir, server.port(),
                        "ButtonCount=1\nButton1aCode=exA1on\nButton1bCode=exA1off\n"
                        "Button1LabelLine1=Hall\n");
    if (!panel.openLevel(1, QStringLiteral("80%")))
        return 1;

    // One step: act() at its time, the light's /set as expected, then each
    // watch holding (each stamped as it comes); afterwards the server holds
    // the light's answer (state and level), so no step meets the last one's.
    auto step = [&](Samples &seen, const std::function<Clock::time_point()> &act, const std::string &expectedSet,
                    const std::vector<Watch> &watches, const char *state, const std::string &level) {
        const std::size_t before = arrivals.count();
        const auto t0 = act();
        if (!waitFor([&] { return arrivals.count() > before; })) {
            std::fprintf(stderr, "no /set reached the light (expected %s)\n", expectedSet.c_str());
            return false;
        }
        const auto [at, payload] = arrivals.at(before);
        if (payload != expectedSet) {
            std::fprintf(stderr, "the light got %s, not %s\n", payload.c_str(), expectedSet.c_str());
            return false;
        }
        seen.add(msBetween(t0, at));
        std::vector<bool> done(watches.size());
        waitFor(
            [&] {
                for (std::size_t w = 0; w < watches.size(); ++w) {
                    if (!done[w] && watches[w].holds()) {
                        done[w] = true;
                        watches[w].figure.ms.add(msSince(t0));
                    }
                }
                return std::find(done.begin(), done.end(), false) == done.end();
            },
            kShownMs);
        for (std::size_t w = 0; w < watches.size(); ++w)
            watches[w].figure.missed += !done[w];
        if (server.askUntil("stA1o", state) != state || server.askUntil("keystrel:level:A1o", level) != level) {
            std::fprintf(stderr, "the server never held the light's answer\n%s\n", server.log().c_str());
            return false;
        }
        return true;
    };

    Samples setSeen, pressSeen;
    ShownFigure barShown, entryShown, stateShown;
    int lastLevel = 80, barBack = 0;
    for (int r = 0; r < runs; ++r) {
        for (const bool on : {false, true}) {
            const QLatin1String caption = on ? QLatin1String("on") : QLatin1String("off");
            if (!step(
                    pressSeen, [&] { return panel.press(1, on); }, on ? R"({"state":"ON"})" : R"({"state":"OFF"})",
                    {{stateShown, [&] { return panel.stateShown(1) == caption; }}}, on ? "on" : "off",
                    on ? std::to_string(lastLevel) : "0"))
                return 1;
        }
        // 30% and 60% in turn, each a change the picture shows. The bar
        // shows the finger's level at once: it counts once a read of the
        // house after the release shows the new one.
        const int value = r % 2 ? 60 : 30;
        const QString text = QString::number(value) + u'%';
        const std::size_t reads = panel.barReads();
        auto barShows = [&] {
            for (std::size_t i = reads; i < panel.barReads(); ++i) {
                if (panel.barRead(i) == text)
                    return true;
            }
            return false;
        };
        if (!step(
                setSeen, [&] { return panel.release(value); },
                R"({"state":"ON","brightness":)" + std::to_string(brightnessOf(value)) + "}",
                {{barShown, barShows}, {entryShown, [&] { return panel.levelShown(1) == text; }}}, "on",
                std::to_string(value)))
            return 1;
        // The bar back at the old level for a while: the house read before
        // the light's answer reached it.
        barBack += panel.barReads() > reads && panel.barRead(reads) != text;
        lastLevel = value;
    }
    std::printf("level bar release over %d runs: /set seen on the broker %s; the bar showing the light's new level "
                "%s (its first read after the release showed the old one in %d); its entry showing it %s\n",
                runs, setSeen.text().c_str(), barShown.text().c_str(), barBack, entryShown.text().c_str());
    std::printf("on/off press over %zu presses: /set seen on the broker %s; the state shown %s\n", pressSeen.count(),
                pressSeen.text().c_str(), stateShown.text().c_str());
    if (entryShown.ms.count() > 0 && stateShown.ms.count() > 0)
        std::printf("level set / on-off press (entry shown) = %.2f\n", entryShown.ms.median() / stateShown.ms.median());
    return server.process().stop() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    setenv("KEYSTREL_BIN_DIR", KEYSTREL_BIN_DIR, 0);
    return mainOnPlatforms(argc, argv, 50, measure);
}
