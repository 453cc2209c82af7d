// Reads a scenario file (JSON) into a Scenario.
#pragma once

#include "scenario.h"

#include <optional>
#include <string>

namespace keystrel::sim {

// Nothing, with a message in error, when the file cannot be read or does not
// describe a scenario.
std::optional<Scenario> loadScenario(const std::string &path, std::string &error);
std::optional<Scenario> parseScenario(const std::string &json, std::string &error);

} // namespace keystrel::sim
