// Command line, MPD target and volume scales of keystrel-music-server.
#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace keystrel::musicserver {

namespace {

// Reads a whole text as a decimal port from lowest to 65535. from_chars takes no sign or leading
// space and reports overflow through ec, and the check on ptr turns away trailing characters, so
// "66x" gives nothing. Callers pass lowest as 1 where a port of 0 has to keep meaning "none
// given".
std::optional<unsigned> portNumber(std::string_view text, unsigned lowest)
{
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < lowest || value > 65535)
        return std::nullopt;
    return value;
}

// A leading "/" is a path in the file system, a leading "@" an abstract socket; an empty host is
// neither.
bool isSocketPath(std::string_view host)
{
    return !host.empty() && (host.front() == '/' || host.front() == '@');
}

} // namespace

const char *usageText()
{
    using protocol::kCoverPrefix;
    using protocol::kFeaturesCommand;
    using protocol::kSeekPrefix;
    // Built on the first call and kept for the life of the program, so the pointer handed out
    // stays valid.
    static const std::string text =
        std::string("usage: keystrel-music-server [--port N] [--listen ADDR] [--allow CIDR]...\n"
                    "                             [--mpd HOST:PORT | --mpd SOCKET] [--password-file FILE]\n"
                    "Answers the panel's music commands on HTTP (port 8888, address 127.0.0.1 by default)\n"
                    "and carries them out on MPD. Without --mpd, MPD is found through MPD_HOST and\n"
                    "MPD_PORT (MPD_HOST may be password@host), then the default socket and localhost:6600.\n"
                    "--allow limits the clients that may send commands (repeatable); others are closed at once.\n"
                    "Beyond the classic commands it answers ") +
        std::string(kFeaturesCommand) + " (\"" + protocol::featuresAnswer(kOfferedFeatures) + "\"),\n" +
        std::string(kSeekPrefix) +
        "S (the current song to second S, clamped to its length; \"error\" when\n"
        "nothing plays or pauses) and GET /" +
        std::string(kCoverPrefix) +
        "N (the picture of the queue's song N: one\n"
        "inside the file, else cover.jpg/cover.png beside it; 404 when there is none or it is\n"
        "larger than " +
        std::to_string(protocol::kMaxCoverBytes / (1024 * 1024)) +
        " MiB). Pictures are read on a second MPD connection; the last few are kept.\n";
    return text.c_str();
}

// Goes through the arguments once, left to right. A repeated option keeps its last value, except
// --allow, which collects them. On failure the result is empty and error says why; --help does not
// end the reading, so a bad argument after it still fails.
std::optional<Options> parseOptions(const std::vector<std::string> &args, std::string &error)
{
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            continue;
        }
        const bool takesValue = arg == "--port" || arg == "--listen" || arg == "--allow" || arg == "--mpd"
            || arg == "--password-file";
        if (!takesValue) {
            error = "unknown argument: " + arg;
            return std::nullopt;
        }
        // The next argument is taken as the value whatever it looks like: "--listen --port" makes
        // "--port" the address.
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            error = arg + " needs a value";
            return std::nullopt;
        }
        const std::string &value = args[++i];
        if (arg == "--port") {
            // Port 0 is let through here, unlike for MPD's port.
            auto port = portNumber(value, 0);
            if (!port) {
                error = "not a port: " + value;
                return std::nullopt;
            }
            o.port = static_cast<int>(*port);
        } else if (arg == "--listen") {
            o.listen = value;
        } else if (arg == "--allow") {
            o.allow.push_back(value);
        } else if (arg == "--mpd") {
            o.mpd = value;
        } else {
            o.passwordFile = value;
        }
    }
    return o;
}

std::string MpdTarget::describe() const
{
    // An empty host and a port of 0 each mean "not given". The password is left out of the text.
    if (host.empty())
        return port ? "the default host, port " + std::to_string(port) : "the default socket or localhost:6600";
    if (isSocketPath(host) || port == 0)
        return host;
    return host + ":" + std::to_string(port);
}

// A given option settles the target alone: neither environment variable is then read, so no
// password comes from MPD_HOST.
std::optional<MpdTarget> resolveTarget(const std::optional<std::string> &option, const char *envHost,
                                       const char *envPort, std::string &error)
{
    MpdTarget t;
    if (option) {
        std::string_view text = *option;
        // "host:port", "[v6]:port", a bare host, or a socket path taken whole.
        auto colon = text.rfind(':');
        const bool bracketed = !text.empty() && text.front() == '[';
        // An unbracketed text is split only at a sole colon: "box:6600" gives host "box" and port
        // 6600, while "::1" stays whole as a host. In "[::1]:6600" the last colon follows "]", so
        // the port is 6600 and the brackets come off, leaving "::1".
        if (!isSocketPath(text) && colon != std::string_view::npos
            && (bracketed ? colon > 0 && text[colon - 1] == ']' : text.find(':') == colon)) {
            auto port = portNumber(text.substr(colon + 1), 1);
            if (!port) {
                error = "not a port in --mpd: " + std::string(text.substr(colon + 1));
                return std::nullopt;
            }
            t.port = *port;
            text = text.substr(0, colon);
            if (bracketed)
                text = text.substr(1, text.size() - 2);
        }
        t.host = std::string(text);
        return t;
    }
    if (envHost && *envHost) {
        std::string host = envHost;
        // "password@host"; a leading "@" names an abstract socket instead.
        auto at = host.find('@');
        // The first "@" divides, so a password cannot contain one, while the host after it may
        // begin with "@".
        if (at != std::string::npos && at > 0) {
            t.password = host.substr(0, at);
            host.erase(0, at + 1);
        }
        t.host = host;
    }
    // Read with or without MPD_HOST; an empty value counts as unset, a malformed one fails.
    if (envPort && *envPort) {
        auto port = portNumber(envPort, 1);
        if (!port) {
            error = std::string("not a port in MPD_PORT: ") + envPort;
            return std::nullopt;
        }
        t.port = *port;
    }
    return t;
}

// Percent to the 0 to 255 scale, rounded to nearest with halves going up: 50 gives 127.5, hence
// 128. A mixer value below 0 becomes 0.
int playerFromMixer(int mixer)
{
    return static_cast<int>(std::lround(std::clamp(mixer, 0, 100) * 255.0 / 100.0));
}

// The way back: 128 gives 50.2, hence 50. Each whole percent survives the round trip, but not each
// player value: 127 gives 50, which returns as 128.
int mixerFromPlayer(long long player)
{
    return static_cast<int>(std::lround(static_cast<double>(std::clamp(player, 0LL, 255LL)) * 100.0 / 255.0));
}

} // namespace keystrel::musicserver
