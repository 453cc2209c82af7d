// Skin capture: writes a view's design values back into the keys that the
// active skin file already lists, so a skin author can start from the design.
#pragma once

#include "skin/skin_file.h"

#include <string>

namespace keystrel::forms {
class Form;
}

namespace keystrel::skin {

// Fills every PosXY_, SizeWH_, FontSize_, FontColorRGB_, BorderColorRGB_ and
// BackColorRGB_ key of the view's section that is present (any value but
// "err") with the control's current value. Controls named timer... or
// winso... are skipped; line_ controls write only their position and size,
// from their end points. A key for a property the control does not have is
// left as it is. Each value goes through the settings store, so the skin file
// is never created and never left half written.
void CaptureSkin(ViewKind kind, const forms::Form &view, const std::string &programDir,
                 const std::string &iniPath);

} // namespace keystrel::skin
