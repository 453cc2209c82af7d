// The one connection to MPD: opened on demand, sent the password, dropped and
// opened again when MPD goes away, with a growing pause between attempts so
// that a missing MPD never makes the server spin.
#pragma once

#include "options.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

struct mpd_connection;

namespace keystrel::musicserver {

// MPD cannot be reached now: the panel gets "error" and asks again.
class MpdUnavailable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The connection failed under an exchange that bypasses its own error state
// (the raw line layer): dropped and, as a failure the link finds itself, tried
// once more on a new connection.
class MpdConnectionFailed : public MpdUnavailable
{
public:
    using MpdUnavailable::MpdUnavailable;
};

// MPD answered, but refused the command (ACK): the connection stays usable.
class MpdRefused : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

using Log = std::function<void(const std::string &)>;

class MpdLink
{
public:
    using Clock = std::chrono::steady_clock;
    // The pause after a failed attempt, doubling while they fail.
    static constexpr std::chrono::milliseconds kFirstPause { 100 };
    static constexpr std::chrono::milliseconds kLongestPause { 5000 };

    // Run on every connection made, after the password: settings MPD keeps
    // per connection. MPD refusing one (an older MPD) leaves the connection
    // as it was.
    using Prepare = std::function<void(mpd_connection *)>;

    MpdLink(MpdTarget target, Log log, Prepare prepare = {});
    ~MpdLink();
    MpdLink(const MpdLink &) = delete;
    MpdLink &operator=(const MpdLink &) = delete;

    // Runs op on a live connection. A connection that turns out broken (MPD
    // restarted, or closed it for being idle) is opened again and op is tried
    // once more. Throws MpdUnavailable or MpdRefused; op itself may throw
    // MpdUnavailable when it finds the connection out of step, which drops it,
    // or MpdConnectionFailed, which drops it and counts as such a break.
    template <class Op> auto run(Op &&op) -> decltype(op(static_cast<mpd_connection *>(nullptr)))
    {
        for (int attempt = 0;; ++attempt) {
            mpd_connection *c = connection();
            std::optional<decltype(op(c))> result;
            try {
                result.emplace(op(c));
            } catch (const MpdConnectionFailed &e) {
                drop(e.what());
                if (!mayTryAgain(attempt == 0))
                    throw;
                continue;
            } catch (const MpdUnavailable &e) {
                drop(e.what());
                throw;
            }
            if (settle(c, attempt == 0))
                return std::move(*result);
        }
    }

    // Opens the connection when it is down and the pause since the last
    // failure has passed; for a timer, so that MPD is found again by itself.
    void maintain();

    bool connected() const { return m_connection != nullptr; }
    // The same, from any thread.
    bool up() const { return m_up; }

    // From any thread, for shutting down: cuts the connection so that what
    // waits on MPD fails at once, and keeps the link from connecting again.
    void interrupt();

private:
    mpd_connection *connection();
    bool tryConnect();
    // True when the last operation on c went through; false to try it again
    // on a new connection; throws otherwise.
    bool settle(mpd_connection *c, bool mayRetry);
    // After a failure that dropped the connection: whether to try again at
    // once on a new one.
    bool mayTryAgain(bool mayRetry);
    void drop(const std::string &why);

    MpdTarget m_target;
    Log m_log;
    Prepare m_prepare;
    mpd_connection *m_connection = nullptr;
    std::atomic_bool m_interrupted {false};
    std::atomic_bool m_up {false};
    std::mutex m_socketMutex;
    int m_socket = -1; // m_connection's, for interrupt()
    Clock::time_point m_nextAttempt {};
    std::chrono::milliseconds m_pause;
    bool m_reportedDown = false;
};

} // namespace keystrel::musicserver
