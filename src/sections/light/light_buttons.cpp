// The light buttons' keys and fallbacks.
#include "sections/light/light_buttons.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "common/text_rules.h"
#include "sections/light/light_layout.h"

#include <algorithm>

namespace keystrel::light {

namespace K = keys::lights;

namespace {

// A value the settings may leave unset: "err" stands for not set.
std::optional<std::string> setOrNone(std::string value)
{
    if (value == keys::kNotSet)
        return std::nullopt;
    return value;
}

// Text without a number and a plain 0 both count as no size from the skin, so the settings decide:
// "0" reads the key, while "32" comes back as it is and the key is not read.
std::string defaultImageSide(const ButtonSettingReader &read, const std::string &skinValue, const char *key)
{
    if (leadingNumber(skinValue) == 0)
        return read(key, K::kDefaultSideDefault);
    return skinValue;
}

} // namespace

ButtonSettingReader buttonSettingsOf(const std::string &iniPath)
{
    // The path is captured by value, because the reader is kept and called long after the caller's
    // string may be gone.
    return [iniPath](const std::string &key, const std::string &def) {
        return ReadSetting(iniPath, K::kSection, key, def);
    };
}

GridSettings readGridSettings(const ButtonSettingReader &read)
{
    GridSettings g;
    g.onImage = read(K::kDefaultOn, K::kDefaultOnDefault);
    g.offImage = read(K::kDefaultOff, K::kDefaultOffDefault);
    g.unknownImage = read(K::kDefaultUnknown, K::kDefaultUnknownDefault);
    g.configuredCount = buttonCount(read(K::kButtonCount, K::kButtonCountDefault));
    // Both counts are kept: loops and control indexes use the capped one, while the grid's notice
    // needs the number asked for. 20 in the settings gives configuredCount 20 and count 15.
    g.count = std::min(g.configuredCount, kMaxButtons);
    return g;
}

std::string defaultImageWidth(const ButtonSettingReader &read, const std::string &skinValue)
{
    return defaultImageSide(read, skinValue, K::kDefaultWidth);
}

std::string defaultImageHeight(const ButtonSettingReader &read, const std::string &skinValue)
{
    return defaultImageSide(read, skinValue, K::kDefaultHeight);
}

std::optional<std::string> defaultButtonPicture(const ButtonSettingReader &read, bool on, bool taken)
{
    std::optional<std::string> name = setOrNone(
        read(on ? K::kDefaultOnButton : K::kDefaultOffButton, K::kDefaultButtonDefault));
    if (taken)
        return std::nullopt;
    return name;
}

ButtonSettings readButton(const ButtonSettingReader &read, int n)
{
    auto value = [&](const char *suffix, const char *def) { return read(K::buttonKey(n, suffix), def); };
    ButtonSettings b;
    b.onPicture = setOrNone(value(K::kAImage, K::kButtonPartDefault));
    b.onCommand = value(K::kACode, K::kButtonPartDefault);
    b.offPicture = setOrNone(value(K::kBImage, K::kButtonPartDefault));
    b.offCommand = value(K::kBCode, K::kButtonPartDefault);
    b.statusKey = statusKey(b.offCommand);
    // An unset off command gives the key "err", which names no device, so the code stays empty. A
    // key "exB07" would give "B07".
    if (hasStatus(b.statusKey))
        b.deviceCode = deviceCode(b.statusKey);
    b.labelLine1 = value(K::kLabelLine1, K::kLabelLineDefault);
    b.labelLine2 = value(K::kLabelLine2, K::kLabelLineDefault);
    b.posXY = value(K::kPosXY, K::kPosXYDefault);
    return b;
}

std::optional<std::string> statusPicture(const ButtonSettingReader &read, int n, const std::string &state,
                                         const GridSettings &grid)
{
    // The words are compared exactly, so "On" matches none of them. The grid's picture is handed
    // over as the read's default and is used only when the button has no key of its own.
    if (state == "on")
        return read(K::buttonKey(n, K::kImageOn), grid.onImage);
    if (state == "off")
        return read(K::buttonKey(n, K::kImageOff), grid.offImage);
    if (state == "unknown")
        return read(K::buttonKey(n, K::kImageUnknown), grid.unknownImage);
    return std::nullopt;
}

ImageSize statusImageSize(const ButtonSettingReader &read, int n, const std::string &defaultWidth,
                          const std::string &defaultHeight)
{
    // The default goes through the same check as the button's own value, so a default without a
    // number ends at 25 as well. "0" is a number and stays 0, and "-4" is raised to 0.
    return {imageSize(read(K::buttonKey(n, K::kImageWidth), defaultWidth), 25),
            imageSize(read(K::buttonKey(n, K::kImageHeight), defaultHeight), 25)};
}

} // namespace keystrel::light
