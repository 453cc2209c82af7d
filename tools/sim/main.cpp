// keystrel-sim: the simulated house. Plays the automation server and any
// number of music servers from a scenario file, for the demo and the
// end-to-end tests.
#include "house.h"
#include "music_player.h"
#include "request_log.h"
#include "scenario_loader.h"
#include "sim_server.h"
#include "kiosk/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace keystrel::sim;

namespace {

// Starts a set of simulated servers from one scenario file and runs them in a single Qt event
// loop. The command line is read first, then the scenario, address and log are checked, and only
// then are the servers built and set listening. The servers share one log and one start time, and
// a parallel list holds the port asked for each. Once they all listen, their names and ports are
// printed, followed by "ready", which a calling program can wait for.
void usage()
{
    std::fprintf(stderr,
                 "usage: keystrel-sim SCENARIO.json [--log FILE] [--listen ADDR] [--exit-on-stdin-close]\n"
                 "                    [--no-extensions]\n"
                 "  --no-extensions  the music servers and the house answer only the classic\n"
                 "                   commands (no features, seek, covers or light levels),\n"
                 "                   whatever the scenario says\n");
}

} // namespace

// Exit code 2 means unusable arguments, scenario, address, log or port number; 1 means the signal
// setup or a listen call failed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    std::string scenarioPath;
    std::string logPath;
    QString listenAddress = QStringLiteral("127.0.0.1");
    bool exitOnStdinClose = false;
    bool extensions = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last without its value fails this test and ends in the usage branch,
        // since it starts with "--".
        if ((arg == "--log" || arg == "--listen") && i + 1 < argc) {
            if (arg == "--log")
                logPath = argv[++i];
            else
                listenAddress = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--exit-on-stdin-close") {
            exitOnStdinClose = true;
        } else if (arg == "--no-extensions") {
            extensions = false;
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (scenarioPath.empty() && arg.rfind("--", 0) != 0) {
            // Only the first such argument is the scenario; a second one prints the usage and
            // exits with 2.
            scenarioPath = arg;
        } else {
            usage();
            return 2;
        }
    }
    if (scenarioPath.empty()) {
        usage();
        return 2;
    }

    std::string error;
    auto scenario = loadScenario(scenarioPath, error);
    if (!scenario) {
        std::fprintf(stderr, "keystrel-sim: %s\n", error.c_str());
        return 2;
    }
    // QHostAddress parses numeric addresses and looks up no names, so a host name gives a null
    // address here.
    const QHostAddress address(listenAddress);
    if (address.isNull()) {
        std::fprintf(stderr, "keystrel-sim: not an address: %s\n", qPrintable(listenAddress));
        return 2;
    }

    // Declared before the servers, so it is destroyed after them and their pointer to it stays
    // valid for their lifetime.
    RequestLog log;
    if (!logPath.empty() && !log.open(logPath)) {
        std::fprintf(stderr, "keystrel-sim: cannot open log %s: %s\n", logPath.c_str(), std::strerror(errno));
        return 2;
    }
    RequestLog *logTarget = logPath.empty() ? nullptr : &log;

    if (std::string signalError; !keystrel::kiosk::quitOnSignals(app, signalError)) {
        std::fprintf(stderr, "keystrel-sim: %s\n", signalError.c_str());
        return 1;
    }

    std::vector<std::unique_ptr<SimServer>> servers;
    const auto now = Clock::now();
    if (scenario->house) {
        // The switch can only turn extensions off; a scenario that disables them keeps them
        // disabled.
        scenario->house->extensions = scenario->house->extensions && extensions;
        servers.push_back(std::make_unique<SimServer>(scenario->house->name,
                                                      std::make_unique<House>(*scenario->house),
                                                      scenario->house->faults, logTarget));
    }
    // Must be filled in the same order as servers, house first and then music, because the listen
    // loop pairs the two by index.
    std::vector<int> ports;
    if (scenario->house)
        ports.push_back(scenario->house->port);
    for (auto &m : scenario->music) {
        m.extensions = m.extensions && extensions;
        ports.push_back(m.port);
        // Name and faults are copied before m is moved into the player, as they are still needed
        // for the server.
        auto faults = m.faults;
        auto name = m.name;
        servers.push_back(std::make_unique<SimServer>(name, std::make_unique<MusicPlayer>(std::move(m), now),
                                                      faults, logTarget));
    }
    // The range test comes before the cast to quint16, which would turn 65536 into 0.
    for (std::size_t i = 0; i < servers.size(); ++i) {
        // The scenario reader refuses such ports already; a port is never cut to 16 bits.
        if (ports[i] < 0 || ports[i] > limits::kMaxPort) {
            std::fprintf(stderr, "keystrel-sim: %s: port %d is outside 0 to %d\n", servers[i]->name().c_str(),
                         ports[i], limits::kMaxPort);
            return 2;
        }
        QString listenError;
        if (!servers[i]->listen(address, static_cast<quint16>(ports[i]), listenError)) {
            if (listenError.isEmpty())
                listenError = QStringLiteral("the system gave no reason");
            std::fprintf(stderr, "keystrel-sim: %s cannot listen on %s port %d: %s\n", servers[i]->name().c_str(),
                         qPrintable(address.toString()), ports[i], qPrintable(listenError));
            return 1;
        }
    }

    std::unique_ptr<QSocketNotifier> stdinNotifier;
    if (exitOnStdinClose) {
        stdinNotifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(stdinNotifier.get(), &QSocketNotifier::activated, &app, [&stdinNotifier] {
            char buf[256];
            // Input is read and dropped, since unread bytes would keep the notifier firing. Zero
            // is end of file and a negative result an error; both end the program.
            if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) {
                // A closed stdin stays readable, so the notifier would fire again until the loop
                // ends.
                stdinNotifier->setEnabled(false);
                QCoreApplication::exit(0);
            }
        });
    }

    // Prints the port the server reports, not the one asked for.
    for (const auto &s : servers)
        std::printf("%s %u\n", s->name().c_str(), static_cast<unsigned>(s->port()));
    std::printf("ready\n");
    // Stdout to a pipe is buffered in blocks, so without the flush a waiting program would not see
    // "ready".
    std::fflush(stdout);

    return app.exec();
}
