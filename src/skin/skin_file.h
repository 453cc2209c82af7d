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

// The four corner points of a button polygon from its X and Y region lists:
// point k takes the k-th entry of each, read leniently and rounded halves to
// even; entries beyond the fourth are ignored. Empty when a list has fewer
// than four entries.
using Polygon4 = std::array<std::pair<int, int>, 4>;
std::optional<Polygon4> regionPolygon(const std::vector<std::string> &xs, const std::vector<std::string> &ys);

// Default region lists of the light buttons.
inline constexpr const char *kDefaultOnXRegion = "5,75,64,5";
inline constexpr const char *kDefaultOnYRegion = "5,5,55,55";
inline constexpr const char *kDefaultOffXRegion = "16,75,75,5";
inline constexpr const char *kDefaultOffYRegion = "5,5,55,55";

} // namespace keystrel::skin
