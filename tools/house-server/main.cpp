// keystrel-house-server: answers the panel's light commands over HTTP/1.0
// and carries them out over MQTT. Runs in the foreground, logs on stderr,
// ends on SIGTERM or SIGINT.
#include "command_front.h"
#include "house_config.h"
#include "house_state.h"
#include "mqtt_link.h"
#include "options.h"
#include "quit_signals.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <mosquitto.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace keystrel::houseserver;
using keystrel::serverfront::CommandFront;
using keystrel::serverfront::FrontLimits;

namespace {

// Goes to stderr because stdout carries only the requested help and the "ready" line. Flushed at
// once, so a reader of the log sees each line as it happens.
void logLine(const std::string &line)
{
    std::fprintf(stderr, "keystrel-house-server: %s\n", line.c_str());
    std::fflush(stderr);
}

// Status 2 is for a command line or settings file that must be changed first; main returns 1 when
// the set-up after that fails.
int usageError(const std::string &message)
{
    logLine(message);
    std::fputs(usageText(), stderr);
    return 2;
}

int configError(const ConfigError &error)
{
    logLine(error.text());
    return 2;
}

std::string defaultClientId()
{
    // All zeros and one byte longer than gethostname is told, so the name ends in a null even when
    // it is cut short.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0])
        return "keystrel-house";
    return std::string("keystrel-house-") + host;
}

// Presses go to the broker through the link.
class LinkPublisher : public Publisher
{
public:
    // Holds only a reference, so the link must outlive the publisher; main declares them in that
    // order.
    explicit LinkPublisher(MqttLink &link)
        : m_link(link)
    {
    }
    // A false from the link makes House answer "error" to the press.
    bool publish(const Publish &message) override { return m_link.publish(message); }

private:
    MqttLink &m_link;
};

// libmosquitto's global set-up, for the life of main.
struct MosquittoLibrary
{
    // The object must be declared before the link in main: locals are destroyed in reverse, so the
    // clean-up runs once the link is gone.
    MosquittoLibrary() { mosquitto_lib_init(); }
    ~MosquittoLibrary() { mosquitto_lib_cleanup(); }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    std::string error;
    auto options = parseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options)
        return usageError(error);
    if (options->help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    QHostAddress address;
    std::vector<CommandFront::Subnet> allow;
    // Fills address and allow from the option texts; a fault in them counts as a usage error.
    if (!keystrel::serverfront::parseListenAddress(options->listen, options->allow, address, allow, error))
        return usageError(error);

    ConfigError configFault;
    auto config = readHouseConfig(options->config, configFault);
    if (!config)
        return configError(configFault);
    MqttLink::Settings settings;
    if (!config->broker.passwordFile.empty()) {
        std::ifstream in(config->broker.passwordFile);
        // The first line, without its line end, is the password. A wholly empty file gives getline
        // nothing to read and is refused like a missing one.
        if (!in || !std::getline(in, settings.password))
            return configError({ options->config, config->broker.passwordFileLine,
                "cannot read the password file " + config->broker.passwordFile });
    }
    // Tried here so that an unreadable file is reported with its line in the settings, before
    // anything is started.
    if (!config->broker.caFile.empty() && ::access(config->broker.caFile.c_str(), R_OK) != 0)
        return configError({ options->config, config->broker.caFileLine,
            "cannot read the CA file " + config->broker.caFile });
    if (config->broker.clientId.empty())
        config->broker.clientId = defaultClientId();

    std::string signalError;
    if (!keystrel::serverfront::quitOnSignals(app, signalError)) {
        logLine(signalError);
        return 1;
    }

    // These two, and the broker's settings below, are taken now because config is moved into the
    // house next.
    const std::size_t deviceCount = config->devices.size();
    const std::string brokerPlace = config->broker.host + ":" + std::to_string(config->broker.port);
    settings.broker = config->broker;
    House house(std::move(*config));
    // The topics come from the finished house, and must be in settings before these are moved into
    // the link.
    settings.topics = house.subscriptions();

    // The link's thread hands everything to this one: the house's state is
    // only ever touched here.
    MosquittoLibrary library;
    MqttLink link(
        std::move(settings),
        [&app, &house](std::string topic, std::string payload) {
            // Queued on app, the call runs in the main thread's event loop, after the link's
            // callback has returned; the closure therefore owns the topic and payload. What
            // arrives before app.exec() waits in the queue.
            QMetaObject::invokeMethod(
                &app,
                [&house, topic = std::move(topic), payload = std::move(payload)] {
                    house.received(topic, payload);
                },
                Qt::QueuedConnection);
        },
        [&app, &house](bool connected, std::string line) {
            QMetaObject::invokeMethod(
                &app,
                [&house, connected, line = std::move(line)] {
                    logLine(line);
                    // Queued in the same way as the messages, so a lost connection clears the
                    // states in its turn, after the messages that came before it.
                    if (!connected)
                        house.brokerLost();
                },
                Qt::QueuedConnection);
        });
    LinkPublisher publisher(link);
    // The answers are delivered before the handler returns, as a press is only handed to the link
    // and no device is waited for. That leaves no use for the Abandoned argument.
    CommandFront front("keystrel-house-server", std::move(allow), FrontLimits {},
        [&house, &publisher](std::string command, CommandFront::Abandoned, CommandFront::Deliver deliver) {
            CommandFront::Items items;
            for (auto &answer : house.answerAll(command, publisher))
                items.emplace_back(QByteArray::fromStdString(answer));
            deliver(std::move(items));
        });
    QString listenError;
    // Listening comes before the link is started, so a port that cannot be had ends the program
    // before the link is set going.
    if (!front.listen(address, static_cast<quint16>(options->port), listenError)) {
        logLine("cannot listen on " + options->listen + " port " + std::to_string(options->port) + ": "
            + listenError.toStdString());
        return 1;
    }
    if (!link.start(error)) {
        logLine(error);
        return 1;
    }
    // allow was moved into the front, so the option's own list tells whether clients are limited.
    logLine("listening on " + address.toString().toStdString() + " port " + std::to_string(front.port())
        + (options->allow.empty() ? std::string() : ", clients limited by --allow") + "; "
        + std::to_string(deviceCount) + " devices; broker at " + brokerPlace);

    // For whoever started the program: printed once the front listens and the link has started,
    // with the port the front reports. The flush matters because stdout to a pipe is buffered.
    std::printf("ready %u\n", static_cast<unsigned>(front.port()));
    std::fflush(stdout);
    const int status = app.exec();
    // The link is stopped while the house and app its callbacks refer to still exist.
    link.stop();
    logLine("stopped");
    return status;
}
