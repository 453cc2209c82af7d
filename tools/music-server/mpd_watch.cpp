// The second connection to MPD, waiting in idle mode.
#include "mpd_watch.h"

#include <algorithm>
#include <cerrno>
#include <mpd/client.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace keystrel::musicserver {

namespace {

using std::chrono::milliseconds;

// What the panel is told about: the player (state, song, position), the
// mixer and the outputs (volume), the options (stop after the song) and the
// queue (its length, version and the current song's place in it).
constexpr auto kWatched = static_cast<mpd_idle>(
    MPD_IDLE_PLAYER | MPD_IDLE_MIXER | MPD_IDLE_OUTPUT | MPD_IDLE_OPTIONS | MPD_IDLE_QUEUE);

// The position runs on from the last reading while a song plays; MPD says
// nothing when playing falls behind the clock (a stream waiting for data), so
// the reading is taken again now and then to keep that from growing.
constexpr milliseconds kReadAgainWhilePlaying(10000);

// Far more than MPD takes to answer an idle at once with the changes it
// holds, far less than the panel's polling pace.
constexpr milliseconds kSettle(5);

int pollAgainOnSignal(pollfd *fds, nfds_t count, int timeoutMs)
{
    int ready;
    do {
        ready = ::poll(fds, count, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready;
}

void drain(int eventFd)
{
    std::uint64_t count;
    [[maybe_unused]] const ssize_t n = ::read(eventFd, &count, sizeof count);
}

} // namespace

MpdWatch::MpdWatch(MpdTarget target, Log log)
    : m_log(std::move(log))
    , m_link(std::move(target),
          [say = m_log](const std::string &line) { say(line + " (watching for changes)"); })
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_pause(MpdLink::kFirstPause)
{
    if (m_wake < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    m_thread = std::thread([this] { run(); });
}

MpdWatch::~MpdWatch()
{
    stop();
    ::close(m_wake);
}

std::optional<PlayerStatus> MpdWatch::current() const
{
    std::lock_guard lock(m_mutex);
    if (m_socket < 0)
        return std::nullopt;
    // MPD has spoken since (a change, or the connection's end) and the
    // thread has not yet taken it in.
    pollfd p { m_socket, POLLIN, 0 };
    if (::poll(&p, 1, 0) != 0)
        return std::nullopt;
    // A change made while the status was read is reported only when idle
    // mode begins: until MPD has had the time to say so, the reading is not
    // trusted.
    if (MpdLink::Clock::now() - m_readAt < kSettle)
        return std::nullopt;
    return m_status;
}

void MpdWatch::changedHere()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_changesHere;
        m_socket = -1;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
}

void MpdWatch::stop()
{
    m_stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    m_link.interrupt();
    if (m_thread.joinable())
        m_thread.join();
}

void MpdWatch::run()
{
    while (!m_stopping) {
        try {
            m_link.run([this](mpd_connection *c) { return watchOnce(c); });
        } catch (const std::exception &) {
            // MPD away, or refusing to report: polls ask it themselves, and
            // the watch tries again after a pause that grows while it fails.
            forget();
            waitBeforeRetry();
        }
    }
    forget();
}

bool MpdWatch::watchOnce(mpd_connection *c)
{
    const std::uint64_t readAfter = changesSoFar();
    std::optional<PlayerStatus> status = readPlayerStatus(c);
    // Idle mode from before the status is handed out: MPD keeps what changes
    // after the reading for the idle answer, so nothing falls between.
    if (!status || !mpd_send_idle_mask(c, kWatched))
        return false;
    const int fd = mpd_connection_get_fd(c);
    const bool playing = status->state == PlayState::Playing;
    publish(std::move(*status), readAfter, fd);
    m_pause = MpdLink::kFirstPause;

    pollfd p[2] = { { fd, POLLIN, 0 }, { m_wake, POLLIN, 0 } };
    if (pollAgainOnSignal(p, 2, playing ? static_cast<int>(kReadAgainWhilePlaying.count()) : -1) < 0)
        throw MpdUnavailable("cannot wait for MPD's changes");
    forget();
    if (p[1].revents & POLLIN) {
        drain(m_wake);
        if (m_stopping)
            return false;
    }
    // A press, or time to read the position again: leave idle mode to read
    // the status at once. MPD ignores this when it has just answered the
    // idle itself.
    if (!p[0].revents)
        mpd_send_noidle(c);
    mpd_recv_idle(c, false);
    return true;
}

void MpdWatch::publish(PlayerStatus status, std::uint64_t readAfter, int idleSocket)
{
    std::lock_guard lock(m_mutex);
    // A press since the reading began: it may not show in it.
    if (m_changesHere != readAfter)
        return;
    m_status = std::move(status);
    m_socket = idleSocket;
    m_readAt = MpdLink::Clock::now();
}

void MpdWatch::forget()
{
    std::lock_guard lock(m_mutex);
    m_socket = -1;
}

std::uint64_t MpdWatch::changesSoFar() const
{
    std::lock_guard lock(m_mutex);
    return m_changesHere;
}

void MpdWatch::waitBeforeRetry()
{
    const auto until = MpdLink::Clock::now() + m_pause;
    m_pause = std::min(m_pause * 2, MpdLink::kLongestPause);
    while (!m_stopping) {
        const auto left = std::chrono::ceil<milliseconds>(until - MpdLink::Clock::now());
        if (left <= milliseconds(0))
            break;
        // Presses wake the thread too; only stop() ends the pause early.
        pollfd p { m_wake, POLLIN, 0 };
        if (pollAgainOnSignal(&p, 1, static_cast<int>(left.count())) > 0)
            drain(m_wake);
    }
}

} // namespace keystrel::musicserver
