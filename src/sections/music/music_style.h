// What the music view and the now playing view over it share: the settings
// section they read and the type they are drawn in.
#pragma once

#include <QString>

namespace keystrel::music {

inline constexpr const char *kSection = "Section2";
inline const QString kArial = QStringLiteral("Arial");

} // namespace keystrel::music
