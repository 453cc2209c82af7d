// Song pictures read from MPD in chunks.
#include "cover_reader.h"

#include "mpd_raw.h"
#include "protocol/extensions.h"

#include <cstdlib>
#include <cstring>
#include <mpd/client.h>

namespace keystrel::musicserver {

namespace {

using Clock = RawExchange::Clock;

// Bytes MPD sends in one chunk: MPD reads a picture inside a file anew for
// every chunk, so few large ones (its default is 8 KiB), still well within
// its output buffer.
constexpr unsigned kChunkBytes = 1024 * 1024;
// The most chunks one picture may come in: the largest picture handed out in
// MPD's own chunks, for an MPD that cannot make them larger. A peer that
// sends less at a time is not served.
constexpr int kMostChunks = static_cast<int>(protocol::kMaxCoverBytes / (8 * 1024));
// The longest one picture may take, however its bytes come: the next one
// waits behind it, and the panel gives up after ten seconds of silence.
constexpr std::chrono::seconds kPictureTime(5);
// The last few covers: a panel going back and forth between songs, or
// several panels on the same one.
constexpr std::size_t kCachedCovers = 8;
constexpr std::size_t kCachedBytes = 24 * 1024 * 1024;

struct Chunk
{
    std::optional<unsigned long long> size; // of the whole picture; none: there is no picture
    std::string type; // as MPD names it, when it does
    std::string data;
};

bool isAck(const char *line)
{
    return std::strncmp(line, "ACK ", 4) == 0;
}

// The file of the queue's entry at pos; empty when there is none.
std::string songFile(mpd_connection *c, unsigned pos, Clock::time_point deadline)
{
    RawExchange mpd(c, deadline);
    mpd.send("playlistinfo", std::to_string(pos).c_str());
    std::string file;
    for (const char *line = mpd.line(); std::strcmp(line, "OK") != 0; line = mpd.line()) {
        if (isAck(line))
            throw MpdRefused(line); // no such entry
        if (std::strncmp(line, "file: ", 6) == 0)
            file = line + 6;
    }
    return file;
}

// One chunk of "readpicture" or "albumart" at offset, read whole whatever
// its announced size, so the connection stays in step.
Chunk readChunk(mpd_connection *c, const char *command, const std::string &uri, std::size_t offset,
    Clock::time_point deadline)
{
    RawExchange mpd(c, deadline);
    mpd.send(command, uri.c_str(), std::to_string(offset).c_str());
    Chunk chunk;
    for (const char *line = mpd.line(); std::strcmp(line, "OK") != 0; line = mpd.line()) {
        if (isAck(line))
            throw MpdRefused(line); // none of this kind (albumart: "No file exists")
        const char *colon = std::strchr(line, ':');
        if (!colon || colon[1] != ' ')
            continue; // the end of the binary part
        const std::string_view name(line, static_cast<std::size_t>(colon - line));
        const char *value = colon + 2;
        if (name == "size") {
            chunk.size = std::strtoull(value, nullptr, 10);
        } else if (name == "type") {
            chunk.type = value;
        } else if (name == "binary") {
            const unsigned long long length = std::strtoull(value, nullptr, 10);
            if (length > kChunkBytes) {
                // Not what was agreed: the connection cannot be trusted to be in step.
                throw MpdUnavailable("MPD sent a picture chunk of " + std::to_string(length) + " bytes");
            }
            chunk.data.resize(static_cast<std::size_t>(length));
            mpd.bytes(chunk.data.data(), chunk.data.size());
        }
    }
    return chunk;
}

} // namespace

CoverReader::CoverReader(MpdTarget target, Log log)
    : m_log(std::move(log))
    // Bigger chunks where MPD allows them, on every connection made; an MPD
    // that does not know the command sends its default size.
    , m_link(std::move(target), m_log, [](mpd_connection *c) { mpd_run_binarylimit(c, kChunkBytes); })
    , m_cache(kCachedCovers, kCachedBytes)
    , m_thread([this] { run(); })
{
}

CoverReader::~CoverReader()
{
    stop();
}

void CoverReader::fetch(int song, std::shared_ptr<const std::atomic_bool> abandoned, Done done)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping) {
            m_jobs.push_back({ song, std::move(abandoned), std::move(done) });
            m_wake.notify_one();
            return;
        }
    }
    done(std::nullopt);
}

void CoverReader::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_link.interrupt();
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void CoverReader::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping)
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        std::optional<Cover> cover;
        if (!job.abandoned || !job.abandoned->load()) {
            try {
                cover = read(job.song);
            } catch (const std::exception &e) {
                m_log(std::string("no picture of song ") + std::to_string(job.song) + ": " + e.what());
            }
        }
        job.done(std::move(cover));
        lock.lock();
    }
}

std::optional<Cover> CoverReader::read(int song)
{
    const Clock::time_point deadline = Clock::now() + kPictureTime;
    std::string uri;
    try {
        uri = m_link.run(
            [song, deadline](mpd_connection *c) { return songFile(c, static_cast<unsigned>(song - 1), deadline); });
    } catch (const MpdRefused &) {
        return std::nullopt; // no such song in the queue
    }
    if (uri.empty())
        return std::nullopt;
    if (auto cached = m_cache.find(uri))
        return cached;

    // A picture inside the song's file first, then one beside it.
    for (const char *command : { "readpicture", "albumart" }) {
        std::string bytes;
        std::string mpdType;
        std::optional<unsigned long long> size;
        try {
            for (int chunks = 0; !size || bytes.size() < *size; ++chunks) {
                if (chunks == kMostChunks || Clock::now() >= deadline) {
                    m_log("the picture of " + uri + " (" + command + ") "
                        + (chunks == kMostChunks ? "takes more than " + std::to_string(kMostChunks) + " chunks"
                                                 : "was not read within " + std::to_string(kPictureTime.count()) + " s")
                        + "; none is handed out");
                    return std::nullopt;
                }
                Chunk chunk = m_link.run(
                    [&](mpd_connection *c) { return readChunk(c, command, uri, bytes.size(), deadline); });
                if (!chunk.size || (size && *chunk.size != *size))
                    break; // none, or the file changed while it was read
                size = chunk.size;
                if (*size > protocol::kMaxCoverBytes) {
                    m_log("the picture of " + uri + " (" + command + ") has " + std::to_string(*size)
                        + " bytes; at most " + std::to_string(protocol::kMaxCoverBytes) + " are handed out");
                    return std::nullopt;
                }
                if (bytes.empty())
                    bytes.reserve(static_cast<std::size_t>(*size));
                if (chunk.data.empty())
                    break;
                mpdType = chunk.type.empty() ? mpdType : chunk.type;
                bytes += chunk.data;
            }
        } catch (const MpdRefused &) {
            continue; // MPD has none of this kind
        }
        if (!size || *size == 0 || bytes.size() != *size)
            continue;
        std::string type(protocol::pictureType(bytes));
        if (type.empty())
            type = mpdType.empty() ? "application/octet-stream" : mpdType;
        Cover cover { std::make_shared<const std::string>(std::move(bytes)), std::move(type) };
        m_cache.put(uri, cover);
        return cover;
    }
    return std::nullopt;
}

} // namespace keystrel::musicserver
