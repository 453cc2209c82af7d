// The page every command answer travels in. Servers wrap the answer in it;
// the panel takes it out again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keystrel::protocol {

// Opens every reply page.
inline constexpr std::string_view kReplyHeader
    = "<HTML><HEAD><TITLE>---</TITLE><META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">"
      "<META HTTP-EQUIV=\"Expires\" CONTENT=\"-1\"></HEAD><BODY>";
// Closes every reply page; its "<BR>" also ends the last item of a list answer.
inline constexpr std::string_view kReplyFooter = "<BR></BODY></HTML>";

// kReplyHeader + answer + kReplyFooter.
std::string replyPage(std::string_view answer);

// Takes the page out of a reply in place: every header, then every footer
// (each pass left to right, matches not overlapping), wherever they stand;
// replies of fewer than four bytes stay as they are. Returns the answer's
// length: the answer is the first that many bytes of data.
std::size_t stripEnvelopeInPlace(char *data, std::size_t size);

// The same on a copy.
std::string stripEnvelope(std::string_view raw);

} // namespace keystrel::protocol
