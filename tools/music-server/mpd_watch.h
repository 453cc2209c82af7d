// MPD's player as MPD last said it was, kept from a second connection that
// waits in MPD's idle mode: MPD tells it when the player, the mixer, the
// outputs, the options or the queue change, and only then is the status read
// again. A poll is then answered without a round trip to MPD.
//
// What is kept is handed out only while it is known to be current: not once
// MPD's word of a change has reached the socket (even before it is read), not
// while the status is being read again nor in the first few milliseconds
// after (MPD reports what changed meanwhile only when idle mode begins), not
// after this server changed MPD itself until a reading taken after that
// change is in, and not while the watching connection is down. Then the
// caller asks MPD itself, as it would without this.
#pragma once

#include "mpd_link.h"
#include "options.h"
#include "player_status.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace keystrel::musicserver {

class MpdWatch
{
public:
    MpdWatch(MpdTarget target, Log log);
    // Stops the watch.
    ~MpdWatch();
    MpdWatch(const MpdWatch &) = delete;
    MpdWatch &operator=(const MpdWatch &) = delete;

    // The player as MPD last reported it, or nothing when that may be old.
    // From any thread.
    std::optional<PlayerStatus> current() const;

    // This server has just changed MPD (a press): what is kept is not handed
    // out again until it has been read after now. From any thread.
    void changedHere();

    // Ends the thread and its connection.
    void stop();

private:
    void run();
    // One turn on a live connection: read, publish, wait in idle mode for a
    // change or a wake-up. A failure is left on the connection for the link
    // to settle.
    bool watchOnce(mpd_connection *c);
    void publish(PlayerStatus status, std::uint64_t readAfter, int idleSocket);
    void forget();
    std::uint64_t changesSoFar() const;
    void waitBeforeRetry();

    Log m_log;
    MpdLink m_link; // used on the thread, but for interrupt()
    mutable std::mutex m_mutex;
    PlayerStatus m_status; // valid while m_socket >= 0
    int m_socket = -1; // the idle connection's, while m_status may be handed out
    MpdLink::Clock::time_point m_readAt {}; // when m_status was handed over
    std::uint64_t m_changesHere = 0; // presses so far
    int m_wake = -1; // eventfd: a press or stop() wakes the thread
    std::atomic_bool m_stopping { false };
    std::chrono::milliseconds m_pause;
    std::thread m_thread;
};

} // namespace keystrel::musicserver
