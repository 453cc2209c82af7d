// Turns the request line of a command request into the command it carries.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace keystrel::sim {

struct Request
{
    std::string method;
    std::string target;  // as sent: "http://host:port/command" or "/command"
    std::string command; // the path after the host's "/", verbatim (commands are sent unescaped)
};

// Parses "GET <target> HTTP/1.0". The target may hold spaces (event names are
// sent unescaped), so the version is taken from the end of the line. Returns
// nothing for a line that is not a request.
std::optional<Request> parseRequestLine(std::string_view line);

// The command in a request target.
std::string commandFromTarget(std::string_view target);

// Position just past the blank line that ends a request header, or npos.
std::size_t headerEnd(std::string_view received);

} // namespace keystrel::sim
