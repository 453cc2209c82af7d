// Application-wide set-up: style and the font faces the designs name.
#pragma once

class QApplication;

namespace keystrel::shell {

// Registers metric-close substitutes for Arial, Century Gothic and MS Sans
// Serif, and a style that honours the controls' colours.
void setUpApplication(QApplication &app);

} // namespace keystrel::shell
