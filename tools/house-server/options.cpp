// Command line of keystrel-house-server.
#include "options.h"

#include <charconv>

namespace keystrel::houseserver {

const char *usageText()
{
    return "usage: keystrel-house-server --config FILE [--port N] [--listen ADDR] [--allow CIDR]...\n"
           "Answers the panel's light commands on HTTP (port 8889, address 127.0.0.1 by default)\n"
           "and carries them out over MQTT: devices, events and information lines as FILE names\n"
           "them ([Broker], [DeviceN], [EventN], [InfoN]). The broker's password is read only\n"
           "from the file [Broker] PasswordFile names.\n"
           "--allow limits the clients that may send commands (repeatable); others are closed at once.\n";
}

std::optional<Options> parseOptions(const std::vector<std::string> &args, std::string &error)
{
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after a help flag, so an unknown argument or a bad port later in the
            // line still fails the whole call.
            o.help = true;
            continue;
        }
        if (arg != "--config" && arg != "--port" && arg != "--listen" && arg != "--allow") {
            error = "unknown argument: " + arg;
            return std::nullopt;
        }
        // An empty value counts as a missing one. The name was checked before this, so an unknown
        // last argument is reported as unknown, not as lacking a value.
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            error = arg + " needs a value";
            return std::nullopt;
        }
        // Steps over the value, so the next turn of the loop starts at the next option.
        const std::string &value = args[++i];
        if (arg == "--port") {
            int port = -1;
            auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            // from_chars stops at the first character that is no digit: "80x" gives 80 with ptr
            // short of the end, and is refused. "70000" parses but is out of range; 0 is let
            // through.
            if (ec != std::errc() || ptr != value.data() + value.size() || port < 0 || port > 65535) {
                error = "not a port: " + value;
                return std::nullopt;
            }
            o.port = port;
        } else if (arg == "--listen") {
            o.listen = value;
        } else if (arg == "--allow") {
            // Each --allow adds a range, while a repeated --port, --listen or --config replaces
            // the earlier value.
            o.allow.push_back(value);
        } else {
            o.config = value;
        }
    }
    // Asking for help needs no configuration file.
    if (!o.help && o.config.empty()) {
        error = "--config FILE is needed";
        return std::nullopt;
    }
    return o;
}

} // namespace keystrel::houseserver
