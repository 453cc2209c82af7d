// A review sheet of the demo artwork: the pictures placed as the panel shows
// them, followed by enlarged views of the small ones.
#pragma once

#include "artwork.h"

#include <QImage>

#include <vector>

namespace keystrel::art {

QImage contactSheet(const std::vector<Picture> &pictures);

} // namespace keystrel::art
