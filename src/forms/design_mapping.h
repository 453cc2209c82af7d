// How a view designed at 1024 x 768 pixels maps onto a screen of any size:
// one uniform factor, centred, bars on the sides that are left over.
#pragma once

#include <algorithm>
#include <cmath>

namespace keystrel::forms {

inline constexpr int kDesignWidth = 1024;
inline constexpr int kDesignHeight = 768;

struct DesignMapping
{
    double factor = 1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;

    static DesignMapping forScreen(int width, int height)
    {
        DesignMapping m;
        if (width <= 0 || height <= 0)
            return m;
        m.factor = std::min(double(width) / kDesignWidth, double(height) / kDesignHeight);
        m.offsetX = (width - kDesignWidth * m.factor) / 2.0;
        m.offsetY = (height - kDesignHeight * m.factor) / 2.0;
        return m;
    }

    double x(double designX) const { return offsetX + designX * factor; }
    double y(double designY) const { return offsetY + designY * factor; }
    double length(double designLength) const { return designLength * factor; }
    // Screen pixel edges of a design span, so neighbouring controls keep touching.
    int edgeX(double designX) const { return int(std::lround(x(designX))); }
    int edgeY(double designY) const { return int(std::lround(y(designY))); }
};

} // namespace keystrel::forms
