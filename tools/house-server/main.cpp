// keystrel-house-server: answers the panel's light commands over HTTP/1.0
// and carries them out over MQTT. Runs in the foreground, logs on stderr,
// ends on SIGTERM or SIGINT.
#include "client_id.h"
#include "command_front.h"
#include "house_config.h"
#include "house_state.h"
#include "message_mailbox.h"
#include "mqtt_link.h"
#include "options.h"
#include "quit_signals.h"
#include "common/secret_file.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <mosquitto.h>

#include <cstdio>
#include <unistd.h>

using namespace keystrel::houseserver;
using keystrel::serverfront::CommandFront;
using keystrel::serverfront::FrontLimits;

namespace {

// Log lines go to stderr, which leaves stdout to the help text and the "ready" line.
void logLine(const std::string &line)
{
    std::fprintf(stderr, "keystrel-house-server: %s\n", line.c_str());
    std::fflush(stderr);
}

// Exit status 2 stands for a bad command line or configuration; main returns 1 when the start
// fails for another reason.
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

std::string hostName()
{
    // The buffer is zeroed and its last byte held back, because gethostname need not terminate a
    // name it had to cut.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return {};
    return host;
}

// Presses go to the broker through the link.
class LinkPublisher : public Publisher
{
public:
    explicit LinkPublisher(MqttLink &link)
        : m_link(link)
    {
    }
    bool publish(const Publish &message) override { return m_link.publish(message); }

private:
    MqttLink &m_link;
};

// libmosquitto's global set-up, for the life of main.
struct MosquittoLibrary
{
    MosquittoLibrary() { mosquitto_lib_init(); }
    ~MosquittoLibrary() { mosquitto_lib_cleanup(); }
};

} // namespace

// Checks options, addresses, configuration and files before anything is opened, then builds the
// house, mailbox, link and front in the order in which they depend on each other. Later objects
// hold references to earlier ones, and locals are destroyed in reverse, so the order of the
// declarations matters.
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
    if (!keystrel::serverfront::parseListenAddress(options->listen, options->allow, address, allow, error))
        return usageError(error);

    ConfigError configFault;
    auto config = readHouseConfig(options->config, configFault);
    if (!config)
        return configError(configFault);
    MqttLink::Settings settings;
    if (!config->broker.passwordFile.empty()) {
        auto secret = keystrel::readSecretFile(config->broker.passwordFile, error);
        if (!secret)
            return configError({ options->config, config->broker.passwordFileLine,
                "cannot read the password file " + config->broker.passwordFile + ": " + error });
        // A warning is only logged; the secret is still used and the start goes on.
        if (!secret->warning.empty())
            logLine(secret->warning);
        settings.password = std::move(secret->secret);
    }
    // Tested here so that the message can point to the line of the configuration that names the
    // file.
    if (!config->broker.caFile.empty() && ::access(config->broker.caFile.c_str(), R_OK) != 0)
        return configError({ options->config, config->broker.caFileLine,
            "cannot read the CA file " + config->broker.caFile });
    if (config->broker.clientId.empty())
        config->broker.clientId = defaultClientId(hostName(), readMachineId(), options->config);

    std::string signalError;
    if (!keystrel::serverfront::quitOnSignals(app, signalError)) {
        logLine(signalError);
        return 1;
    }

    // The count, the broker's place and its settings are taken now because the next steps move the
    // configuration into the house.
    const std::size_t deviceCount = config->devices.size();
    const std::string brokerPlace = config->broker.host + ":" + std::to_string(config->broker.port);
    settings.broker = config->broker;
    House house(std::move(*config), [](const std::string &line) { logLine(line); });
    settings.topics = house.subscriptions();

    // The link's thread hands the messages to this one through the mailbox:
    // the house's state is only ever touched here, a batch at a time, each
    // batch an event of its own so that requests are served between them.
    std::function<void()> takeMessages;
    // The wake-up is called on the link's thread. The queued call only posts an event, and
    // takeMessages then runs in the thread of app. The function is still empty here, which is fine
    // as long as it is assigned before the link starts and messages can arrive.
    MessageMailbox mailbox(house.subscriptions(),
        [&app, &takeMessages] { QMetaObject::invokeMethod(&app, takeMessages, Qt::QueuedConnection); });
    takeMessages = [&app, &house, &mailbox, &takeMessages] {
        MessageMailbox::Batch batch = mailbox.take();
        // The loss comes first: the messages in the batch arrived after it, and clearing the state
        // later would wipe them out.
        if (batch.connectionLost)
            house.brokerLost();
        for (const auto &[topic, payload] : batch.messages)
            house.received(topic, payload);
        // Posts itself again instead of looping, since the mailbox sends no further wake-up while
        // messages are left.
        if (batch.more)
            QMetaObject::invokeMethod(&app, takeMessages, Qt::QueuedConnection);
    };
    // Declared before the link, so the library's cleanup runs only after the link is destroyed.
    MosquittoLibrary library;
    MqttLink link(std::move(settings), mailbox, [](std::string line) { logLine(line); });
    LinkPublisher publisher(link);
    // The answers are ready within the call, because the house never waits for a device, so there
    // is nothing to break off and the Abandoned argument goes unused.
    CommandFront front("keystrel-house-server", std::move(allow), FrontLimits {},
        [&house, &publisher](std::string command, CommandFront::Abandoned, CommandFront::Deliver deliver) {
            CommandFront::Items items;
            for (auto &answer : house.answerAll(command, publisher))
                items.emplace_back(QByteArray::fromStdString(answer));
            deliver(std::move(items));
        });
    QString listenError;
    // Listening comes before the link starts, so a port that is taken ends the program before the
    // broker is contacted.
    if (!front.listen(address, static_cast<quint16>(options->port), listenError)) {
        logLine("cannot listen on " + options->listen + " port " + std::to_string(options->port) + ": "
            + listenError.toStdString());
        return 1;
    }
    if (!link.start(error)) {
        logLine(error);
        return 1;
    }
    logLine("listening on " + address.toString().toStdString() + " port " + std::to_string(front.port())
        + (options->allow.empty() ? std::string() : ", clients limited by --allow") + "; "
        + std::to_string(deviceCount) + " devices; broker at " + brokerPlace);

    // Gives the port the front reports, not the one asked for. The flush matters when stdout is a
    // pipe, where the line would otherwise sit in the buffer while the event loop runs.
    std::printf("ready %u\n", static_cast<unsigned>(front.port()));
    std::fflush(stdout);
    const int status = app.exec();
    // Stopped while the mailbox and app, which its callbacks use, still exist.
    link.stop();
    logLine("stopped");
    return status;
}
