// Settings files and server replies are 8-bit text. At the screen they are
// read as UTF-8 when they are valid UTF-8, and as Windows-1252 otherwise.
#pragma once

#include <QPixmap>
#include <QString>
#include <string>

namespace keystrel::forms {

QString fromSettingText(const std::string &bytes);
std::string toSettingText(const QString &text);

// The picture in the file a setting names. The path goes to the system as
// the setting's bytes, never through a text conversion, so a name written in
// another code page still opens. A null picture when it is missing, not a
// regular file, larger than any picture the panel shows (in bytes, or in
// pixels as its header claims them), or unreadable.
inline constexpr qint64 MaxPicturePixels = 4096 * 4096;
QPixmap pictureFromFile(const std::string &path);

} // namespace keystrel::forms
