// The command line of keystrel-house-server.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace keystrel::houseserver {

struct Options
{
    std::string config;
    int port = 8889;
    std::string listen = "127.0.0.1";
    std::vector<std::string> allow; // CIDR ranges; empty lets every client in
    bool help = false;
};

// Parses the arguments after the program name; nothing, with error set, on a
// usage error. Address and CIDR texts are checked by the caller.
std::optional<Options> parseOptions(const std::vector<std::string> &args, std::string &error);

const char *usageText();

} // namespace keystrel::houseserver
