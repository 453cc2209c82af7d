// Lenient numbers, rounding, colour triples and the clock's line formats.
#include "common/text_rules.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace keystrel {
namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Length of the number at the start of s (after blanks were skipped), 0 when none.
std::size_t numberLength(std::string_view s)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            ++i;
            ++digits;
        }
    }
    // A sign or a point alone is no number, but "5." and ".5" both pass, since digits on either
    // side count.
    if (digits == 0)
        return 0;
    // The exponent counts only when a digit follows it: "12e" and "12e+" give length 2, "12e+3"
    // gives 5.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

double toDouble(std::string_view s)
{
    // std::from_chars accepts a leading minus but not a plus, which numberLength lets through.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec == std::errc::result_out_of_range)
        return (!s.empty() && s.front() == '-') ? -std::numeric_limits<double>::max()
                                                : std::numeric_limits<double>::max();
    return v;
}

const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

// "12abc" gives 12; text without a number at its start gives 0, so a caller can't tell it from a
// written 0.
double leadingNumber(std::string_view text)
{
    text.remove_prefix(skipBlanks(text, 0, kSettingBlanks));
    std::size_t n = numberLength(text);
    return n == 0 ? 0.0 : toDouble(text.substr(0, n));
}

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4. NaN and infinities give 0.
long long roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return 0;
    double r = std::nearbyint(value); // the default rounding mode rounds halves to even
    // The largest long long becomes 2^63 as a double, one more than the type holds, so equality
    // must be caught before the cast, which would be undefined.
    if (r >= static_cast<double>(std::numeric_limits<long long>::max()))
        return std::numeric_limits<long long>::max();
    if (r <= static_cast<double>(std::numeric_limits<long long>::min()))
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(r);
}

bool isNumeric(std::string_view text)
{
    std::string_view t = trimBlanks(text);
    return !t.empty() && numberLength(t) == t.size();
}

std::optional<double> parseNumber(std::string_view text)
{
    if (!isNumeric(text))
        return std::nullopt;
    return toDouble(trimBlanks(text));
}

// Rounds rather than cuts ("3.5" gives 4), then clamps to the range of int.
int leadingInt(std::string_view text)
{
    long long v = roundHalfEven(leadingNumber(text));
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Splits at the first comma only, so "1,2,3" is refused: "2,3" is not numeric.
std::optional<std::pair<double, double>> parsePair(std::string_view text)
{
    std::size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    auto a = parseNumber(text.substr(0, comma));
    auto b = parseNumber(text.substr(comma + 1));
    if (!a || !b)
        return std::nullopt;
    return std::make_pair(*a, *b);
}

// Empty parts are kept: "a,,b" gives three parts, and empty text gives one empty part.
std::vector<std::string> splitCommas(std::string_view text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        parts.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                 : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return parts;
}

// Parts after the third are ignored. "300,0,12.5" gives 255, 0, 12.
std::optional<Rgb> parseColorTriple(std::string_view text)
{
    auto parts = splitCommas(text);
    if (parts.size() < 3)
        return std::nullopt;
    int c[3];
    for (int i = 0; i < 3; ++i) {
        auto v = parseNumber(parts[static_cast<std::size_t>(i)]);
        if (!v)
            return std::nullopt;
        long long r = roundHalfEven(*v);
        // The sign is tested after rounding, so "-0.4" passes as 0 while "-1" refuses the whole
        // triple.
        if (r < 0)
            return std::nullopt;
        c[i] = r > 255 ? 255 : static_cast<int>(r);
    }
    return makeRgb(c[0], c[1], c[2]);
}

std::string ColorToRGBText(Rgb colour)
{
    return std::to_string(redOf(colour)) + "," + std::to_string(greenOf(colour)) + "," +
           std::to_string(blueOf(colour));
}

std::string formatDateLine(const std::tm &t)
{
    char buf[32];
    // A month outside 0 to 11 is shown as Jan, keeping the index inside kMonths.
    int month = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
    std::snprintf(buf, sizeof buf, "%s-%02d-%04d", kMonths[month], t.tm_mday, t.tm_year + 1900);
    return buf;
}

std::string formatTimeLine(const std::tm &t)
{
    char buf[32];
    // Hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 01 PM.
    int hour12 = t.tm_hour % 12;
    if (hour12 == 0)
        hour12 = 12;
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %s", hour12, t.tm_min, t.tm_sec,
                  t.tm_hour < 12 ? "AM" : "PM");
    return buf;
}

// Bytes outside A to Z stay as they are, so UTF-8 sequences survive and the locale has no say.
std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && asciiLower(a) == asciiLower(b);
}

} // namespace keystrel
