// Request framing and request line parsing of the command servers.
#include "protocol/command_request.h"

namespace keystrel::protocol {

std::string commandFromTarget(std::string_view target)
{
    auto scheme = target.find("://");
    if (scheme != std::string_view::npos) {
        auto slash = target.find('/', scheme + 3);
        return slash == std::string_view::npos ? std::string() : std::string(target.substr(slash + 1));
    }
    if (!target.empty() && target.front() == '/')
        target.remove_prefix(1);
    return std::string(target);
}

std::optional<CommandRequest> parseRequestLine(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    auto sp = line.find(' ');
    if (sp == std::string_view::npos || sp == 0)
        return std::nullopt;
    CommandRequest r;
    r.method = std::string(line.substr(0, sp));
    std::string_view rest = line.substr(sp + 1);
    // Searching from the end keeps earlier text whole: "/say HTTP/ now HTTP/1.0" gives the target
    // "/say HTTP/ now". Without a version, the whole rest is the target.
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
    // npos is the largest size_t, so a lone LF match also wins when no CRLF match was found.
    if (lf != std::string_view::npos && lf + 2 < end)
        end = lf + 2;
    return end;
}

RequestFrame frameRequest(std::string_view received, const RequestLimits &limits)
{
    RequestFrame frame;
    const auto lineEnd = received.find('\n');
    if (lineEnd != std::string_view::npos) {
        std::string_view line = received.substr(0, lineEnd);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        frame.line = line;
    }
    const auto end = headerEnd(received);
    const bool complete = end != std::string_view::npos;
    // Until a '\n' arrives, all the bytes count as the line, so an endless first line still
    // reaches its limit.
    const std::size_t lineBytes = lineEnd == std::string_view::npos ? received.size() : lineEnd;
    const std::size_t requestBytes = complete ? end : received.size();
    // Limits are inclusive and are tested before completeness, so a complete request can still be
    // TooLong. The line length counts a '\r' but not the '\n'.
    if (lineBytes > limits.maxLineBytes || requestBytes > limits.maxRequestBytes
        || (!complete && received.size() > limits.maxPendingBytes))
        frame.progress = RequestProgress::TooLong;
    else
        frame.progress = complete ? RequestProgress::Complete : RequestProgress::Incomplete;
    return frame;
}

} // namespace keystrel::protocol
