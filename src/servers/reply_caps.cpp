// The cap of a command by its kind.
#include "servers/reply_caps.h"

#include "protocol/music_commands.h"

namespace keystrel::servers {

serverlink::ReplyCap replyCapFor(std::string_view command)
{
    if (protocol::music::isPlaylistList(command))
        return listReply();
    if (protocol::music::isMusicCommand(command))
        return statusReply();
    return answerReply();
}

} // namespace keystrel::servers
