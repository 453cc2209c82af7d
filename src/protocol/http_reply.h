// The HTTP/1.0 replies the command servers send: a status line, the server's
// name, the page's type and length, then the page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keystrel::protocol {

inline constexpr std::string_view kHtmlType = "text/html";

// Headers announcing contentLength bytes of the given type (HTML unless
// said), without the body.
std::string replyHead(int code, std::string_view reason, std::size_t contentLength, std::string_view server,
    std::string_view contentType = kHtmlType);

// A complete "HTTP/1.0 200 OK" reply with content-length.
std::string okReply(std::string_view body, std::string_view server);

// A complete "HTTP/1.0 200 OK" reply carrying body, bytes of any value, as contentType.
std::string contentReply(std::string_view body, std::string_view contentType, std::string_view server);

// A complete "HTTP/1.0 <code> <reason>" reply with a small error page.
std::string errorReply(int code, std::string_view reason, std::string_view server);

} // namespace keystrel::protocol
