// A backlight device of the kernel's backlight class (a folder such as
// /sys/class/backlight/<name> with brightness, max_brightness and, on most
// panels, bl_power), written directly: the package's udev rule gives the
// panel's group write access to brightness and bl_power. Plain C++.
#pragma once

#include <optional>
#include <string>

namespace keystrel::kiosk {

// The folder the devices are in: KEYSTREL_BACKLIGHT_DIR when set (tests
// give a fake one), else /sys/class/backlight.
std::string backlightClassFolder();

class Backlight
{
public:
    // [Options] Backlight: "auto" (or nothing) takes the first device of the
    // folder in name order, "none" none, anything else the device of that
    // name. Empty when there is none or it has no readable max_brightness;
    // `note` then says why (nothing for "none" or an empty folder under "auto").
    static std::optional<Backlight> find(const std::string &setting, const std::string &folder, std::string &note);

    const std::string &name() const { return m_name; }
    const std::string &path() const { return m_path; }
    int maxBrightness() const { return m_max; }
    bool hasPower() const { return m_hasPower; }

    // The device's brightness now, or nothing if it cannot be read.
    std::optional<int> brightness() const;
    // Each returns an empty string when written, else why not; `denied`
    // tells a refusal of permission from any other failure.
    std::string setBrightness(int raw, bool *denied = nullptr) const;
    std::string setPower(bool on, bool *denied = nullptr) const;

private:
    std::string m_name;
    std::string m_path;
    int m_max = 0;
    bool m_hasPower = false;
};

} // namespace keystrel::kiosk
