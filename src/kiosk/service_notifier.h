// Tells the service manager that the panel is up and alive, through the
// datagram socket it names in NOTIFY_SOCKET (the documented notify protocol;
// no library needed): READY=1 once the first frame is on screen, WATCHDOG=1
// from the event loop at half the watchdog interval, so a panel whose loop
// freezes stops feeding the watchdog and is restarted.
#pragma once

#include <QObject>
#include <QTimer>
#include <string>

namespace keystrel::kiosk {

class ServiceNotifier : public QObject
{
    Q_OBJECT
public:
    // Reads NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID, then removes them
    // from the environment so that the processes the panel starts (the web
    // engine's) do not speak for it. Starts feeding the watchdog when one is
    // asked for.
    explicit ServiceNotifier(QObject *parent = nullptr);

    bool active() const { return !m_socket.empty(); }
    // The gap between two WATCHDOG=1; 0 without a watchdog.
    int watchdogPingMs() const { return m_pingMs; }

    void notifyReady();
    void notifyStopping();

    // One datagram to a notify socket ("@name": the abstract namespace).
    static bool send(const std::string &socketPath, const std::string &message);
    // Half the interval in WATCHDOG_USEC, when WATCHDOG_PID is unset or names
    // this process; 0 otherwise.
    static int pingIntervalMs(const char *watchdogUsec, const char *watchdogPid, long ownPid);

private:
    std::string m_socket;
    int m_pingMs = 0;
    bool m_ready = false;
    QTimer m_ping;
};

} // namespace keystrel::kiosk
