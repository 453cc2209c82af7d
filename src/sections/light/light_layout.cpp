// Light grid placement, status keys and the poll's count.
#include "sections/light/light_layout.h"

#include "common/text_rules.h"

#include <algorithm>

namespace keystrel::light {

namespace {
// A device's own switch command, or an event's: the two whose state the
// house server can tell.
bool namesADevice(std::string_view command)
{
    return command.starts_with(protocol::house::kDeviceSwitchPrefix) ||
           command.starts_with(protocol::house::kEventPrefix);
}
} // namespace

std::string statusKey(const std::string &offCommand)
{
    if (namesADevice(offCommand))
        return offCommand.substr(0, 5);
    return "err";
}

std::string deviceCode(const std::string &key)
{
    // The key "err" would give "r" here, so hasStatus has to be asked first, as readButton does.
    return key.size() > 2 ? key.substr(2, 3) : std::string();
}

bool hasStatus(const std::string &key)
{
    return namesADevice(key);
}

int buttonCount(const std::string &value)
{
    return std::max(0, leadingInt(value));
}

Box placeLabel(const std::string &posXY, const Box &previous, const Box &current)
{
    Box out = current;
    if (posXY != "err" && !posXY.empty()) {
        if (auto xy = parsePair(posXY)) {
            out.x = xy->first;
            out.y = xy->second;
        }
        return out;
    }
    out.x = previous.x;
    out.y = previous.y + previous.h + 3;
    return out;
}

ButtonPlaces placeButton(const Box &label, Box on, Box off, Box icon, int lightButtonWidth)
{
    // Example with a label at x 58, 39 wide and 61 high, and buttons of 80 by 60: on goes to x 97,
    // half a pixel below the label's top; with a spacing of 80, off goes to 177 and the icon to
    // 257.
    on.x = label.x + label.w;
    on.y = label.y + (label.h - on.h) / 2;
    off.x = on.x + lightButtonWidth;
    off.y = on.y;
    icon.x = off.x + off.w;
    icon.y = label.y + (label.h - icon.h) / 2;
    return {on, off, icon};
}

int secondLineX(double boxWidth, int fontSizeMod)
{
    // A box 39 wide with offset 0 gives 20.5, which rounds to the even 20.
    return static_cast<int>(roundHalfEven(boxWidth / 2 + fontSizeMod / 2.0 + 1));
}

double centredX(double boxWidth, double textHeight)
{
    return (boxWidth + textHeight) / 2;
}

double centredY(double boxHeight, double textWidth)
{
    return (boxHeight + textWidth) / 2;
}

int imageSize(const std::string &value, int fallback)
{
    // Text without a number also reads as 0, and isNumeric tells it from a real 0: "abc" gives the
    // fallback, "0" stays 0.
    if (leadingNumber(value) == 0 && !isNumeric(value))
        return fallback;
    return std::max(0, leadingInt(value));
}

PollTick pollTick(const std::string &tag, int interval)
{
    PollTick t;
    int count = leadingInt(tag);
    t.nextInterval = interval;
    // Starting from "0", two ticks only count up to 2. The third asks for everything, sets the
    // long interval and stores "50"; from then on a tick brings just the information lines, until
    // the tag is set back.
    if (count == 2) {
        t.nextInterval = 65535;
        count = 50;
        t.refreshAll = true;
    }
    if (count >= 2)
        t.infoLines = true;
    else
        ++count;
    t.nextTag = std::to_string(count);
    return t;
}

} // namespace keystrel::light
