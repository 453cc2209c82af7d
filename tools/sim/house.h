// The simulated automation server: device states, the device and event lists,
// device commands, events and information commands.
#pragma once

#include "command_handler.h"
#include "scenario.h"

#include "protocol/extensions.h"
#include "protocol/house_commands.h"

namespace keystrel::sim {

class House : public CommandHandler
{
public:
    explicit House(HouseScenario scenario);

    std::string answer(const std::string &command, Clock::time_point now) override;
    // The state of the device with that code, "unknown" when there is none.
    std::string stateOf(const std::string &code, Clock::time_point now) override;

private:
    Device *findDevice(const std::string &code);
    void setStates(const std::vector<std::string> &codes, std::string_view state);
    std::string listEntry(const protocol::house::HouseCommand &asked, const std::string Device::*field) const;
    std::string lightAnswer(const protocol::LightCommand &command);

    HouseScenario m_scenario;
};

} // namespace keystrel::sim
