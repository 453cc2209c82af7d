// The skin pass: applies the active skin's skin.ini to every control of a
// view, and keeps the per-view values that the sections read afterwards.
#pragma once

#include "skin/skin_file.h"

#include <QPixmap>
#include <string>
#include <vector>

namespace keystrel::forms {
class Form;
}

namespace keystrel::skin {

// What a view keeps from its last skin pass.
struct SkinState
{
    SkinPaths paths;
    int fontSizeOffset = 0;

    // Main window (light grid).
    int lightButtonWidth = 0;
    bool regionsRead = false;
    std::vector<std::string> onXRegion, onYRegion, offXRegion, offYRegion;
    QPixmap onButtonPicture, offButtonPicture;
    bool onPictureTaken = false;
    bool offPictureTaken = false;
    std::string defaultImageWidth = "0";
    std::string defaultImageHeight = "0";

    // Music view: length of one volume bar segment.
    int segmentLength = 37;

    // Media view: grid geometry.
    int buttonsPerColumn = 17;
    int buttonFormWidth = 780;
};

// Applies the skin named in the settings file (iniPath) from the program
// folder's skin folder to view. Each step stands alone: a missing key, a
// value that does not parse or a picture that does not load leaves that one
// property as it was. Never reports anything.
void SkinMe(ViewKind kind, forms::Form &view, const std::string &programDir, const std::string &iniPath,
            SkinState &state);

} // namespace keystrel::skin
