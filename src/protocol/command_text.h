// The texts inside a command and its answer: several commands joined by "~"
// in one request, the items of a list answer separated by "<BR>", whole
// numbers as command arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keystrel::protocol {

inline constexpr char kCommandJoiner = '~';
// Separates the items of a list answer (and the answers of joined commands).
inline constexpr std::string_view kListSeparator = "<BR>";

// The commands of a request, in order; every "~" separates two of them, so
// empty commands are kept ("a~" is "a" and ""). Views into text.
std::vector<std::string_view> splitCommands(std::string_view text);

// Items joined by "<BR>" (no separator after the last one: the page's footer brings it).
std::string joinList(const std::vector<std::string> &items);
// The same for views of the items.
std::string joinViews(const std::vector<std::string_view> &items);

// Makes text safe as one item of a list answer, as the servers do with the
// names and values they pass on: "<" and ">" become "(" and ")", so no
// "<BR>" can form inside it or across its joins with other items.
void neutraliseListText(std::string &text);

// The items of a list answer: a "<BR>" separates two items or ends the last
// one, so an empty text holds none and "a<BR>" holds only "a". Views into text.
std::vector<std::string_view> splitList(std::string_view text);

// A whole decimal number (an optional "+" or "-" sign); nothing when the text is not one.
std::optional<long long> parseWhole(std::string_view text);

} // namespace keystrel::protocol
