// keystrel-query: sends each command through a CommandChannel, the way the
// panel does, and prints each answer on its own line.
#include "protocol/music_commands.h"
#include "serverlink/command_channel.h"
#include "servers/reply_caps.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using keystrel::serverlink::CommandChannel;
namespace serverlink = keystrel::serverlink;

namespace {

void usage()
{
    std::fputs("usage: keystrel-query [--attempts N] HOST:PORT COMMAND...\n"
               "  --attempts N   give up a command after N attempts (default: repeat without limit,\n"
               "                 as the panel does)\n",
               stderr);
}

// The cap a panel's request for this command takes: the two playlist lists
// whole, the music server's other answers as status answers, anything else
// (a house server's) as an answer.
// Any command: the cap a link would choose for it.
serverlink::ReplyCap capFor(const QByteArray &command)
{
    return keystrel::servers::replyCapFor(
        std::string_view(command.constData(), static_cast<std::size_t>(command.size())));
}

// What went wrong with the last attempt, in words.
QByteArray lastAttemptText(const CommandChannel &channel)
{
    if (channel.lastFailure() < 0)
        return "the server sent an empty reply";
    return serverlink::DataConnection::FailureToString(channel.lastFailure());
}

QCoro::Task<> run(CommandChannel &channel, std::vector<QByteArray> commands, int attempts)
{
    for (const QByteArray &command : commands) {
        const QByteArray answer = co_await channel.request(command, capFor(command));
        if (attempts > 0 && answer.isEmpty()) {
            std::fprintf(stderr, "keystrel-query: %s: no answer after %d attempts (%s)\n", command.constData(),
                         attempts, lastAttemptText(channel).constData());
            QCoreApplication::exit(1);
            co_return;
        }
        // The answer's own bytes, NUL bytes and all.
        std::fwrite(answer.constData(), 1, static_cast<std::size_t>(answer.size()), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int attempts = 0;
    std::string server;
    std::vector<QByteArray> commands;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--attempts") {
            char *end = nullptr;
            if (i + 1 >= argc)
                return usage(), 2;
            const long v = std::strtol(argv[++i], &end, 10);
            // "5x" fails on the character left over, and text without digits fails as 0. The upper
            // bound keeps the value within an int.
            if (*end || v <= 0 || v > 1000000)
                return usage(), 2;
            attempts = static_cast<int>(v);
        } else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (server.empty()) {
            server = a;
        } else {
            commands.push_back(QByteArray(argv[i]));
        }
    }
    // The last colon starts the port. "host:" gets past the check here, but its empty port reads
    // as 0 and is refused below.
    const auto colon = server.rfind(':');
    if (server.empty() || commands.empty() || colon == std::string::npos || colon == 0) {
        usage();
        return 2;
    }
    char *end = nullptr;
    const long port = std::strtol(server.c_str() + colon + 1, &end, 10);
    if (*end || port <= 0 || port > 65535) {
        usage();
        return 2;
    }

    CommandChannel channel;
    channel.setMaxAttempts(attempts);
    channel.setBaseUrl("http://" + QByteArray::fromStdString(server) + '/');
    // Started from a timer so that it runs inside exec(): an exit() called before the loop runs
    // would have no effect. The references stay good because main waits in exec() meanwhile.
    QTimer::singleShot(0, &channel, [&] { run(channel, std::move(commands), attempts); });
    return app.exec();
}
