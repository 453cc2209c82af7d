// The UTF-8 decoder, encoder and cut.
#include "common/utf8.h"

namespace keystrel {

// Turns UTF-8 bytes into code points and back, and finds where a text can be cut without splitting
// a character. decodeUtf8 holds the one test for well-formed bytes: isUtf8 runs a whole text
// through it by way of eachCodePoint, and utf8CutLength asks it how long a character near the cut
// is. appendUtf8 goes the other way and checks nothing, so a surrogate handed to it comes out as
// bytes decodeUtf8 refuses.
Utf8Char decodeUtf8(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80)
        return { lead, 1 };
    // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so they get 0,
    // as a stray continuation byte does.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2
        : lead >= 0xE0 && lead <= 0xEF                      ? 3
        : lead >= 0xF0 && lead <= 0xF4                      ? 4
                                                            : 0;
    if (length == 0 || text.size() - i < length)
        return {};
    // The shift leaves just the lead's payload bits: 0x1F, 0x0F or 0x07. E2 82 AC starts as 2,
    // becomes 0x82, then 0x20AC.
    char32_t cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80)
            return {};
        cp = (cp << 6) | (b & 0x3F);
    }
    // Leads E0 and F0 can still carry overlong forms, and F4 values past the end. Two bytes need
    // no such test, as C2 already gives at least 0x80.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))
        || (cp >= 0xD800 && cp <= 0xDFFF))
        return {};
    return { cp, length };
}

void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isUtf8(std::string_view text)
{
    return eachCodePoint(text, [](char32_t) { return true; });
}

std::size_t utf8CutLength(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text.size();
    // A character is at most four bytes, so only the three before the cut
    // can start one that runs past it.
    for (std::size_t back = 1; back <= 3 && back <= maxBytes; ++back) {
        const std::size_t start = maxBytes - back;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            continue;
        // With maxBytes 4, "abc" followed by a three-byte character finds its lead at 3; length 3
        // is more than the 1 byte that fits, so 3 is kept.
        return decodeUtf8(text, start).length > back ? start : maxBytes;
    }
    return maxBytes;
}

} // namespace keystrel
