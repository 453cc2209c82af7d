// Joined commands, list answers and number arguments.
#include "protocol/command_text.h"

#include <charconv>

namespace keystrel::protocol {

// Takes command and list texts apart, or puts them together, around a fixed separator. The
// splitters return views into the caller's text, which must outlive them, while the joiners build
// a new string. Joining escapes nothing, so an item that holds the separator comes back as two
// unless neutraliseListText has run on it first.
std::vector<std::string_view> splitCommands(std::string_view text)
{
    std::vector<std::string_view> commands;
    std::size_t start = 0;
    while (true) {
        const auto joiner = text.find(kCommandJoiner, start);
        // The last command runs to the end of the text: "a~" gives "a", then an empty view from
        // position 2, and an empty text gives one empty command.
        commands.push_back(text.substr(start, joiner == std::string_view::npos ? joiner : joiner - start));
        if (joiner == std::string_view::npos)
            return commands;
        start = joiner + 1;
    }
}

namespace {
template <class Items> std::string joined(const Items &items)
{
    // One allocation, however long the list.
    std::size_t size = 0;
    for (const auto &item : items)
        size += item.size() + kListSeparator.size();
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += kListSeparator;
        out += items[i];
    }
    return out;
}
} // namespace

std::string joinList(const std::vector<std::string> &items)
{
    return joined(items);
}

std::string joinViews(const std::vector<std::string_view> &items)
{
    return joined(items);
}

void neutraliseListText(std::string &text)
{
    for (char &c : text) {
        if (c == '<')
            c = '(';
        else if (c == '>')
            c = ')';
    }
}

std::vector<std::string_view> splitList(std::string_view text)
{
    std::vector<std::string_view> items;
    std::size_t start = 0;
    // With "a<BR>b" the second pass finds no separator, takes 6 as end and moves start to 10,
    // which ends the loop. With "a<BR>" start lands on 5, the size, so no empty item follows.
    while (start < text.size()) {
        auto end = text.find(kListSeparator, start);
        if (end == std::string_view::npos)
            end = text.size();
        items.push_back(text.substr(start, end - start));
        start = end + kListSeparator.size();
    }
    return items;
}

std::optional<long long> parseWhole(std::string_view text)
{
    long long value = 0;
    const char *first = text.data();
    const char *last = text.data() + text.size();
    // std::from_chars accepts a "-" but no "+", so the plus is stepped over here.
    if (first != last && *first == '+')
        ++first;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // "12x" stops short of last and a number too big for long long sets ec; both give nothing.
    if (ec != std::errc() || ptr != last || first == last)
        return std::nullopt;
    return value;
}

} // namespace keystrel::protocol
