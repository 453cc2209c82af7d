// Shared rules for reading numbers, colours and dates out of settings and
// skin texts, used by every view.
#pragma once

// The numbers read past a setting's blanks, by the common rule.
#include "common/blanks.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keystrel {

// The leading number of a text, read leniently: leading blanks, a sign,
// digits with an optional fraction and exponent. A text without a leading
// number gives 0 ("12px" -> 12, "abc" -> 0, " -3.5e1x" -> -35).
double leadingNumber(std::string_view text);

// Rounds halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
long long roundHalfEven(double value);

// Whether the whole text (blanks around allowed) is a decimal number.
bool isNumeric(std::string_view text);

// The whole text as a number, when isNumeric.
std::optional<double> parseNumber(std::string_view text);

// leadingNumber, rounded halves to even, clamped to the int range.
int leadingInt(std::string_view text);

// Two numbers "a,b" split at the first comma (the rest is the second
// number); empty when either part is not a number.
std::optional<std::pair<double, double>> parsePair(std::string_view text);

// Splits at every comma.
std::vector<std::string> splitCommas(std::string_view text);

// A 24-bit colour r + 256*g + 65536*b.
using Rgb = std::uint32_t;

// A colour triple "r,g,b": the first three comma parts, each a number
// rounded halves to even, above 255 counting as 255. Empty when there are
// fewer than three parts, a part is not a number, or a part is negative.
std::optional<Rgb> parseColorTriple(std::string_view text);

// "r,g,b" of a colour value, without leading zeros.
std::string ColorToRGBText(Rgb colour);

inline int redOf(Rgb c) { return static_cast<int>(c & 0xff); }
inline int greenOf(Rgb c) { return static_cast<int>((c >> 8) & 0xff); }
inline int blueOf(Rgb c) { return static_cast<int>((c >> 16) & 0xff); }
inline Rgb makeRgb(int r, int g, int b)
{
    return static_cast<Rgb>(r) | (static_cast<Rgb>(g) << 8) | (static_cast<Rgb>(b) << 16);
}

// "mmm-dd-yyyy", English month abbreviations: "Jan-05-2024".
std::string formatDateLine(const std::tm &t);
// "hh:mm:ss AM/PM" on a 12-hour clock: "09:07:30 PM", midnight "12:00:00 AM".
std::string formatTimeLine(const std::tm &t);

// Lower-case copy (ASCII letters only; settings are 8-bit text).
std::string asciiLower(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);

} // namespace keystrel
