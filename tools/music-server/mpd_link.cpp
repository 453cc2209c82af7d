// Connection to MPD with reconnection and backoff.
#include "mpd_link.h"

#include <algorithm>
#include <mpd/client.h>
#include <sys/socket.h>

namespace keystrel::musicserver {

namespace {

// Also bounds how long one request can wait for a hung MPD.
constexpr unsigned kTimeoutMs = 3000;

} // namespace

MpdLink::MpdLink(MpdTarget target, Log log, Prepare prepare)
    : m_target(std::move(target))
    , m_log(std::move(log))
    , m_prepare(std::move(prepare))
    , m_pause(kFirstPause)
{
}

MpdLink::~MpdLink()
{
    if (m_connection)
        mpd_connection_free(m_connection);
}

// Called repeatedly, this brings the link back with no request waiting; a failed attempt is not
// thrown but only moves m_nextAttempt on.
void MpdLink::maintain()
{
    if (!m_connection && !m_interrupted && Clock::now() >= m_nextAttempt)
        tryConnect();
}

void MpdLink::interrupt()
{
    // Set before the lock is taken: tryConnect() stores the socket under the same mutex and then
    // reads this flag, so a connection made meanwhile is cut either here or there.
    m_interrupted = true;
    std::lock_guard lock(m_socketMutex);
    // Only shut down, not closed: the descriptor belongs to m_connection, which the thread using
    // the link may still be reading from and frees itself in drop().
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
}

mpd_connection *MpdLink::connection()
{
    if (m_interrupted)
        throw MpdUnavailable("stopping");
    if (m_connection)
        return m_connection;
    // Within the pause this fails at once, so requests do not each wait out a connection timeout.
    if (Clock::now() < m_nextAttempt || !tryConnect())
        throw MpdUnavailable("MPD is not reachable at " + m_target.describe());
    return m_connection;
}

bool MpdLink::tryConnect()
{
    mpd_connection *c = mpd_connection_new(m_target.host.empty() ? nullptr : m_target.host.c_str(), m_target.port,
                                           kTimeoutMs);
    // Null means out of memory only; a failed connection still comes back as an object that holds
    // the error and has to be freed.
    if (!c)
        throw std::bad_alloc();
    std::string failure;
    if (mpd_connection_get_error(c) != MPD_ERROR_SUCCESS) {
        failure = mpd_connection_get_error_message(c);
    } else if (!m_target.password.empty() && !mpd_run_password(c, m_target.password.c_str())) {
        // MPD's message names the problem, never the password itself.
        failure = std::string("MPD did not accept the password: ") + mpd_connection_get_error_message(c);
    } else if (m_prepare) {
        m_prepare(c);
        if (mpd_connection_get_error(c) == MPD_ERROR_SERVER)
            mpd_connection_clear_error(c);
        if (mpd_connection_get_error(c) != MPD_ERROR_SUCCESS)
            failure = mpd_connection_get_error_message(c);
    }
    if (!failure.empty()) {
        mpd_connection_free(c);
        // Uses the pause before it is doubled: failures in a row wait 100, 200, 400, 800, 1600,
        // 3200 and then 5000 ms.
        m_nextAttempt = Clock::now() + m_pause;
        if (!m_reportedDown)
            m_log("MPD at " + m_target.describe() + " unavailable (" + failure + "); trying again in the background");
        m_reportedDown = true;
        m_pause = std::min(m_pause * 2, kLongestPause);
        return false;
    }
    {
        std::lock_guard lock(m_socketMutex);
        m_connection = c;
        m_up = true;
        m_socket = mpd_connection_get_fd(c);
        if (m_interrupted) // too late to be cut by interrupt() itself
            ::shutdown(m_socket, SHUT_RDWR);
    }
    m_pause = kFirstPause;
    m_reportedDown = false;
    m_log("connected to MPD at " + m_target.describe());
    return true;
}

void MpdLink::drop(const std::string &why)
{
    if (!m_connection)
        return;
    if (!m_interrupted)
        m_log("lost MPD at " + m_target.describe() + " (" + why + ")");
    // Held across the free, so that interrupt() cannot shut down a descriptor number already
    // closed and perhaps reused.
    std::lock_guard lock(m_socketMutex);
    m_socket = -1;
    mpd_connection_free(m_connection);
    m_connection = nullptr;
    m_up = false;
}

// Judges by the connection's error state, not by what the operation returned; on false, run()
// discards that result and repeats the operation.
bool MpdLink::settle(mpd_connection *c, bool mayRetry)
{
    switch (mpd_connection_get_error(c)) {
    case MPD_ERROR_SUCCESS:
        return true;
    case MPD_ERROR_SERVER: {
        // Copied first, since clearing the error discards the text.
        std::string message = mpd_connection_get_error_message(c);
        // Clearing fails when the connection itself is beyond recovery; it is then dropped like
        // any broken one.
        if (mpd_connection_clear_error(c))
            throw MpdRefused(message);
        drop(message);
        break;
    }
    default:
        drop(mpd_connection_get_error_message(c));
        break;
    }
    if (!mayTryAgain(mayRetry))
        throw MpdUnavailable("MPD connection failed");
    return false;
}

bool MpdLink::mayTryAgain(bool mayRetry)
{
    if (!mayRetry || m_interrupted)
        return false;
    // The first failure after a quiet time is usually MPD having closed an
    // idle connection: reconnect at once rather than after the pause.
    m_nextAttempt = Clock::now();
    return true;
}

} // namespace keystrel::musicserver
