// The media grid's geometry: which column and row each command button and
// each column title takes. A pure function of the command counts and the
// template's place, so the layout is tested without any toolkit.
#pragma once

#include <vector>

namespace keystrel::media {

// ButtonsPerColumn as the grid uses it: below 1 there is no break rule, so
// the preset 17 applies.
inline constexpr int kPresetButtonsPerColumn = 17;
inline constexpr int kPresetButtonFormWidth = 780;
int effectiveButtonsPerColumn(int buttonsPerColumn);

// Where the templates stand (design pixels) and the skin's grid values.
struct GridTemplate
{
    double buttonLeft = 20, buttonTop = 72, buttonHeight = 35;
    double titleLeft = 20;
    int buttonsPerColumn = kPresetButtonsPerColumn;
    int formWidth = kPresetButtonFormWidth;
};

struct TitlePlace
{
    int column;
    double left;
    int device; // 0-based
};

struct ButtonPlace
{
    int column;
    int row;
    double left;
    double top;
    int device;  // 0-based
    int command; // 0-based index into the flat list of all commands
};

struct ButtonGrid
{
    int columns = 0;        // C
    double columnWidth = 0; // W = formWidth / C; 0 without columns
    std::vector<TitlePlace> titles;
    std::vector<ButtonPlace> buttons;
};

// Columns of the grid: each device takes 1 + m / P (whole division).
int columnCount(const std::vector<int> &commandCounts, int buttonsPerColumn);

// A new column begins at every command whose number within its device is a
// multiple of P; every column has a title with its device's name; all
// columns share the form width.
ButtonGrid BuildButtonGrid(const std::vector<int> &commandCounts, const GridTemplate &t);

} // namespace keystrel::media
