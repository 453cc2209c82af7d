// The raw line layer of an MPD connection, with bounded waits.
#include "mpd_raw.h"

#include <algorithm>
#include <cerrno>
#include <mpd/client.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace keystrel::musicserver {

namespace {

// The connection's own timeout: MPD silent this long is not answering.
constexpr int kSilenceMs = 3000;

} // namespace

RawExchange::RawExchange(mpd_connection *c, Clock::time_point deadline)
    : m_async(mpd_connection_get_async(c))
    , m_deadline(deadline)
{
}

const char *RawExchange::line()
{
    while (true) {
        if (const char *l = mpd_async_recv_line(m_async))
            return l;
        wait();
    }
}

void RawExchange::bytes(char *to, std::size_t length)
{
    while (length > 0) {
        const std::size_t got = mpd_async_recv_raw(m_async, to, length);
        to += got;
        length -= got;
        if (length > 0)
            wait();
    }
}

void RawExchange::wait()
{
    if (mpd_async_get_error(m_async) != MPD_ERROR_SUCCESS)
        throw MpdConnectionFailed(mpd_async_get_error_message(m_async));
    const int wanted = mpd_async_events(m_async);
    pollfd p { mpd_async_get_fd(m_async), 0, 0 };
    if (wanted & MPD_ASYNC_EVENT_READ)
        p.events |= POLLIN;
    if (wanted & MPD_ASYNC_EVENT_WRITE)
        p.events |= POLLOUT;
    if (!p.events)
        throw MpdUnavailable("a line of MPD's reply does not fit the connection's buffer");
    // What comes is acknowledged at once: MPD sends the last bytes of a reply
    // only once those before them are acknowledged, and a receiver that
    // delays its acknowledgements (as the kernel does on a connection that
    // looks like a dialogue) would hold every reply back some 40 ms. The
    // kernel leaves this mode by itself, so it is asked for at every wait.
    const int on = 1;
    ::setsockopt(p.fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    int ready;
    do {
        // A peer that keeps sending a little at a time never falls silent:
        // only the deadline ends that.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - Clock::now());
        if (left.count() <= 0)
            throw MpdUnavailable("MPD's reply did not come in time");
        ready = ::poll(&p, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), kSilenceMs)));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        throw MpdConnectionFailed("cannot wait for MPD");
    if (ready == 0 && Clock::now() >= m_deadline)
        throw MpdUnavailable("MPD's reply did not come in time");
    if (ready == 0)
        throw MpdConnectionFailed("MPD did not answer");
    int events = 0;
    if (p.revents & POLLIN)
        events |= MPD_ASYNC_EVENT_READ;
    if (p.revents & POLLOUT)
        events |= MPD_ASYNC_EVENT_WRITE;
    if (p.revents & (POLLHUP | POLLERR))
        events |= MPD_ASYNC_EVENT_HUP | MPD_ASYNC_EVENT_ERROR | MPD_ASYNC_EVENT_READ;
    if (!mpd_async_io(m_async, static_cast<mpd_async_event>(events)))
        throw MpdConnectionFailed(mpd_async_get_error_message(m_async));
}

} // namespace keystrel::musicserver
