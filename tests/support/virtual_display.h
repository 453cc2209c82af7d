// A virtual X display of the test's own (Xvfb on a display number it picks
// itself) with no window manager, as on the kiosk. Start it before the
// QApplication: it sets DISPLAY and the xcb platform for Qt.
#pragma once

#include "support/child_process.h"

#include <cstdlib>
#include <string>

namespace keystrel::test {

class VirtualDisplay
{
public:
    VirtualDisplay() = default;
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;
    ~VirtualDisplay() { stop(); }

    // Empty when the display runs, else why not.
    std::string start(const std::string &screen = "1024x768x24")
    {
        const std::optional<std::string> number = child::spawnReporting(
            { "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset" }, 3, m_pid);
        if (!number)
            return "Xvfb did not start";
        setenv("DISPLAY", (":" + *number).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return {};
    }

    void stop() { child::end(m_pid); }

private:
    pid_t m_pid = -1;
};

} // namespace keystrel::test
