// Settings files and server replies are 8-bit text. At the screen they are
// read as UTF-8 when they are valid UTF-8, and as Windows-1252 otherwise.
#pragma once

#include <QString>
#include <string>

namespace keystrel::forms {

QString fromSettingText(const std::string &bytes);
std::string toSettingText(const QString &text);

} // namespace keystrel::forms
