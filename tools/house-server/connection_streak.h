// What the house server says about its broker and how long it waits before
// it tries again. A connection counts as working once its subscriptions are
// confirmed and it has lasted kSteadyMs: one the broker drops right after it
// was made (a subscription over its packet limit, an access rule, another
// client with the same identity) is a failure like a refused one, so the
// pauses keep growing instead of starting again at 100 ms, and the log hears
// of a run of failures once, not of every attempt in it.
#pragma once

#include "reconnect_pause.h"

#include <chrono>
#include <optional>

namespace keystrel::houseserver {

class ConnectionStreak
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSteady { 10000 };

    // The broker accepted a connection.
    void accepted(Clock::time_point now);
    // Its subscriptions are confirmed; true when that is to be said: the
    // first time in a run of failures, unless connections of this run
    // already came and went (then only once one lasts, see check).
    bool confirmed();
    // While connected, now and then: true, once, when the connection has
    // become working and the log's last word on it was a failure.
    bool check(Clock::time_point now);

    enum class Say { Nothing, Lost, Failed };
    struct End
    {
        Say say = Say::Nothing; // Lost: a working connection ended; Failed: the run's first failure
        bool wasAccepted = false; // the broker had accepted this connection
        Clock::duration lasted {}; // since it was accepted
        int pauseMs = 0; // before the next attempt
    };
    // The attempt or the connection ended.
    End ended(Clock::time_point now);

private:
    enum class Said { Nothing, Up, Down };

    bool working(Clock::time_point now) const;

    int m_failed = 0; // attempts in a row since the last working connection
    bool m_failureSaid = false; // in this run of failures
    bool m_flapped = false; // in this run, a confirmed connection ended before it was working
    Said m_said = Said::Nothing;
    std::optional<Clock::time_point> m_acceptedAt; // this connection's
    bool m_confirmed = false; // this connection's
    bool m_working = false; // this connection's, once seen
};

} // namespace keystrel::houseserver
