// What the settings say about the light buttons, toolkit-free: which key of
// the buttons' section each part of a button is read from, and what a missing
// or unusable value falls back to. Loading the pictures is the view's job;
// these rules only name the files.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace keystrel::light {

// Reads one key of the buttons' section, giving `def` when it is absent.
using ButtonSettingReader = std::function<std::string(const std::string &key, const std::string &def)>;

// The reader over a settings file (every read goes to the file).
ButtonSettingReader buttonSettingsOf(const std::string &iniPath);

// The whole grid's values, read at each entry.
struct GridSettings
{
    // Status pictures for a button that names none of its own.
    std::string onImage, offImage, unknownImage;
    int configuredCount = 0; // ButtonCount as the settings give it
    int count = 0;           // the buttons shown: at most kMaxButtons
};
GridSettings readGridSettings(const ButtonSettingReader &read);

// The status images' size for buttons that give none: the skin's value while
// it starts with a number other than 0, otherwise DefaultWidth/DefaultHeight
// (25 when that is absent too).
std::string defaultImageWidth(const ButtonSettingReader &read, const std::string &skinValue);
std::string defaultImageHeight(const ButtonSettingReader &read, const std::string &skinValue);

// The on (off) button picture for buttons that name none:
// DefaultOnButton (DefaultOffButton), taken only when no picture was taken
// yet (by the skin or an earlier entry). Nothing when it is not to be taken.
std::optional<std::string> defaultButtonPicture(const ButtonSettingReader &read, bool on, bool taken);

// One button's settings, button n counted from 1.
struct ButtonSettings
{
    // As the file holds them; "err" when not set. The off command also names
    // the device whose state the button shows.
    std::string onCommand, offCommand;
    std::string statusKey;  // statusKey(offCommand)
    std::string deviceCode; // deviceCode(statusKey); empty without a device
    // The button's own pictures; none: the default button picture, which
    // also stands in for an own picture that cannot be read.
    std::optional<std::string> onPicture, offPicture;
    std::string labelLine1, labelLine2; // "" when not set
    std::string posXY;                  // "err" when not set (see placeLabel)
    bool operator==(const ButtonSettings &) const = default;
};
ButtonSettings readButton(const ButtonSettingReader &read, int n);

// The status picture of button n for a state word: the button's own
// Image_On/Image_Off/Image_Unknown, else the grid's default. Nothing for a
// word that is not "on", "off" or "unknown": the button shows no picture.
std::optional<std::string> statusPicture(const ButtonSettingReader &read, int n, const std::string &state,
                                         const GridSettings &grid);

struct ImageSize
{
    int width = 0, height = 0;
    bool operator==(const ImageSize &) const = default;
};
// The status picture's size of button n: its Image_Width/Image_Height, else
// the given defaults; a value that does not start with a number gives 25.
ImageSize statusImageSize(const ButtonSettingReader &read, int n, const std::string &defaultWidth,
                          const std::string &defaultHeight);

} // namespace keystrel::light
