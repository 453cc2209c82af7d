// The notify protocol: one datagram per message on a Unix socket.
#include "kiosk/service_notifier.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace keystrel::kiosk {

namespace {

std::string takeVariable(const char *name)
{
    // Copied into a string before unsetenv(), which may invalidate getenv()'s pointer; an unset
    // variable and an empty one both come back as "".
    const char *v = std::getenv(name);
    std::string value = v ? v : "";
    unsetenv(name);
    return value;
}

} // namespace

ServiceNotifier::ServiceNotifier(QObject *parent) : QObject(parent)
{
    // All three are taken before the early return, so they leave the environment even when no
    // socket is named.
    m_socket = takeVariable("NOTIFY_SOCKET");
    const std::string usec = takeVariable("WATCHDOG_USEC");
    const std::string pid = takeVariable("WATCHDOG_PID");
    if (m_socket.empty())
        return;
    m_pingMs = pingIntervalMs(usec.empty() ? nullptr : usec.c_str(), pid.empty() ? nullptr : pid.c_str(), getpid());
    if (m_pingMs > 0) {
        // A timer of the event loop: a loop that stops turning stops the pings.
        connect(&m_ping, &QTimer::timeout, this, [this] { send(m_socket, "WATCHDOG=1"); });
        m_ping.start(m_pingMs);
    }
}

void ServiceNotifier::notifyReady()
{
    if (m_ready || !active())
        return;
    // Set before the send, whose result is not looked at: READY=1 is tried once.
    m_ready = true;
    send(m_socket, "READY=1");
}

void ServiceNotifier::notifyStopping()
{
    if (active())
        send(m_socket, "STOPPING=1");
    m_ping.stop();
}

bool ServiceNotifier::send(const std::string &socketPath, const std::string &message)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // One byte of sun_path is kept free for the terminating zero.
    if (socketPath.empty() || socketPath.size() >= sizeof(addr.sun_path))
        return false;
    if (socketPath[0] != '/' && socketPath[0] != '@')
        return false;
    std::memcpy(addr.sun_path, socketPath.data(), socketPath.size());
    // Counts just the name, as zeros after an abstract name would be part of it: "@ab" gives the
    // offset + 3, "/ab" the offset + 4 with its zero.
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketPath.size());
    if (socketPath[0] == '@')
        addr.sun_path[0] = '\0';
    else
        ++len; // the terminating zero of a path name
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ssize_t sent;
    do {
        sent = sendto(fd, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&addr), len);
    } while (sent < 0 && errno == EINTR);
    close(fd);
    return sent == static_cast<ssize_t>(message.size());
}

int ServiceNotifier::pingIntervalMs(const char *watchdogUsec, const char *watchdogPid, long ownPid)
{
    if (!watchdogUsec)
        return 0;
    if (watchdogPid) {
        long pid = 0;
        const char *end = watchdogPid + std::strlen(watchdogPid);
        auto [p, ec] = std::from_chars(watchdogPid, end, pid);
        // from_chars must use up the whole text, so "12x", "+12" or " 12" match no process.
        if (ec != std::errc() || p != end || pid != ownPid)
            return 0;
    }
    unsigned long long usec = 0;
    const char *end = watchdogUsec + std::strlen(watchdogUsec);
    auto [p, ec] = std::from_chars(watchdogUsec, end, usec);
    if (ec != std::errc() || p != end || usec == 0)
        return 0;
    // Half the interval, as the protocol advises; at least 1 ms, at most a day.
    const unsigned long long ms = usec / 2000;
    // "30000000" gives 15000 ms; a value under 2000 gives 0 and is raised to 1, which keeps 0
    // meaning no watchdog. The cap of 86400000 fits an int.
    return static_cast<int>(std::clamp<unsigned long long>(ms, 1, 24ULL * 3600 * 1000));
}

} // namespace keystrel::kiosk
