// Settings files and server replies are 8-bit text. At the screen they are
// read as UTF-8 when they are valid UTF-8, and as Windows-1252 otherwise.
#pragma once

#include "forms/picture_bytes.h"

#include <QPixmap>
#include <QString>
#include <string>
#include <string_view>

namespace keystrel::forms {

QString fromSettingText(const std::string &bytes);
std::string toSettingText(const QString &text);

// A line on screen (a label, a list row) shows at most this many characters,
// on one line, whatever a setting or a server sent: a line break would make
// it taller than its neighbours, and a text of megabytes would cost its
// weight in layout.
inline constexpr int MaxLineChars = 500;
// The bytes of a text that can show in a line: every character takes four
// bytes at most, so nothing past these is ever decoded.
inline constexpr std::size_t MaxLineBytes = 4 * (MaxLineChars + 1) + 4;
// A text as one line: at most MaxLineChars characters (a longer one ends in
// an ellipsis), line breaks and tabs shown as spaces.
QString shownLine(QString text);
// A setting or server text as one line; only the bytes that can show are
// decoded.
QString lineFromSettingText(std::string_view bytes);

// The picture in the file a setting names. The path goes to the system as
// the setting's bytes, never through a text conversion, so a name written in
// another code page still opens. A null picture when it is missing, not a
// regular file, larger than any picture the panel shows in bytes, or not
// one decodePicture takes.
QPixmap pictureFromFile(const std::string &path);

} // namespace keystrel::forms
