// Fuzz target: the numbers of a skin file and the text rules under them.
// Input: a value NUL a second value NUL a third. Every value ends within the
// bounds the toolkit is safe with, whatever the text.
#include "common/text_rules.h"
#include "fuzz_input.h"
#include "skin/skin_file.h"

#include <cmath>

using namespace keystrel;
using namespace keystrel::skin;

namespace {

bool within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto f = fuzz::fields(data, size, 3);
    for (const std::string &text : f) {
        if (auto p = positionValue(text))
            FUZZ_CHECK(within(p->first, -kMaxCoordinate, kMaxCoordinate) &&
                       within(p->second, -kMaxCoordinate, kMaxCoordinate));
        if (auto s = sizeValue(text))
            FUZZ_CHECK(within(s->first, 0, kMaxSize) && within(s->second, 0, kMaxSize));
        if (auto fs = fontSizeValue(text))
            FUZZ_CHECK(within(*fs, kMinFontSize, kMaxFontSize));
        FUZZ_CHECK(std::abs(fontSizeOffsetValue(text)) <= kMaxFontSizeOffset);
        FUZZ_CHECK(std::abs(lightButtonWidthValue(text)) <= kMaxCoordinate);
        FUZZ_CHECK(std::abs(buttonsPerColumnValue(text)) <= kMaxCoordinate);
        FUZZ_CHECK(within(buttonFormWidthValue(text), 0, kMaxSize));
        const std::string image = imageSizeText(text);
        FUZZ_CHECK(leadingNumber(image) == 0 || within(leadingNumber(image), 0, kMaxSize));
        (void)isNone(text);
        (void)leadingInt(text);
        (void)parsePair(text);
        if (auto c = parseColorTriple(text))
            FUZZ_CHECK(*c <= 0xFFFFFFu && parseColorTriple(ColorToRGBText(*c)) == c);
        // What capture writes reads back as the same number.
        const double v = clampCoordinate(leadingNumber(text));
        FUZZ_CHECK(leadingNumber(decimalText(v)) == v);
        if (auto n = parseNumber(text))
            FUZZ_CHECK(isNumeric(text));
    }
    const auto xs = splitCommas(f[0]), ys = splitCommas(f[1]);
    if (auto poly = regionPolygon(xs, ys))
        for (const auto &[x, y] : *poly)
            FUZZ_CHECK(std::abs(x) <= kMaxCoordinate && std::abs(y) <= kMaxCoordinate);
    const SkinPaths paths{"/skin/x/", "/skin/x/skin.ini"};
    FUZZ_CHECK(skinFilePath(paths, f[2]).starts_with(paths.folder) || f[2].empty());
    return 0;
}
