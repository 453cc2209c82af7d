// The light grid's rules, toolkit-free: what the settings say about each
// button, where its parts go, which device its status image shows, and how the
// poll counts its ticks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/house_commands.h"

namespace keystrel::light {

// The grid holds at most this many buttons (one shape per button pair).
inline constexpr int kMaxButtons = 15;

struct Box
{
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Box &) const = default;
};

// "ex"/"ev" (case-sensitive) at the start of the off command gives the status
// key: its first five characters. Anything else gives "err".
std::string statusKey(const std::string &offCommand);
// Characters 3 to 5 of the status key: the device code.
std::string deviceCode(const std::string &statusKey);
// Whether a status key stands for a device with a state.
bool hasStatus(const std::string &statusKey);

// ButtonCount read leniently and rounded halves to even; below 0 counts as 0.
int buttonCount(const std::string &value);

// Where label box i goes: its own "x,y" when that splits into two numbers,
// otherwise below the previous box (3 pixels apart). An unusable text that is
// neither empty nor "err" leaves the box where it was (`current`).
Box placeLabel(const std::string &posXY, const Box &previous, const Box &current);

struct ButtonPlaces
{
    Box on, off, icon;
};
// The on button right of the label, centred on it; the off button
// `lightButtonWidth` to the right of the on button; the status image right of
// the off button, centred on the label.
ButtonPlaces placeButton(const Box &label, Box on, Box off, Box icon, int lightButtonWidth);

// x of the second label line: box width / 2 + FontSizeMod / 2 + 1, halves to even.
int secondLineX(double boxWidth, int fontSizeMod);

// Centring of rotated text drawn at a negative x or y.
double centredX(double boxWidth, double textHeight);
double centredY(double boxHeight, double textWidth);

// A status answer: "on" and "off" as they are, anything else "unknown".
std::string stateOf(const std::string &answer);

// The most devices or events the lists take: far above any house, and a
// wrong answer cannot keep the poll busy for ever or grow the list without end.
using protocol::house::kMaxListCount;

using protocol::house::countOf;

// A status image size: the leading number; a value without one gives the
// fallback.
int imageSize(const std::string &value, int fallback);

// The poll's tick count and interval, kept in Timer3's tag and interval.
struct PollTick
{
    bool refreshAll = false;    // states and device/event lists
    bool infoLines = false;     // the two information lines
    std::string nextTag;        // the tag after the tick
    int nextInterval = 0;       // the interval after the tick
};
PollTick pollTick(const std::string &tag, int interval);

} // namespace keystrel::light
