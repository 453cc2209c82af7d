// How much of each kind of answer the links take: a playlist's list, the
// music server's numbers and status words, and every other answer (the
// house server's states, names and information lines; the extensions).
// Also the cap of a command whose caller names none, for a tool that sends
// whatever it is given.
#pragma once

#include "serverlink/transport.h"

#include <string_view>

namespace keystrel::servers {

// A list is sized for 1 000 000 songs of ordinary paths; past its cap the
// whole items within it are kept and the reply counts as cut. The other
// answers keep what fits past their caps and count as cut: an answer all
// the same, so a server that says too much never holds the link.
inline constexpr qint64 kMaxListReplyBytes = 160LL * 1024 * 1024;
inline constexpr qint64 kMaxStatusReplyBytes = 4 * 1024;
inline constexpr qint64 kMaxAnswerBytes = 64 * 1024;

// A list is read in larger pieces.
constexpr serverlink::ReplyCap listReply(qint64 bytes = kMaxListReplyBytes)
{
    return serverlink::ReplyCap{bytes, true, 2048};
}
constexpr serverlink::ReplyCap statusReply()
{
    return serverlink::ReplyCap{kMaxStatusReplyBytes, false, 1024};
}
constexpr serverlink::ReplyCap answerReply()
{
    return serverlink::ReplyCap{kMaxAnswerBytes, false, 1024};
}

// A list for the two playlist lists, a status answer for the music
// server's other commands, an answer for everything else: what each link's
// call chooses for its command.
serverlink::ReplyCap replyCapFor(std::string_view command);

} // namespace keystrel::servers
