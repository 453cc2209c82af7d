// The display's own power where there is no backlight to switch: DPMS
// through the X server on X11. libXext is loaded when first needed, so the
// panel needs no X library on Wayland or offscreen.
#pragma once

#include <memory>

namespace keystrel::kiosk {

class DisplayPower
{
public:
    // The X server's DPMS, if the panel runs on X11 and the server offers it;
    // else null.
    static std::unique_ptr<DisplayPower> forThisDisplay();
    virtual ~DisplayPower() = default;
    // False when the server refused or the request could not be sent.
    virtual bool setOn(bool on) = 0;
};

} // namespace keystrel::kiosk
