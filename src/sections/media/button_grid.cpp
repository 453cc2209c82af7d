// The media grid's geometry.
#include "sections/media/button_grid.h"

namespace keystrel::media {

// Turns each device's command count into columns, rows and pixel positions. The column total is
// needed first, since it sets the width every left edge is computed from; BuildButtonGrid then
// walks the devices with one column index running across them all.
int effectiveButtonsPerColumn(int buttonsPerColumn)
{
    return buttonsPerColumn < 1 ? kPresetButtonsPerColumn : buttonsPerColumn;
}

int columnCount(const std::vector<int> &commandCounts, int buttonsPerColumn)
{
    const int p = effectiveButtonsPerColumn(buttonsPerColumn);
    int c = 0;
    for (int m : commandCounts)
        c += 1 + m / p;
    return c;
}

ButtonGrid BuildButtonGrid(const std::vector<int> &commandCounts, const GridTemplate &t)
{
    ButtonGrid g;
    const int p = effectiveButtonsPerColumn(t.buttonsPerColumn);
    g.columns = columnCount(commandCounts, p);
    if (g.columns == 0)
        return g;
    const double w = static_cast<double>(t.formWidth) / g.columns;
    g.columnWidth = w;
    int a = 0, j = 0;
    for (int i = 0; i < static_cast<int>(commandCounts.size()); ++i) {
        g.titles.push_back({a, t.titleLeft + a * w, i});
        int r = 0;
        for (int k = 1; k <= commandCounts[static_cast<std::size_t>(i)]; ++k) {
            // With P 17, command 17 opens the second column, so the first holds 16 buttons and the
            // second 17. A device with 34 commands takes 3 columns, as columnCount's 1 + 34 / 17
            // says.
            if (k % p == 0) {
                ++a;
                g.titles.push_back({a, t.titleLeft + a * w, i});
                r = 0;
            }
            g.buttons.push_back({a, r, t.buttonLeft + a * w, t.buttonTop + r * t.buttonHeight, i, j});
            ++r;
            ++j;
        }
        ++a;
    }
    return g;
}

} // namespace keystrel::media
