// What the music tests read back from the requests a server was sent,
// whether the server is the simulator or the scripted one.
#pragma once

#include "protocol/music_commands.h"

#include <string>
#include <utility>
#include <vector>

namespace keystrel::test {

// Each request as (server, command).
using Requests = std::vector<std::pair<std::string, std::string>>;

// The songs (from 0) started by play-song commands, each followed by `tail`
// (its joined commands, or nothing), in the order they were sent.
inline std::vector<int> startedSongs(const Requests &requests, const std::string &tail)
{
    const std::string head(protocol::music::kPlaySongPrefix);
    std::vector<int> out;
    for (const auto &[server, command] : requests)
        if (command.starts_with(head) && command.ends_with(tail) && command.find('~') == command.size() - tail.size())
            out.push_back(std::stoi(command.substr(head.size())) - 1);
    return out;
}

} // namespace keystrel::test
