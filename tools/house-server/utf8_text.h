// UTF-8 as MQTT and the devices speak it: the one decoder behind the check
// of a payload (is it text a device would send?) and of a configured topic
// (would the broker take it?).
#pragma once

#include <string_view>

namespace keystrel::houseserver {

// Walks text as UTF-8 and hands each code point to accept. False when the
// text is not well-formed (a stray or missing continuation byte, an overlong
// form, a surrogate, a code point past U+10FFFF) or accept refused one.
template <class Accept> bool eachCodePoint(std::string_view text, Accept accept)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (!accept(static_cast<char32_t>(c)))
                return false;
            ++i;
            continue;
        }
        const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2
            : c >= 0xE0 && c <= 0xEF                      ? 3
            : c >= 0xF0 && c <= 0xF4                      ? 4
                                                          : 0;
        if (length == 0 || i + length > text.size())
            return false;
        char32_t cp = c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))
            || (cp >= 0xD800 && cp <= 0xDFFF) || !accept(cp))
            return false;
        i += length;
    }
    return true;
}

// What the broker refuses in a topic although it is well-formed: control
// characters (C0, DEL, C1) and Unicode's noncharacters.
constexpr bool isTopicCharacter(char32_t cp)
{
    return cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F) && !(cp >= 0xFDD0 && cp <= 0xFDEF)
        && (cp & 0xFFFE) != 0xFFFE;
}

} // namespace keystrel::houseserver
