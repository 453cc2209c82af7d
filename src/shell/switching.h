// What a click on a navigation image does, and in which order the exit image
// unloads the views. Plain data, so every row can be checked without a screen.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace keystrel::shell {

// Sections and their views: 1 light (main window), 2 music, 3 web, 4 media.
enum class Section { Light = 1, Music = 2, Web = 3, Media = 4 };

inline constexpr int kSectionCount = 4;

struct SwitchStep
{
    enum Kind { TimerStop, Show, Hide, OpenLight, TimerStart } kind;
    Section view; // whose timers, which view (OpenLight: always the main window)
    bool operator==(const SwitchStep &) const = default;
};

// The steps when the image of `target` is clicked on the view of `source`;
// empty when the click does nothing (the image of a view's own section,
// except on the main window where it re-opens the light section).
// The target is always shown before the source is hidden. Only the main and
// the music view have timer routines that switching starts and stops.
std::vector<SwitchStep> switchSteps(Section source, Section target);

// The views the exit image of `source` unloads, in order, itself last.
std::array<Section, 4> exitOrder(Section source);

std::string describe(const SwitchStep &step);

} // namespace keystrel::shell
