// Trimming by a set of blanks.
#include "common/blanks.h"

namespace keystrel {

std::string_view trimBlanks(std::string_view text, std::string_view blanks)
{
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::size_t skipBlanks(std::string_view text, std::size_t at, std::string_view blanks)
{
    while (at < text.size() && isBlank(text[at], blanks))
        ++at;
    return at;
}

} // namespace keystrel
