// Where a skin lives and how its values read. Toolkit-free: the skin pass
// over the forms builds on this.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keystrel::skin {

// The section of skin.ini that each view reads.
enum class ViewKind { Main, Music, Web, Media };
const char *sectionOf(ViewKind view);

struct SkinPaths
{
    std::string folder; // "<program folder>/skin/<Skin>/", empty when no skin
    std::string file;   // folder + "skin.ini"
    bool active() const { return !folder.empty(); }
};

// Reads Options/Skin from the settings file; an empty value means no skin.
SkinPaths skinPaths(const std::string &programDir, const std::string &iniPath);

// A file named in the skin file, relative to the skin folder. Names written
// with Windows separators still find their file.
std::string skinFilePath(const SkinPaths &paths, const std::string &name);

// Whether a value is "none" in any letter case.
bool isNone(const std::string &value);

// Bounds on what a skin may hand to the toolkit. A skin file is edited by
// hand, and a value like 3e9 or a hundred digits must not reach the window
// system's geometry or region code, which works in plain ints and allocates
// by extent. Anything beyond these is far off any screen, so clamping to them
// changes nothing a skin could sensibly mean.
inline constexpr double kMaxCoordinate = 100000; // positions, line ends, region points: +-
inline constexpr double kMaxSize = 100000;       // widths and heights: 0 .. this
inline constexpr double kMinFontSize = 1;        // points
inline constexpr double kMaxFontSize = 500;
inline constexpr int kMaxFontSizeOffset = 500; // FontSizeMod: +-

double clampCoordinate(double value);
double clampSize(double value);
double clampFontSize(double value);

// PosXY_ and SizeWH_ values: the two numbers split at the first comma, then
// clamped to the coordinate and size ranges. Empty when either is not a number.
std::optional<std::pair<double, double>> positionValue(const std::string &text);
std::optional<std::pair<double, double>> sizeValue(const std::string &text);
// FontSize_: its leading number clamped to the font size range; empty when
// it is not above 0 (the size then stays as it is).
std::optional<double> fontSizeValue(const std::string &text);
// FontSizeMod: the whole number, within +-kMaxFontSizeOffset.
int fontSizeOffsetValue(const std::string &text);
// LightButtonWidth: a whole number within the coordinate range; 80 for a
// text that is not a number.
int lightButtonWidthValue(const std::string &text);
// DefaultWidth / DefaultHeight stay texts for the light grid, which falls
// back on its own default when the leading number is 0; a non-zero one is
// rewritten as its whole number clamped to the size range.
std::string imageSizeText(const std::string &text);
// ButtonsPerColumn (0 and negatives are the media grid's to interpret) and
// ButtonFormWidth, as whole numbers within the coordinate and size ranges.
int buttonsPerColumnValue(const std::string &text);
int buttonFormWidthValue(const std::string &text);

// The four corner points of a button polygon from its X and Y region lists:
// point k takes the k-th entry of each, read leniently, rounded halves to
// even and clamped to the coordinate range; entries beyond the fourth are
// ignored. Empty when a list has fewer than four entries or when the four
// points enclose no area (nothing could be drawn or clicked): the caller
// then gives the button its default shape.
using Polygon4 = std::array<std::pair<int, int>, 4>;
std::optional<Polygon4> regionPolygon(const std::vector<std::string> &xs, const std::vector<std::string> &ys);

// A number as capture writes it: plain decimal whatever the locale, whole
// numbers without a point, fractions with the shortest digits that read back
// the same (15.75), never an exponent or a thousands separator.
std::string decimalText(double value);

// Default region lists of the light buttons.
inline constexpr const char *kDefaultOnXRegion = "5,75,64,5";
inline constexpr const char *kDefaultOnYRegion = "5,5,55,55";
inline constexpr const char *kDefaultOffXRegion = "16,75,75,5";
inline constexpr const char *kDefaultOffYRegion = "5,5,55,55";

} // namespace keystrel::skin
