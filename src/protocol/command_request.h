// A command request as the servers read it: "GET <target> HTTP/1.0", the
// target either "http://host:port/<command>" or "/<command>", then headers up
// to a blank line.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace keystrel::protocol {

struct CommandRequest
{
    std::string method;
    std::string target; // as sent: "http://host:port/command" or "/command"
    std::string command; // the path after the host's "/", verbatim (commands are sent unescaped)
};

// Parses "GET <target> HTTP/1.0". The target may hold spaces (event names are
// sent unescaped), so the version is taken from the end of the line. Returns
// nothing for a line that is not a request.
std::optional<CommandRequest> parseRequestLine(std::string_view line);

// The command in a request target.
std::string commandFromTarget(std::string_view target);

// Position just past the blank line that ends a request header, or npos.
std::size_t headerEnd(std::string_view received);

inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// How much of a request a server takes before it gives up on the client.
struct RequestLimits
{
    std::size_t maxLineBytes = kNoLimit; // the request line (up to its '\n', or all received)
    std::size_t maxRequestBytes = kNoLimit; // line and headers (up to the blank line, or all received)
    std::size_t maxPendingBytes = kNoLimit; // all received while the request is not complete
};

enum class RequestProgress { Incomplete, TooLong, Complete };

struct RequestFrame
{
    RequestProgress progress = RequestProgress::Incomplete;
    // The request line without its line end, once its '\n' has arrived
    // (also when the request is too long: a server may still log it).
    std::optional<std::string_view> line;
};

// Where the bytes received so far on a connection stand.
RequestFrame frameRequest(std::string_view received, const RequestLimits &limits);

} // namespace keystrel::protocol
