// UTF-8 as every reader and writer of outside text here takes it: one rule
// for what is well-formed (no stray or missing continuation byte, no overlong
// form, no surrogate, nothing past U+10FFFF), one encoder, one cut. Text that
// is not well-formed is never decoded in part; what becomes of it is each
// reader's rule, kept as peers and stored files have it: the house server
// refuses such a payload, the screen and the song search read the whole
// text as Windows-1252 (settings files written in that code page), and the
// panel's JSON writer puts U+FFFD for each byte that is no character.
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

// Whether the whole text is well-formed UTF-8.
bool isUtf8(std::string_view text);

// How much of text to keep to hold at most maxBytes bytes without ending
// inside a character: maxBytes, or up to three bytes fewer when a
// well-formed character starts there and runs past maxBytes. Bytes that are
// not well-formed are no character, so text in another code page is cut at
// maxBytes exactly.
std::size_t utf8CutLength(std::string_view text, std::size_t maxBytes);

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
