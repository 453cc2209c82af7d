// keystrel-house-server against a real mosquitto with 200 devices configured
// (one of them a stand-in bridge light that answers its sets): sequential
// state requests and presses (press → the device's state message → "on"
// answered), the same requests against keystrel-sim, their ratios, and the
// server's CPU while it sits idle with every device subscribed and while the
// broker is down. Then, each against a server of its own, a flood (FLOOD
// messages of 60 KB at 10 000 a second over 100 devices' topics) with another
// device's state asked all the while (the answers' times, the server's
// memory before, at its peak and after), and one message of BIG_MB
// megabytes (the server's peak memory). No peer speaks MQTT to the panel, so
// these have no ratio; KEYSTREL_BIN_DIR chooses the server measured.
// Usage: keystrel-house-server-bench [STATES] [PRESSES] [IDLE_SECONDS] [FLOOD] [BIG_MB]
//        (default 1000 100 10 20000 256)
#include "support/reply_page.h"
#include "tools/house-server/mqtt_fixture.h"

#include <algorithm>
#include <atomic>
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

// A line of /proc/PID/status in MB ("VmRSS", "VmHWM").
double statusMb(pid_t pid, const std::string &field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024;
    }
    return -1;
}

// Each server of the run with an identity of its own, or the broker would
// keep one of them off.
std::string houseConfig(int brokerPort)
{
    static int servers = 0;
    std::string config = "[Broker]\nPort=" + std::to_string(brokerPort) + "\nClientId=keystrel-house-bench-"
        + std::to_string(++servers) + "\n";
    for (int i = 1; i <= kDevices; ++i) {
        const std::string n = std::to_string(i);
        const std::string code = i == 1 ? "A1" : "D" + n;
        config += "[Device" + n + "]\nCode=" + code + "\nKind=" + (i % 2 ? "zigbee2mqtt" : "tasmota")
            + "\nTopic=" + (i % 2 ? "zigbee2mqtt/d" : "plug") + n + "\n";
    }
    return config;
}

bool waitForState(int port, const std::string &command, const std::string &state, milliseconds timeout)
{
    const auto deadline = SteadyClock::now() + timeout;
    while (ask(port, command) != state) {
        if (remainingMs(deadline) == 0)
            return false;
    }
    return true;
}

// A fresh server with every device subscribed and A1 known to be on.
std::unique_ptr<HouseServer> startServer(const TempDir &dir, int brokerPort)
{
    static int n = 0;
    auto server = std::make_unique<HouseServer>(
        dir, dir.write("house" + std::to_string(++n) + ".ini", houseConfig(brokerPort)));
    if (server->port() == 0 || !waitForState(server->port(), "stA1o", "on", milliseconds(10000))) {
        std::fprintf(stderr, "the house server did not start:\n%s\n", server->log().c_str());
        return nullptr;
    }
    return server;
}

// The flood: QoS 0 (as a sensor sends it), paced at 10 000 a second over the
// zigbee devices 3 to 201 (odd numbers), every message "ON"; then "OFF" on
// device 3, whose answer tells that the server has read everything before.
bool flood(const TempDir &dir, int brokerPort, int messages)
{
    auto server = startServer(dir, brokerPort);
    if (!server)
        return false;
    const pid_t pid = server->pid();
    const int port = server->port();
    const double rssBefore = statusMb(pid, "VmRSS");
    MqttClient flooder(brokerPort);
    if (!flooder.waitReady())
        return false;
    std::atomic_bool flooding { true };
    std::vector<double> times; // ms of each state request of A1 while the flood lasts
    int wrong = 0;
    std::thread asker([&] {
        while (flooding) {
            const auto start = SteadyClock::now();
            const std::string answer = ask(port, "stA1o");
            times.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
            wrong += answer != "on";
        }
    });
    const std::string payload = R"({"state":"ON","pad":")" + std::string(60 * 1024, 'x') + "\"}";
    const auto start = SteadyClock::now();
    for (int i = 0; i < messages; ++i) {
        flooder.publishNow("zigbee2mqtt/d" + std::to_string(3 + 2 * (i % 100)), payload, false, 0);
        if (i % 100 == 99)
            std::this_thread::sleep_until(start + std::chrono::microseconds(100) * (i + 1)); // the pace itself
    }
    const double sent = Seconds(SteadyClock::now() - start).count();
    // Retained, so that it is known even after the broker dropped a server
    // that fell behind.
    flooder.publishNow("zigbee2mqtt/d3", R"({"state":"OFF"})", true, 1);
    const bool drained = waitForState(port, "stD3o", "off", milliseconds(120000));
    const double drainedAt = Seconds(SteadyClock::now() - start).count();
    flooding = false;
    asker.join();
    const double rssDrained = statusMb(pid, "VmRSS");
    std::this_thread::sleep_for(std::chrono::seconds(2)); // memory held afterwards, once settled
    std::sort(times.begin(), times.end());
    auto at = [&](double q) { return times.empty() ? -1 : times[static_cast<std::size_t>(q * (times.size() - 1))]; };
    std::printf("flood of %d messages of 60 KB over 100 topics, sent in %.2f s, %s after %.2f s\n", messages, sent,
        drained ? "all read" : "the last not read", drainedAt);
    std::printf("  another device's state asked %zu times meanwhile: median %.2f ms, 99th %.2f ms, longest %.2f ms, "
                "%d wrong answers\n",
        times.size(), at(0.5), at(0.99), at(1.0), wrong);
    std::printf("  server memory: %.1f MB before, %.1f MB at its peak, %.1f MB when all was read, %.1f MB 2 s later\n",
        rssBefore, statusMb(pid, "VmHWM"), rssDrained, statusMb(pid, "VmRSS"));
    if (!drained)
        std::fprintf(stderr, "%s\n", server->log().c_str());
    return server->process().stop() == 0;
}

// One message as large as the broker takes by default (its limit is MQTT's)
// on a device's topic.
bool bigMessage(const TempDir &dir, int brokerPort, int megabytes)
{
    auto server = startServer(dir, brokerPort);
    if (!server)
        return false;
    const pid_t pid = server->pid();
    const double peakBefore = statusMb(pid, "VmHWM");
    MqttClient sender(brokerPort);
    if (!sender.waitReady())
        return false;
    // 1 KB less: 256 MB is just past the largest packet MQTT can frame.
    if (!sender.publish("zigbee2mqtt/d5", std::string((static_cast<std::size_t>(megabytes) << 20) - 1024, 'x'),
            false, milliseconds(120000))
        || !sender.publish("zigbee2mqtt/d3", R"({"state":"OFF"})", false)
        || !waitForState(server->port(), "stD3o", "off", milliseconds(120000))) {
        std::fprintf(stderr, "the %d MB message did not go through\n", megabytes);
        return false;
    }
    std::printf("one message of %d MB: server peak memory %.1f MB before, %.1f MB after\n", megabytes, peakBefore,
        statusMb(pid, "VmHWM"));
    return server->process().stop() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    setenv("KEYSTREL_BIN_DIR", KEYSTREL_BIN_DIR, 0);
    const int states = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int presses = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const int idleSeconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
    const int floodMessages = argc > 4 ? std::max(1, std::atoi(argv[4])) : 20000;
    const int bigMb = argc > 5 ? std::max(1, std::atoi(argv[5])) : 256;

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

    std::string simDevices;
    for (int i = 1; i <= kDevices; ++i) {
        const std::string code = i == 1 ? "A1" : "D" + std::to_string(i);
        simDevices += std::string(i > 1 ? "," : "") + R"({"code":")" + code + R"(","state":"on"})";
    }
    HouseServer server(dir, dir.write("house.ini", houseConfig(broker.port())));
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
    if (!light.setState(true) || !flood(dir, broker.port(), floodMessages) || !bigMessage(dir, broker.port(), bigMb))
        return 1;
    // The broker away: the server tries again after growing pauses, never in a loop.
    if (!broker.stop())
        return 1;
    idleCpu("broker down, the server trying again");
    return server.process().stop() == 0 ? 0 : 1;
}
