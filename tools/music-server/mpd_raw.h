// Commands and replies on a connection's raw line layer, for replies the
// connection's own reading would take whole or wait on without end: a queue
// listing read as it comes while the next windows are already asked for, a
// picture chunk read against a deadline. Every wait is bounded, and all of
// them together by the deadline when there is one.
#pragma once

#include "mpd_link.h"

#include <cstddef>
#include <mpd/async.h>
#include <string>

struct mpd_connection;

namespace keystrel::musicserver {

class RawExchange
{
public:
    using Clock = MpdLink::Clock;

    // Replies are read in full or the connection is given up: on any failure
    // the calls throw MpdConnectionFailed (the socket failed or fell silent)
    // or MpdUnavailable (the deadline passed), and the link drops it.
    explicit RawExchange(mpd_connection *c, Clock::time_point deadline = Clock::time_point::max());

    // Queues a command with its arguments (quoted as MPD wants them); it
    // goes out while a reply is waited for.
    template <class... Args> void send(const char *command, Args... args)
    {
        if (!mpd_async_send_command(m_async, command, static_cast<const char *>(args)..., nullptr))
            throw MpdConnectionFailed(std::string("cannot send ") + command + " to MPD");
    }

    // The next line of a reply, without its newline; valid until the next call.
    const char *line();
    // The next length bytes of a reply (a binary part).
    void bytes(char *to, std::size_t length);

private:
    // Moves bytes between the connection and MPD once the socket allows it.
    void wait();

    mpd_async *m_async;
    Clock::time_point m_deadline;
};

} // namespace keystrel::musicserver
