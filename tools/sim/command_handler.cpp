// Joined commands of the simulated servers.
#include "command_handler.h"

#include <vector>

namespace keystrel::sim {

// Runs the joined commands in order through one handler, all with the same time, so a later
// command sees the states an earlier one has set.
std::string answerJoined(CommandHandler &handler, const std::string &commandText, Clock::time_point now)
{
    const auto commands = protocol::splitCommands(commandText);
    if (commands.size() == 1)
        return handler.answer(commandText, now);
    std::vector<std::string> answers;
    answers.reserve(commands.size());
    for (const auto command : commands)
        answers.push_back(handler.answer(std::string(command), now));
    return protocol::joinList(answers);
}

} // namespace keystrel::sim
