// Skin folder paths, region polygons and value helpers.
#include "skin/skin_file.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "common/text_rules.h"

#include <algorithm>

namespace keystrel::skin {

const char *sectionOf(ViewKind view)
{
    switch (view) {
    case ViewKind::Main:
        return "Section1";
    case ViewKind::Music:
        return "Section2";
    case ViewKind::Web:
        return "Section3";
    case ViewKind::Media:
        return "Section4";
    }
    return "Section1";
}

SkinPaths skinPaths(const std::string &programDir, const std::string &iniPath)
{
    SkinPaths paths;
    const std::string name = ReadSetting(iniPath, keys::options::kSection, keys::options::kSkin, "");
    if (name.empty())
        return paths;
    paths.folder = programDir + "/" + keys::kSkinFolder + "/" + name + "/";
    paths.file = paths.folder + keys::kSkinFileName;
    return paths;
}

std::string skinFilePath(const SkinPaths &paths, const std::string &name)
{
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return paths.folder + relative;
}

bool isNone(const std::string &value)
{
    return equalsNoCase(value, "none");
}

std::optional<Polygon4> regionPolygon(const std::vector<std::string> &xs, const std::vector<std::string> &ys)
{
    if (xs.size() < 4 || ys.size() < 4)
        return std::nullopt;
    Polygon4 points;
    for (std::size_t k = 0; k < 4; ++k)
        points[k] = {leadingInt(xs[k]), leadingInt(ys[k])};
    return points;
}

} // namespace keystrel::skin
