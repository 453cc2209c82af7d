// The level panel's rules, toolkit-free: which devices it opens for, what a
// finger on its bars means, what its poll asks, and when it closes by itself.
#pragma once

#include "protocol/extensions.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace keystrel::light {

// A finger at x on a bar of this width: the level from 0 to 100 (the ends
// beyond the bar are its ends).
int levelAt(double x, double width);
// The colour temperature at x: warm (the device's lowest kelvin) on the
// left to cool (its highest) on the right, in steps of 50 K within the range.
int kelvinAt(double x, double width, int minKelvin, int maxKelvin);
// How much of a bar is filled for a value within its range (0 to 1).
double barFraction(int value, int low, int high);
// What a bar says: "45%", "2700 K", or "unknown".
std::string levelText(std::optional<int> level);
std::string kelvinText(std::optional<int> kelvin);
// Whether a light's status picture carries its level: only while it is on
// and dimmed (a full light is simply on; 0 is off whatever the state says).
bool showsLevel(bool on, std::optional<int> level);

class LevelPanelLogic
{
public:
    using Ms = std::chrono::milliseconds;
    // Without a touch for this long the panel closes.
    static constexpr Ms kCloseAfter = std::chrono::minutes(1);

    // Whether a device with these caps gets the panel: one with a level.
    static bool opensFor(const protocol::LightCaps &caps) { return caps.level; }

    void open(int button, std::string code, const protocol::LightCaps &caps, Ms now);
    void close();
    bool isOpen() const { return m_button != 0; }
    int button() const { return m_button; }
    const protocol::LightCaps &caps() const { return m_caps; }
    const std::string &code() const { return m_code; }

    void touched(Ms now) { m_lastTouch = now; }
    // True once the panel has been left alone for kCloseAfter; it is then closed.
    bool closeDue(Ms now);

    // What one poll tick asks: nothing while no panel is open; the open
    // device's level, and its colour temperature where it has one.
    std::vector<protocol::LightQuery> pollAsks() const;
    // The same questions as the commands that carry them.
    std::vector<std::string> pollQueries() const;

private:
    int m_button = 0;
    std::string m_code;
    protocol::LightCaps m_caps;
    Ms m_lastTouch { 0 };
};

} // namespace keystrel::light
