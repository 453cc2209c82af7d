// The reply page every server of the simulated house answers with, and the
// HTTP/1.0 replies (good and broken) that carry it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keystrel::sim {

// Opens every reply page.
std::string replyHeader();
// Closes every reply page; its "<BR>" also ends the last item of a list answer.
inline constexpr std::string_view kReplyFooter = "<BR></BODY></HTML>";
// Separates the items of a list answer.
inline constexpr std::string_view kListSeparator = "<BR>";

// replyHeader + answer + replyFooter.
std::string replyPage(std::string_view answer);

// Items joined by "<BR>" (no separator after the last one: the footer brings it).
std::string joinList(const std::vector<std::string> &items);

// The name in the Server header; other servers built on this core give their own.
inline constexpr std::string_view kServerName = "keystrel-sim";

// A complete "HTTP/1.0 200 OK" reply with content-length.
std::string okReply(std::string_view body, std::string_view server = kServerName);

// A complete "HTTP/1.0 <code> <reason>" reply with a small error page.
std::string errorReply(int code, std::string_view reason, std::string_view server = kServerName);

// Headers announcing contentLength bytes of HTML, without the body.
std::string replyHead(int code, std::string_view reason, std::size_t contentLength,
                      std::string_view server = kServerName);

} // namespace keystrel::sim
