/*
 * Turns the bytes and the close of an HTTP reply into ordered events for a driver to act on.
 * start() resets the per-reply state, received() gathers the header and then cuts body bytes into
 * pieces, and closed() judges whether the body came whole. The received count links these steps:
 * it moves on only as the driver passes each Piece to handedOut(), which must happen before the
 * next received() or closed().
 */
#include "serverlink/transfer_machine.h"

#include <algorithm>

namespace keystrel::serverlink {

void TransferMachine::start(bool redirectHop)
{
    m_header.clear();
    m_headerPending = true;
    m_redirected = false;
    m_status = 0;
    m_length = -1;
    m_received = 0;
    // Kept across hops, or a redirect loop would never reach kMaxRedirects.
    if (!redirectHop)
        m_redirects = 0;
}

TransferMachine::Count TransferMachine::shownBytes() const
{
    // The raw count can pass the limit, as when a 206 resumes beyond it.
    if (m_settings.maxDownload >= 0)
        return std::min(m_received, m_settings.maxDownload);
    return m_received;
}

TransferMachine::Events TransferMachine::received(const char *data, std::size_t n)
{
    Events out;
    if (n == 0 || m_redirected)
        return out;
    if (!m_headerPending) {
        takeBody(0, n, out);
        return out;
    }
    std::size_t bodyStart = 0;
    switch (m_header.add(data, n, bodyStart)) {
    case http::HeaderCollector::State::TooLarge:
        out.push_back({ .kind = Event::Kind::Failed, .code = FailTooLarge, .ends = true });
        return out;
    case http::HeaderCollector::State::NeedMore:
        return out;
    case http::HeaderCollector::State::Complete:
        break;
    }
    m_headerPending = false;
    readHeader(out);
    // One read may hold both: a header ending at byte 180 of 1000 leaves 820 body bytes at offset
    // 180.
    if (!m_redirected && bodyStart < n)
        takeBody(bodyStart, n - bodyStart, out);
    return out;
}

void TransferMachine::readHeader(Events &out)
{
    const http::ReplyHeader reply = http::parseReplyHeader(m_header.header());
    m_length = reply.contentLength;
    m_status = reply.status;
    out.push_back({ .kind = Event::Kind::HeaderRead });
    const auto refuse = [&out] { out.push_back({ .kind = Event::Kind::Failed, .code = FailReplyCode }); };
    if (!reply.hasStatus) {
        refuse();
        return;
    }
    switch (m_status) {
    case 200:
        m_settings.useResume = false;
        out.push_back({ .kind = Event::Kind::Restart });
        return;
    case 206:
        // The announced length covers only the part that is still missing.
        if (m_settings.useResume && m_length != -1)
            m_length = std::min<Count>(m_length + m_settings.resumeFrom, http::DecimalCap);
        // With useResume, count and length share one base: resuming at 1000 with 500 announced
        // gives length 1500.
        m_received = m_settings.resumeFrom;
        out.push_back({ .kind = Event::Kind::Resume, .total = m_received });
        return;
    case 301:
    case 302:
        if (reply.location && !reply.location->empty()) {
            if (!m_settings.autoRedirect) {
                out.push_back({ .kind = Event::Kind::Moved, .location = *reply.location });
                return;
            }
            // Twenty hops are followed; the twenty-first is refused.
            if (++m_redirects > kMaxRedirects) {
                refuse();
                return;
            }
            m_redirected = true;
            out.push_back({ .kind = Event::Kind::Redirect, .location = *reply.location });
            return;
        }
        break;
    default:
        break;
    }
    // Also reached by a 301 or 302 without a location. The event leaves ends false, so the body is
    // still handed out.
    refuse();
}

void TransferMachine::takeBody(std::size_t offset, std::size_t n, Events &out) const
{
    Count count = static_cast<Count>(n);
    const Count limit = m_settings.maxDownload;
    if (limit >= 0 && m_received + count >= limit) {
        // With limit 1000 and 900 received, a read of 300 is cut to 100.
        count = std::max<Count>(limit - m_received, 0);
        if (count <= 0) {
            out.push_back({ .kind = Event::Kind::LimitReached });
            return;
        }
    }
    out.push_back(
        { .kind = Event::Kind::Block, .offset = offset, .length = static_cast<std::size_t>(count) });
    Count total = m_received;
    for (Count done = 0; done < count;) {
        // packetSize must be above zero, or the loop would not advance. At 1024, 2500 bytes give
        // 1024, 1024 and 452.
        const Count piece = std::min<Count>(m_settings.packetSize, count - done);
        total += piece;
        out.push_back({ .kind = Event::Kind::Piece,
            .offset = offset + static_cast<std::size_t>(done),
            .length = static_cast<std::size_t>(piece),
            .total = total });
        done += piece;
    }
    if (limit >= 0 && total >= limit)
        out.push_back({ .kind = Event::Kind::LimitReached });
}

TransferMachine::Event TransferMachine::closed(int error, bool byUser) const
{
    const Count received = shownBytes();
    const Count limit = m_settings.maxDownload;
    // A body stopped by the limit is not incomplete: length 5000 with limit 1000 reached still
    // finishes.
    bool incomplete = m_length != -1 && m_length != received && (received < limit || limit < 0);
    // A reset is no proof of a whole body unless its announced length arrived.
    if (error != 0 && !(m_length != -1 && received >= m_length))
        incomplete = true;
    // Tested first, so an abort is reported as such even when the body is also short.
    if (byUser)
        return { .kind = Event::Kind::Failed, .code = FailAborted, .ends = true };
    if (incomplete)
        return { .kind = Event::Kind::Failed, .code = FailIncomplete, .ends = true };
    return { .kind = Event::Kind::Finished };
}

} // namespace keystrel::serverlink
