// What every simulated server does with a command: the automation server and
// the music servers answer commands; the network side stays the same.
#pragma once

#include "protocol/command_text.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace keystrel::sim {

using Clock = std::chrono::steady_clock;

// The answer of a command that was carried out.
inline constexpr const char *kOk = "ok";

class CommandHandler
{
public:
    virtual ~CommandHandler() = default;
    // Runs one command and returns its answer (the text inside the reply page).
    virtual std::string answer(const std::string &command, Clock::time_point now) = 0;
    // Answer to the test request "sim:state:<what>".
    virtual std::string stateOf(const std::string &what, Clock::time_point now) = 0;
    // Whether a picture request ("GET /cover/N") is answered with pictures;
    // otherwise it is an ordinary command.
    virtual bool servesCovers() const { return false; }
    // The picture of song N (from 1): its bytes, or null when it has none.
    virtual const std::string *coverOf(int /*song*/) const { return nullptr; }
    // Commands whose answer never changes, and that answer, kept by the
    // handler: the server keeps their whole replies made once, as a real
    // server keeps its playlist, instead of copying megabytes per request.
    virtual std::vector<std::string> standingCommands() const { return {}; }
    virtual const std::string *standingAnswer(const std::string & /*command*/) { return nullptr; }
};

// Runs a command text that may hold several commands joined by "~" and joins
// their answers with "<BR>".
std::string answerJoined(CommandHandler &handler, const std::string &commandText, Clock::time_point now);

using protocol::parseWhole;

} // namespace keystrel::sim
