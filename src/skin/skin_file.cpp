// Skin folder paths, region polygons and value helpers.
#include "skin/skin_file.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "common/text_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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
    // Reached only for a value outside the four enumerators, which then reads the main window's
    // section.
    return "Section1";
}

SkinPaths skinPaths(const std::string &programDir, const std::string &iniPath)
{
    SkinPaths paths;
    const std::string name = ReadSetting(iniPath, keys::options::kSection, keys::options::kSkin,
                                         keys::options::kSkinDefault);
    // Both paths stay empty here, so active() is false and SkinMe returns before it parses a skin
    // file.
    if (name.empty())
        return paths;
    paths.folder = programDir + "/" + keys::kSkinFolder + "/" + name + "/";
    paths.file = paths.folder + keys::kSkinFileName;
    return paths;
}

std::string skinFilePath(const SkinPaths &paths, const std::string &name)
{
    std::string relative = name;
    // A value such as buttons\on.png becomes the skin folder followed by buttons/on.png.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return paths.folder + relative;
}

bool isNone(const std::string &value)
{
    return equalsNoCase(value, "none");
}

namespace {

// NaN cannot come out of the lenient readers, but a bound must hold for any double.
double clampTo(double value, double low, double high)
{
    // std::clamp would hand NaN back, since every comparison with it is false. The substitute lies
    // inside each range used here: 1 for font sizes, 0 for coordinates and sizes.
    if (std::isnan(value))
        return low > 0 ? low : 0;
    return std::clamp(value, low, high);
}

// The bound must not be negative, because std::clamp needs its low end at or below its high end.
int clampInt(int value, double bound)
{
    const int b = static_cast<int>(bound);
    return std::clamp(value, -b, b);
}

// Both numbers pass through the same clamp, and a text that does not parse yields no pair at all,
// never half of one.
std::optional<std::pair<double, double>> clampedPair(const std::string &text, double (*clamp)(double))
{
    auto pair = parsePair(text);
    if (!pair)
        return std::nullopt;
    return std::make_pair(clamp(pair->first), clamp(pair->second));
}

// Area of the points inside the polygon by the even-odd rule, the rule the
// button's clip uses (a self-crossing outline still encloses its lobes). Between
// two neighbouring x values where a vertex lies or two edges cross, the inside
// length of a vertical line changes linearly, so its value at the middle
// times the width is exact.
double evenOddArea(const Polygon4 &p)
{
    struct Edge
    {
        double x1, y1, x2, y2;
    };
    // Edge k runs from corner k to the next; the modulo joins the fourth corner back to the first.
    std::array<Edge, 4> edges;
    for (std::size_t k = 0; k < 4; ++k)
        edges[k] = {double(p[k].first), double(p[k].second), double(p[(k + 1) % 4].first),
                    double(p[(k + 1) % 4].second)};
    std::vector<double> xs;
    for (const auto &[x, y] : p)
        xs.push_back(x);
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = i + 1; j < 4; ++j) {
            const Edge &a = edges[i], &b = edges[j];
            const double dax = a.x2 - a.x1, day = a.y2 - a.y1, dbx = b.x2 - b.x1, dby = b.y2 - b.y1;
            const double den = dax * dby - day * dbx;
            // Parallel or zero-length edges have no single crossing point, and their ends are
            // already in xs as corners.
            if (den == 0)
                continue;
            // t and u are the fractions along a and b where their lines meet; the edges themselves
            // cross only if both lie in 0..1. Neighbouring edges add their shared corner again,
            // which the zero-width check below drops.
            const double t = ((b.x1 - a.x1) * dby - (b.y1 - a.y1) * dbx) / den;
            const double u = ((b.x1 - a.x1) * day - (b.y1 - a.y1) * dax) / den;
            if (t >= 0 && t <= 1 && u >= 0 && u <= 1)
                xs.push_back(a.x1 + t * dax);
        }
    }
    std::sort(xs.begin(), xs.end());
    double area = 0;
    for (std::size_t n = 1; n < xs.size(); ++n) {
        const double left = xs[n - 1], right = xs[n];
        if (right <= left)
            continue;
        const double mid = (left + right) / 2;
        std::vector<double> ys;
        for (const Edge &e : edges) {
            // Only edges with ends on opposite sides of mid count. That leaves out vertical edges,
            // so the division is never by zero, and a closed outline gives an even number of hits.
            if ((e.x1 < mid) != (e.x2 < mid))
                ys.push_back(e.y1 + (mid - e.x1) * (e.y2 - e.y1) / (e.x2 - e.x1));
        }
        // Sorted hits pair up as entry and exit. The default "on" region gives 59 * 50 = 2950 for
        // x 5 to 64 and 11 * 25 = 275 for x 64 to 75, in all 3225.
        std::sort(ys.begin(), ys.end());
        for (std::size_t k = 1; k < ys.size(); k += 2)
            area += (right - left) * (ys[k] - ys[k - 1]);
    }
    return area;
}

} // namespace

double clampCoordinate(double value)
{
    return clampTo(value, -kMaxCoordinate, kMaxCoordinate);
}

double clampSize(double value)
{
    return clampTo(value, 0, kMaxSize);
}

double clampFontSize(double value)
{
    return clampTo(value, kMinFontSize, kMaxFontSize);
}

std::optional<std::pair<double, double>> positionValue(const std::string &text)
{
    return clampedPair(text, clampCoordinate);
}

std::optional<std::pair<double, double>> sizeValue(const std::string &text)
{
    return clampedPair(text, clampSize);
}

std::optional<double> fontSizeValue(const std::string &text)
{
    const double size = leadingNumber(text);
    // Written as a negated test so that NaN is refused too. A size of 0.4 passes and is raised to
    // 1 point.
    if (!(size > 0))
        return std::nullopt;
    return clampFontSize(size);
}

int fontSizeOffsetValue(const std::string &text)
{
    return clampInt(leadingInt(text), kMaxFontSizeOffset);
}

int lightButtonWidthValue(const std::string &text)
{
    return isNumeric(text) ? clampInt(leadingInt(text), kMaxCoordinate) : 80;
}

std::string imageSizeText(const std::string &text)
{
    if (leadingNumber(text) == 0)
        return text;
    // A negative number ends as "0", the same text that sends the light grid to its own default.
    return std::to_string(static_cast<int>(clampSize(leadingInt(text))));
}

int buttonsPerColumnValue(const std::string &text)
{
    // Negatives survive down to the lower bound, whereas the form width below turns them into 0.
    return clampInt(leadingInt(text), kMaxCoordinate);
}

int buttonFormWidthValue(const std::string &text)
{
    return static_cast<int>(clampSize(leadingInt(text)));
}

std::optional<Polygon4> regionPolygon(const std::vector<std::string> &xs, const std::vector<std::string> &ys)
{
    if (xs.size() < 4 || ys.size() < 4)
        return std::nullopt;
    Polygon4 points;
    for (std::size_t k = 0; k < 4; ++k)
        points[k] = {clampInt(leadingInt(xs[k]), kMaxCoordinate), clampInt(leadingInt(ys[k]), kMaxCoordinate)};
    // Less than a pixel inside: the clip would hide the whole button.
    if (evenOddArea(points) < 1)
        return std::nullopt;
    return points;
}

std::string decimalText(double value)
{
    if (!std::isfinite(value))
        return "0";
    if (value == 0)
        value = 0; // no "-0"
    // Fixed notation spells out every place, so very large or tiny doubles need over 300
    // characters.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc())
        return "0";
    // to_chars writes no terminating null, so the end pointer sets the length.
    return std::string(buf, end);
}

} // namespace keystrel::skin
