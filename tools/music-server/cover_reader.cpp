// Song pictures read from MPD in chunks.
#include "cover_reader.h"

#include "protocol/extensions.h"

#include <cstdlib>
#include <cstring>
#include <mpd/client.h>

namespace keystrel::musicserver {

namespace {

// Bytes MPD sends in one chunk: MPD reads a picture inside a file anew for
// every chunk, so few large ones (its default is 8 KiB), still well within
// its output buffer.
constexpr unsigned kChunkBytes = 1024 * 1024;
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

// One chunk of "readpicture" or "albumart" at offset. The chunk is read
// whole whatever its announced size, so the connection stays in step.
Chunk readChunk(mpd_connection *c, const char *command, const std::string &uri, std::size_t offset)
{
    Chunk chunk;
    const std::string from = std::to_string(offset);
    if (!mpd_send_command(c, command, uri.c_str(), from.c_str(), nullptr))
        return chunk;
    std::optional<std::size_t> binary;
    while (!binary) {
        mpd_pair *pair = mpd_recv_pair(c);
        if (!pair)
            break;
        if (std::strcmp(pair->name, "size") == 0)
            chunk.size = std::strtoull(pair->value, nullptr, 10);
        else if (std::strcmp(pair->name, "type") == 0)
            chunk.type = pair->value;
        else if (std::strcmp(pair->name, "binary") == 0)
            binary = static_cast<std::size_t>(std::strtoull(pair->value, nullptr, 10));
        mpd_return_pair(c, pair);
    }
    if (binary) {
        if (*binary > kChunkBytes) {
            // Not what was agreed: the connection cannot be trusted to be in step.
            throw MpdUnavailable("MPD sent a picture chunk of " + std::to_string(*binary) + " bytes");
        }
        chunk.data.resize(*binary);
        if (!mpd_recv_binary(c, chunk.data.data(), chunk.data.size()))
            return chunk;
    }
    mpd_response_finish(c);
    return chunk;
}

} // namespace

CoverReader::CoverReader(MpdTarget target, Log log)
    : m_log(std::move(log))
    , m_link(std::move(target), m_log)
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
    // Bigger chunks where MPD allows them; an MPD that does not know the
    // command sends its default size.
    try {
        m_link.run([this](mpd_connection *c) {
            if (m_limited != c && mpd_run_binarylimit(c, kChunkBytes))
                m_limited = c;
            return true;
        });
    } catch (const MpdRefused &) {
    }
    std::string uri;
    try {
        uri = m_link.run([song](mpd_connection *c) {
            std::string found;
            if (mpd_song *s = mpd_run_get_queue_song_pos(c, static_cast<unsigned>(song - 1))) {
                found = mpd_song_get_uri(s);
                mpd_song_free(s);
            }
            return found;
        });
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
            while (!size || bytes.size() < *size) {
                Chunk chunk
                    = m_link.run([&](mpd_connection *c) { return readChunk(c, command, uri, bytes.size()); });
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
            continue; // MPD has none of this kind (albumart: "No file exists")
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
