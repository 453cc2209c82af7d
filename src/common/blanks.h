// Blanks and trimming, the one rule for every text read here. A blank is one
// of a few ASCII bytes named by the set a reader passes; nothing depends on
// the locale, and no byte at 0x80 or above is ever a blank, so trimming
// never cuts into a character of UTF-8 or of any 8-bit code page (a no-break
// space stays). Vertical tab, form feed and NUL are no blanks in any set.
#pragma once

#include <cstddef>
#include <string_view>

namespace keystrel {

// The settings file's and the skin's values: spaces and tabs, as the classic
// INI reader removes them. A line break cannot stand in a value.
inline constexpr std::string_view kSettingBlanks = " \t";
// Text a peer sends (a server's answer, an MQTT payload, JSON between its
// tokens): spaces, tabs and the line breaks a line may end in.
inline constexpr std::string_view kLineBlanks = " \t\r\n";
// The parts of a song title: spaces only, as the music lists have always
// compared artists, so a tab written in a file name stays part of the name.
inline constexpr std::string_view kSpaceBlanks = " ";

constexpr bool isBlank(char c, std::string_view blanks = kSettingBlanks)
{
    return blanks.find(c) != std::string_view::npos;
}

// The text without the given blanks at either end.
std::string_view trimBlanks(std::string_view text, std::string_view blanks = kSettingBlanks);

// The first position at or after `at` that holds no blank (text.size() when
// there is none).
std::size_t skipBlanks(std::string_view text, std::size_t at, std::string_view blanks = kSettingBlanks);

} // namespace keystrel
