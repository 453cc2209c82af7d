// The command line of keystrel-music-server and where it finds MPD.
#pragma once

#include "protocol/extensions.h"

#include <optional>
#include <string>
#include <vector>

namespace keystrel::musicserver {

struct Options
{
    int port = 8888;
    std::string listen = "127.0.0.1";
    std::vector<std::string> allow; // CIDR ranges; empty lets every client in
    std::optional<std::string> mpd; // HOST:PORT, HOST or a socket path
    std::string passwordFile;
    bool help = false;
};

// Parses the arguments after the program name; nothing, with error set, on a
// usage error. Address and CIDR texts are checked by the caller.
std::optional<Options> parseOptions(const std::vector<std::string> &args, std::string &error);

// The extensions this server answers beyond the classic commands; its help
// names them.
inline constexpr protocol::Features kOfferedFeatures{.cover = true, .seek = true};

const char *usageText();

// Where MPD is reached. The password is kept apart from the address so that
// describing the target can never show it.
struct MpdTarget
{
    std::string host; // empty: the library's default (socket, then localhost)
    unsigned port = 0; // 0: the library's default (MPD_PORT, then 6600)
    std::string password;

    std::string describe() const;
};

// The option --mpd when given, otherwise MPD_HOST and MPD_PORT as MPD's own
// clients read them ("password@host" included). Nothing, with error set, for a
// port that is not one.
std::optional<MpdTarget> resolveTarget(const std::optional<std::string> &option, const char *envHost,
                                       const char *envPort, std::string &error);

// Volume scales: the player's 0 to 255 and MPD's mixer 0 to 100.
int playerFromMixer(int mixer);
int mixerFromPlayer(long long player);

} // namespace keystrel::musicserver
