// The album covers the demo's simulated music servers hand out: a few
// distinct colourings, each with its album's title, so a change of song is
// seen at a glance.
#pragma once

#include "artwork.h"

#include <vector>

namespace keystrel::art {

// Edge of every cover, in pixels: large enough to stay sharp across most
// of a panel's height.
inline constexpr int coverSize = 480;

// The covers, written below the program folder as "covers/<name>.png".
std::vector<Picture> paintCovers();

} // namespace keystrel::art
