// SIGTERM and SIGINT as an ordinary quit of the event loop.
#include "kiosk/quit_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace keystrel::kiosk {

namespace {

// Turns a termination signal into an ordinary exit of the event loop by way of a socket pair.
// quitOnSignals creates the pair before it installs the handler, because the handler writes to end
// 1. The notifier watches end 0 and, back in the event loop, reads the byte and calls exit.
int g_signalPipe[2] = { -1, -1 };

// Runs in signal context, where only async-signal-safe calls are allowed: write is one, stdio and
// Qt's calls are not.
void onSignal(int signal)
{
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

bool quitOnSignals(QCoreApplication &app, std::string &error, const char *program)
{
    ::signal(SIGPIPE, SIG_IGN);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [program] {
        char signal = 0;
        if (::read(g_signalPipe[0], &signal, 1) == 1 && program)
            std::fprintf(stderr, "%s: stopping on %s\n", program, signal == SIGINT ? "SIGINT" : "SIGTERM");
        QCoreApplication::exit(0);
    });
    return true;
}

} // namespace keystrel::kiosk
