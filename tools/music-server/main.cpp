// keystrel-music-server: answers the panel's music commands over HTTP/1.0 and
// carries them out on MPD. Runs in the foreground, logs on stderr, ends on
// SIGTERM or SIGINT.
#include "command_front.h"
#include "cover_reader.h"
#include "mpd_worker.h"
#include "options.h"
#include "quit_signals.h"
#include "common/secret_file.h"

#include <QCoreApplication>
#include <cstdio>

using namespace keystrel::musicserver;
using keystrel::serverfront::CommandFront;
using keystrel::serverfront::FrontLimits;
using keystrel::serverfront::quitOnSignals;

namespace {

void logLine(const std::string &line)
{
    std::fprintf(stderr, "keystrel-music-server: %s\n", line.c_str());
    std::fflush(stderr);
}

int usageError(const std::string &message)
{
    logLine(message);
    std::fputs(usageText(), stderr);
    return 2;
}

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
    if (!keystrel::serverfront::parseListenAddress(options->listen, options->allow, address, allow, error))
        return usageError(error);
    auto target = resolveTarget(options->mpd, std::getenv("MPD_HOST"), std::getenv("MPD_PORT"), error);
    if (!target)
        return usageError(error);
    if (!options->passwordFile.empty()) {
        auto secret = keystrel::readSecretFile(options->passwordFile, error);
        if (!secret)
            return usageError("cannot read the password file " + options->passwordFile + ": " + error);
        if (!secret->warning.empty())
            logLine(secret->warning);
        target->password = std::move(secret->secret);
    }

    std::string signalError;
    if (!quitOnSignals(app, signalError)) {
        logLine(signalError);
        return 1;
    }

    // MPD is spoken to on a thread of its own, and looked for again by itself
    // while it is away.
    MpdWorker worker(*target, logLine);
    // Pictures on a connection of their own: their many chunks never hold up a poll.
    CoverReader covers(*target, logLine);
    CommandFront front("keystrel-music-server", std::move(allow), FrontLimits {},
                       [&worker](std::string command, CommandFront::Abandoned abandoned,
                                 CommandFront::Deliver deliver) {
                           worker.submit(std::move(command), std::move(abandoned), std::move(deliver));
                       });
    front.answerCovers([&covers](int song, CommandFront::Abandoned abandoned,
                           CommandFront::DeliverPicture deliver) {
        covers.fetch(song, std::move(abandoned), [deliver = std::move(deliver)](std::optional<Cover> cover) {
            if (!cover)
                return deliver(std::nullopt);
            deliver(CommandFront::Picture { std::move(cover->bytes), std::move(cover->type) });
        });
    });
    QString listenError;
    if (!front.listen(address, static_cast<quint16>(options->port), listenError)) {
        logLine("cannot listen on " + options->listen + " port " + std::to_string(options->port) + ": "
                + listenError.toStdString());
        return 1;
    }
    logLine("listening on " + address.toString().toStdString() + " port " + std::to_string(front.port())
            + (options->allow.empty() ? std::string() : ", clients limited by --allow") + "; MPD at "
            + target->describe());

    std::printf("ready %u\n", static_cast<unsigned>(front.port()));
    std::fflush(stdout);
    const int status = app.exec();
    // Before the front goes: the worker hands its answers to it.
    worker.stop();
    covers.stop();
    logLine("stopped");
    return status;
}
