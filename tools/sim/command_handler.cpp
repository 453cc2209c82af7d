// Joined commands and small parsing helpers shared by the simulated servers.
#include "command_handler.h"

#include "envelope.h"

#include <charconv>
#include <vector>

namespace keystrel::sim {

std::string answerJoined(CommandHandler &handler, const std::string &commandText, Clock::time_point now)
{
    if (commandText.find('~') == std::string::npos)
        return handler.answer(commandText, now);
    std::vector<std::string> answers;
    std::size_t start = 0;
    while (true) {
        auto tilde = commandText.find('~', start);
        answers.push_back(handler.answer(commandText.substr(start, tilde - start), now));
        if (tilde == std::string::npos)
            break;
        start = tilde + 1;
    }
    return joinList(answers);
}

std::optional<long long> parseWhole(const std::string &text)
{
    long long value = 0;
    const char *first = text.data();
    const char *last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last || first == last)
        return std::nullopt;
    return value;
}

} // namespace keystrel::sim
