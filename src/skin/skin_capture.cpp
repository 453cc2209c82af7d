// The per-control values of the skin capture.
#include "skin/skin_capture.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "common/text_rules.h"
#include "forms/form.h"

#include <optional>

namespace keystrel::skin {
namespace {

using forms::Control;

// Joins two numbers in the form positionValue and sizeValue split again: 12.5 and 40 give
// "12.5,40". decimalText never writes a comma itself, so the first comma is the separator.
std::string pairText(double a, double b)
{
    return decimalText(a) + "," + decimalText(b);
}

std::string colourText(const QColor &c)
{
    // Whatever a colour was given as, the control shows it as an RGB value,
    // and that is what a skin can give back.
    return ColorToRGBText(forms::fromQColor(c));
}

// The value a capture key takes for a control, or none when the control has
// no such property.
std::optional<std::string> valueFor(const Control &c, const std::string &prefix)
{
    if (prefix == "PosXY_")
        return c.hasBox() ? std::optional(pairText(c.left(), c.top())) : std::nullopt;
    if (prefix == "SizeWH_")
        return c.hasBox() ? std::optional(pairText(c.width(), c.height())) : std::nullopt;
    if (prefix == "FontSize_")
        return c.hasFont() ? std::optional(decimalText(c.fontSize())) : std::nullopt;
    if (prefix == "FontColorRGB_")
        return c.hasForeColor() ? std::optional(colourText(c.foreColor())) : std::nullopt;
    if (prefix == "BorderColorRGB_")
        return c.hasBorder() ? std::optional(colourText(c.borderColor())) : std::nullopt;
    if (prefix == "BackColorRGB_")
        return c.hasBackColor() ? std::optional(colourText(c.backColor())) : std::nullopt;
    // A prefix without a branch above yields no value, so a key added to kControlKeys alone would
    // not be written.
    return std::nullopt;
}

// A line is described by its two end points instead of a box, so its size is the end minus the
// start. A line from (10,20) to (110,20) gives "10,20" for its position and "100,0" for its size.
std::optional<std::string> lineValueFor(const Control &c, const std::string &prefix)
{
    if (prefix == "PosXY_")
        return pairText(c.p1().x(), c.p1().y());
    if (prefix == "SizeWH_")
        return pairText(c.p2().x() - c.p1().x(), c.p2().y() - c.p1().y());
    return std::nullopt;
}

} // namespace

void CaptureSkin(ViewKind kind, const forms::Form &view, const std::string &programDir, const std::string &iniPath)
{
    // The same lookup as in SkinMe, so capture writes to the file that the skin pass reads.
    const SkinPaths paths = skinPaths(programDir, iniPath);
    if (!paths.active())
        return;
    const char *section = sectionOf(kind);
    static const char *const kControlKeys[] = {"PosXY_",        "SizeWH_",         "FontSize_",
                                               "FontColorRGB_", "BorderColorRGB_", "BackColorRGB_"};
    static const char *const kLineKeys[] = {"PosXY_", "SizeWH_"};

    for (const Control *c : view.controls()) {
        const std::string name = c->name().toStdString();
        // A name shorter than five characters is taken whole. Lowering the case lets "Timer2"
        // match "timer" below.
        const std::string head = asciiLower(std::string_view(name).substr(0, 5));
        if (head == "timer" || head == "winso")
            continue;
        const bool line = head == "line_";
        // Handles one key of the current control. It holds references to the loop's locals, so it
        // must not outlive this iteration.
        auto capture = [&](const char *prefix) {
            const std::string key = prefix + name;
            // The default doubles as the marker for a missing key, so a key the skin author has
            // not listed is not added.
            if (ReadSetting(paths.file, section, key, keys::kNotSet) == keys::kNotSet)
                return;
            const auto value = line ? lineValueFor(*c, prefix) : valueFor(*c, prefix);
            if (value)
                WriteSetting(paths.file, section, key, *value);
        };
        if (line)
            for (const char *prefix : kLineKeys)
                capture(prefix);
        else
            for (const char *prefix : kControlKeys)
                capture(prefix);
    }
}

} // namespace keystrel::skin
