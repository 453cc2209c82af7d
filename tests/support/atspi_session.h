// A private desktop for tests that drive the panel through the Linux
// accessibility bus: a virtual X display (Xvfb, display number of its own
// choosing), a session bus and the accessibility bus launcher, all started
// here and stopped by their PIDs. Start it before the QApplication: it sets
// the environment Qt reads (display, buses, the xcb platform, the bridge on).
// Without the X display (a panel shown by a Wayland compositor), only the
// buses and the bridge.
#pragma once

#include "support/child_process.h"
#include "support/virtual_display.h"

#include <filesystem>
#include <string>

namespace keystrel::test {

class AtspiSession
{
public:
    AtspiSession() = default;
    AtspiSession(const AtspiSession &) = delete;
    AtspiSession &operator=(const AtspiSession &) = delete;
    ~AtspiSession() { stop(); }

    enum class Display { Virtual, None };

    // Empty when everything runs, else why not.
    std::string start(Display display = Display::Virtual)
    {
        char dirTemplate[] = "/tmp/keystrel-atspi-XXXXXX";
        if (!mkdtemp(dirTemplate))
            return "no private folder";
        m_dir = dirTemplate;
        // The launcher puts the accessibility bus's socket here, not in the
        // user's shared folder.
        setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);

        if (display == Display::Virtual) {
            if (std::string why = m_display.start("1280x800x24"); !why.empty())
                return why;
        }
        std::optional<std::string> bus = child::spawnReporting(
            { "dbus-daemon", "--session", "--nofork", "--print-address=3" }, 3, m_bus);
        if (!bus)
            return "the session bus did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus->c_str(), 1);
        // Started here rather than activated by the bus, so it is ours to stop.
        m_launcher = child::spawn({ "/usr/libexec/at-spi-bus-launcher" }, -1, -1);
        if (m_launcher < 0)
            return "at-spi-bus-launcher did not start";
        if (!child::waitFor([] {
                return child::run(
                    { "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                        "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus" },
                    "true");
            }))
            return "the accessibility bus never came up";
        setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        return {};
    }

    // Reverse order; each by its PID, a bounded wait, then SIGKILL.
    void stop()
    {
        for (pid_t *pid : { &m_launcher, &m_bus })
            child::end(*pid);
        m_display.stop();
        if (!m_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
            m_dir.clear();
        }
    }

private:
    std::string m_dir;
    VirtualDisplay m_display;
    pid_t m_bus = -1, m_launcher = -1;
};

} // namespace keystrel::test
