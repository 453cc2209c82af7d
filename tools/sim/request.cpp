// Request line parsing of the simulated servers.
#include "request.h"

namespace keystrel::sim {

std::string commandFromTarget(std::string_view target)
{
    auto scheme = target.find("://");
    if (scheme != std::string_view::npos) {
        // The search starts behind "://", so the slash found is the one that ends the host.
        // Without it the command is empty.
        auto slash = target.find('/', scheme + 3);
        return slash == std::string_view::npos ? std::string() : std::string(target.substr(slash + 1));
    }
    // Only one slash goes; a second one would belong to the command.
    if (!target.empty() && target.front() == '/')
        target.remove_prefix(1);
    return std::string(target);
}

std::optional<Request> parseRequestLine(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    auto sp = line.find(' ');
    if (sp == std::string_view::npos || sp == 0)
        return std::nullopt;
    Request r;
    r.method = std::string(line.substr(0, sp));
    std::string_view rest = line.substr(sp + 1);
    // Without a version the whole rest is the target, and the line still counts as a request.
    auto version = rest.rfind(" HTTP/");
    if (version != std::string_view::npos)
        rest = rest.substr(0, version);
    r.target = std::string(rest);
    r.command = commandFromTarget(rest);
    return r;
}

std::size_t headerEnd(std::string_view received)
{
    auto crlf = received.find("\r\n\r\n");
    auto lf = received.find("\n\n");
    std::size_t end = std::string_view::npos;
    if (crlf != std::string_view::npos)
        end = crlf + 4;
    // npos is the largest size_t, so this also holds when no CRLF blank line was found; otherwise
    // the earlier end wins.
    if (lf != std::string_view::npos && lf + 2 < end)
        end = lf + 2;
    return end;
}

} // namespace keystrel::sim
