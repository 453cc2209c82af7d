// keystrel-house-server against a real mosquitto with 200 devices configured
// (one of them a stand-in bridge light that answers its sets): sequential
// state requests and presses (press → the device's state message → "on"
// answered), the same requests against keystrel-sim, their ratios, and the
// server's CPU while it sits idle with every device subscribed and while the
// broker is down.
// Usage: keystrel-house-server-bench [STATES] [PRESSES] [IDLE_SECONDS]   (default 1000 100 10)
#include "support/reply_page.h"
#include "tools/house-server/mqtt_fixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace keystrel::test;

namespace {

using Seconds = std::chrono::duration<double>;
constexpr int kDevices = 200;

std::string ask(int port, const std::string &command)
{
    return answerOf(roundTrip(port, panelRequest(port, command)));
}

double timeStates(int port, int count)
{
    const auto start = SteadyClock::now();
    for (int i = 0; i < count; ++i) {
        const std::string answer = ask(port, "stA1o");
        if (answer != "on" && answer != "off") {
            std::fprintf(stderr, "state request %d answered %s\n", i, answer.c_str());
            return -1;
        }
    }
    return Seconds(SteadyClock::now() - start).count();
}

// Each press is done once the server answers the state it asked for.
double timePresses(int port, int count)
{
    const auto start = SteadyClock::now();
    for (int i = 0; i < count; ++i) {
        const bool on = i % 2 == 0;
        if (ask(port, on ? "exA1on" : "exA1off") != "ok") {
            std::fprintf(stderr, "press %d not taken\n", i);
            return -1;
        }
        const auto deadline = SteadyClock::now() + milliseconds(5000);
        while (ask(port, "stA1o") != (on ? "on" : "off")) {
            if (remainingMs(deadline) == 0) {
                std::fprintf(stderr, "press %d never showed\n", i);
                return -1;
            }
        }
    }
    return Seconds(SteadyClock::now() - start).count();
}

// CPU seconds (user and system) the process has used.
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = all.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(all.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::stoull(f);
        if (i == 15)
            stime = std::stoull(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char **argv)
{
    setenv("KEYSTREL_BIN_DIR", KEYSTREL_BIN_DIR, 0);
    const int states = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int presses = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const int idleSeconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;

    TempDir dir;
    Broker broker(dir);
    if (!broker.start()) {
        std::fprintf(
            stderr, "mosquitto did not start:\n%s\n", readFile(dir.file("mosquitto.stderr")).c_str());
        return 1;
    }
    StandIn light(broker.port(), StandIn::Kind::ZigbeeLight, "zigbee2mqtt/d1");
    if (!light.waitReady() || !light.setState(true))
        return 1;

    std::string config = "[Broker]\nPort=" + std::to_string(broker.port()) + "\n";
    std::string simDevices;
    for (int i = 1; i <= kDevices; ++i) {
        const std::string n = std::to_string(i);
        const std::string code = i == 1 ? "A1" : "D" + n;
        config += "[Device" + n + "]\nCode=" + code + "\nKind=" + (i % 2 ? "zigbee2mqtt" : "tasmota")
            + "\nTopic=" + (i % 2 ? "zigbee2mqtt/d" : "plug") + n + "\n";
        simDevices += std::string(i > 1 ? "," : "") + R"({"code":")" + code + R"(","state":"on"})";
    }
    HouseServer server(dir, dir.write("house.ini", config));
    if (server.port() == 0) {
        std::fprintf(stderr, "the house server did not start:\n%s\n", server.log().c_str());
        return 1;
    }
    const auto deadline = SteadyClock::now() + milliseconds(10000);
    while (ask(server.port(), "stA1o") != "on") {
        if (remainingMs(deadline) == 0) {
            std::fprintf(stderr, "no state from the broker:\n%s\n", server.log().c_str());
            return 1;
        }
    }
    dir.write("sim.json", R"({"house": {"port": 0, "devices": [)" + simDevices + "]}}");
    SimProcess sim({ dir.file("sim.json"), "--exit-on-stdin-close" });
    if (!sim.ready())
        return 1;

    const double serverStates = timeStates(server.port(), states);
    const double simStates = timeStates(sim.port("house"), states);
    const double serverPresses = timePresses(server.port(), presses);
    const double simPresses = timePresses(sim.port("house"), presses);
    if (serverStates < 0 || simStates < 0 || serverPresses < 0 || simPresses < 0)
        return 1;
    std::printf("%d state requests: house server %.3f s (%.3f ms each), keystrel-sim %.3f s; ratio %.2f\n",
        states, serverStates, serverStates * 1000 / states, simStates, serverStates / simStates);
    std::printf("%d presses to the state answered: house server %.3f s (%.3f ms each), keystrel-sim %.3f s; "
                "ratio %.2f\n",
        presses, serverPresses, serverPresses * 1000 / presses, simPresses, serverPresses / simPresses);

    // CPU over a stretch of time, the server left alone.
    const pid_t pid = server.process().pid();
    auto idleCpu = [&](const char *what) {
        const double before = cpuSeconds(pid);
        const auto start = SteadyClock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds)); // the measured idle time itself
        const double cpu = cpuSeconds(pid) - before;
        const double wall = Seconds(SteadyClock::now() - start).count();
        std::printf("%s: %.3f CPU s in %.1f s (%.3f %%)\n", what, cpu, wall, 100.0 * cpu / wall);
    };
    idleCpu("idle with 200 devices subscribed");
    // The broker away: the server tries again after growing pauses, never in a loop.
    if (!broker.stop())
        return 1;
    idleCpu("broker down, the server trying again");
    return server.process().stop() == 0 ? 0 : 1;
}
