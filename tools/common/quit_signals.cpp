// SIGTERM and SIGINT as an ordinary quit of the servers' event loops.
#include "quit_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace keystrel::serverfront {

namespace {

// Joins the signal handler to the event loop: onSignal writes to end 1 and the notifier watches
// end 0. Global because a handler receives nothing but the signal number.
int g_signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    const char byte = 1;
    // write() may be called inside a signal handler, Qt's functions may not, so the handler only
    // sends a byte.
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

bool quitOnSignals(QCoreApplication &app, std::string &error)
{
    ::signal(SIGPIPE, SIG_IGN);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    // Installed after the socket pair, so onSignal never writes to descriptor -1.
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::exit(0); });
    return true;
}

} // namespace keystrel::serverfront
