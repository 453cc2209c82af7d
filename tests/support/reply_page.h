// The reply page of the command servers as tests read it: the answer inside
// a well-formed HTTP/1.0 200 reply.
#pragma once

#include "support/sim_client.h"

#include <string>

namespace keystrel::test {

inline const std::string kPageHead = "<HTML><HEAD><TITLE>---</TITLE><META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">"
                                     "<META HTTP-EQUIV=\"Expires\" CONTENT=\"-1\"></HEAD><BODY>";
inline const std::string kPageFoot = "<BR></BODY></HTML>";

// The answer inside a well-formed reply, or a marker text that fails the test's comparison.
inline std::string answerOf(const RawConnection::Received &r)
{
    auto head = r.bytes.find("\r\n\r\n");
    if (!r.closed || head == std::string::npos || r.bytes.rfind("HTTP/1.0 200 OK\r\n", 0) != 0)
        return "<no reply: " + r.bytes + ">";
    std::string body = r.bytes.substr(head + 4);
    if (body.rfind(kPageHead, 0) != 0 || body.size() < kPageHead.size() + kPageFoot.size()
        || body.compare(body.size() - kPageFoot.size(), kPageFoot.size(), kPageFoot) != 0)
        return "<not a reply page: " + body + ">";
    return body.substr(kPageHead.size(), body.size() - kPageHead.size() - kPageFoot.size());
}

} // namespace keystrel::test
