// The house server's runs of broker failures.
#include "connection_streak.h"

namespace keystrel::houseserver {

void ConnectionStreak::accepted(Clock::time_point now)
{
    m_acceptedAt = now;
    m_confirmed = false;
    m_working = false;
}

bool ConnectionStreak::confirmed()
{
    m_confirmed = true;
    if (m_said == Said::Up || m_flapped)
        return false;
    m_said = Said::Up;
    return true;
}

bool ConnectionStreak::working(Clock::time_point now) const
{
    return m_confirmed && m_acceptedAt && now - *m_acceptedAt >= kSteady;
}

bool ConnectionStreak::check(Clock::time_point now)
{
    if (m_working || !working(now))
        return false;
    // The run of failures is over.
    m_working = true;
    m_failed = 0;
    m_failureSaid = false;
    m_flapped = false;
    if (m_said == Said::Up)
        return false;
    m_said = Said::Up;
    return true;
}

ConnectionStreak::End ConnectionStreak::ended(Clock::time_point now)
{
    check(now);
    End end;
    end.wasAccepted = m_acceptedAt.has_value();
    if (m_acceptedAt)
        end.lasted = now - *m_acceptedAt;
    if (m_working) {
        // A new run begins with the loss said: a broker restarting is not
        // said again at each attempt until it is back.
        end.say = Say::Lost;
        m_failureSaid = true;
        m_said = Said::Down;
    } else {
        m_flapped = m_flapped || m_confirmed;
        if (!m_failureSaid) {
            end.say = Say::Failed;
            m_failureSaid = true;
            m_said = Said::Down;
        }
    }
    end.pauseMs = reconnectPauseMs(m_failed);
    // Past this the pause is the longest anyway; no overflow however long
    // the broker stays away.
    constexpr int kEnoughFailures = 32;
    if (m_failed < kEnoughFailures)
        ++m_failed;
    m_acceptedAt.reset();
    m_confirmed = false;
    m_working = false;
    return end;
}

} // namespace keystrel::houseserver
