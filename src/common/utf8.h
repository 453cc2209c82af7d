// UTF-8 as every reader and writer of outside text here takes it: one rule
// for what is well-formed (no stray or missing continuation byte, no overlong
// form, no surrogate, nothing past U+10FFFF), one encoder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keystrel {

// The code point whose UTF-8 form starts at text[i] (i < text.size()) and the
// length of that form; length 0 when the bytes there are not well-formed.
struct Utf8Char
{
    char32_t cp = 0;
    std::size_t length = 0;
};
Utf8Char decodeUtf8(std::string_view text, std::size_t i);

// Appends cp, a code point up to U+10FFFF, in UTF-8.
void appendUtf8(std::string &out, char32_t cp);

// Walks text as UTF-8 and hands each code point to accept. False when the
// text is not well-formed or accept refused one.
template <class Accept> bool eachCodePoint(std::string_view text, Accept accept)
{
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decodeUtf8(text, i);
        if (c.length == 0 || !accept(c.cp))
            return false;
        i += c.length;
    }
    return true;
}

} // namespace keystrel
