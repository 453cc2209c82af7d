// TransferMachine: what one HTTP/1.0 reply means, from the bytes the socket
// gave and the way the connection ended. It owns no socket, file or buffer
// and calls nobody: each step returns the events it found, in order, and the
// socket driver acts on them (signals, body store, file, the next hop).
#pragma once

#include "serverlink/http_header.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace keystrel::serverlink {

class TransferMachine
{
public:
    using Count = std::int64_t;

    // A reply passing through more redirects than this is refused (code 4).
    static constexpr int kMaxRedirects = 20;
    // The failure codes the machine itself gives (the download client's).
    static constexpr int FailIncomplete = 0;
    static constexpr int FailAborted = 1;
    static constexpr int FailReplyCode = 4;
    static constexpr int FailTooLarge = 12;

    // The owner's settings, read when they matter (an owner may change them
    // while a transfer runs, and the change applies from then on).
    struct Settings
    {
        int packetSize = 1024; // bytes per Piece
        Count maxDownload = -1; // body limit; negative: none
        bool useResume = false;
        Count resumeFrom = 0;
        bool autoRedirect = true;
    };

    struct Event
    {
        enum class Kind {
            // The header ended; status() and length() hold its values.
            HeaderRead,
            // 200: the body starts at byte 0 (a resumed target starts over).
            Restart,
            // 206: the body continues the target at `total` (ResumeFrom).
            Resume,
            // 301/302 with a location and no automatic redirect.
            Moved,
            // 301/302 to follow: `location` is the new target; nothing more
            // of this reply follows.
            Redirect,
            // A block of body bytes as read, already cut to the limit: data
            // [offset, offset + length) of the step's bytes (for a file).
            Block,
            // One PacketSize piece of that block; `total` is the count once
            // it is handed out.
            Piece,
            // The body limit is reached: nothing more is wanted.
            LimitReached,
            // A failure; `ends` when it ends the transfer (else the body
            // still follows, as for an unwanted status).
            Failed,
            // The close of a whole reply.
            Finished,
        };
        Kind kind = Kind::Finished;
        int code = 0;
        bool ends = false;
        std::size_t offset = 0;
        std::size_t length = 0;
        Count total = 0;
        std::string location {};
    };
    using Events = std::vector<Event>;

    explicit TransferMachine(std::size_t maxHeaderBytes)
        : m_header(maxHeaderBytes)
    {
    }

    Settings &settings() { return m_settings; }
    const Settings &settings() const { return m_settings; }

    // A new transfer. A redirect hop keeps the count of hops so far; any
    // other start begins that count again.
    void start(bool redirectHop);
    // Bytes the socket gave. Block and Piece events point into them.
    Events received(const char *data, std::size_t n);
    // The driver handed a Piece out: the count moves on only now, so a
    // handler that ends the transfer half-way leaves the count at what it saw.
    void handedOut(const Event &piece) { m_received = piece.total; }
    // The connection ended (error: the socket's error, 0 for a plain
    // close); byUser when the owner aborted it.
    Event closed(int error, bool byUser) const;

    bool headerPending() const { return m_headerPending; }
    int status() const { return m_status; }
    Count length() const { return m_length; }
    // Counted body bytes (from ResumeFrom after a 206), not cut to the limit.
    Count receivedBytes() const { return m_received; }
    // The count as the owner reads it: cut to the limit when there is one.
    Count shownBytes() const;
    bool atLimit() const { return m_settings.maxDownload >= 0 && m_received >= m_settings.maxDownload; }

private:
    void readHeader(Events &out);
    void takeBody(std::size_t offset, std::size_t n, Events &out) const;

    Settings m_settings;
    http::HeaderCollector m_header;
    bool m_headerPending = true;
    bool m_redirected = false;
    int m_status = 0;
    Count m_length = -1;
    Count m_received = 0;
    int m_redirects = 0;
};

} // namespace keystrel::serverlink
