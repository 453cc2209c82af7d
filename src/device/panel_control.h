// What a command from the house may do to the panel, and what the panel
// tells about itself: the shell implements it, so the device layer knows
// nothing of views, and a test can stand in for the panel.
#pragma once

#include "device/device_command.h"
#include "device/device_state.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace keystrel::device {

class PanelControl
{
public:
    virtual ~PanelControl() = default;

    // OFF: dark at once; ON: awake, then the usual idle rule.
    virtual void setScreen(bool on) = 0;
    // Awake now and for at least `awake`, then the usual idle rule.
    virtual void wakeFor(std::chrono::seconds awake) = 0;
    // The screen's brightness, 0..255.
    virtual void setBrightness(int level) = 0;
    // Shows an enabled section; false when it is not enabled.
    virtual bool showSection(PanelSection section) = 0;
    // Shows the address in the web section; false when that is not enabled.
    virtual bool openUrl(const std::string &url) = 0;
    // Loads the web section's page again, when it has one.
    virtual void reloadPage() = 0;
    // Opens the music section's now playing view; false where there is none.
    virtual bool openNowPlaying() = 0;

    virtual PanelState state() const = 0;
    virtual std::vector<PanelSection> enabledSections() const = 0;

    // Called when something the state tells may have changed.
    std::function<void()> changed;
};

} // namespace keystrel::device
