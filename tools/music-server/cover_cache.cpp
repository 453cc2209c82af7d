// The last few song pictures.
#include "cover_cache.h"

#include <algorithm>

namespace keystrel::musicserver {

namespace {

std::size_t sizeOf(const Cover &cover)
{
    return cover.bytes ? cover.bytes->size() : 0;
}

} // namespace

CoverCache::CoverCache(std::size_t maxEntries, std::size_t maxBytes)
    : m_maxEntries(maxEntries)
    , m_maxBytes(maxBytes)
{
}

std::optional<Cover> CoverCache::find(const std::string &uri)
{
    const auto it
        = std::find_if(m_entries.begin(), m_entries.end(), [&uri](const Entry &e) { return e.uri == uri; });
    if (it == m_entries.end())
        return std::nullopt;
    // Splicing relinks the node without copying the picture, and the iterator stays valid for the
    // return below.
    m_entries.splice(m_entries.begin(), m_entries, it);
    return it->cover;
}

void CoverCache::put(const std::string &uri, Cover cover)
{
    const auto old
        = std::find_if(m_entries.begin(), m_entries.end(), [&uri](const Entry &e) { return e.uri == uri; });
    // The old picture goes even when the new one is then refused, so find never returns an
    // outdated one.
    if (old != m_entries.end()) {
        m_bytes -= sizeOf(old->cover);
        m_entries.erase(old);
    }
    const std::size_t size = sizeOf(cover);
    // Checked before the loop, which would otherwise empty the cache for a picture that can never
    // fit.
    if (m_maxEntries == 0 || size > m_maxBytes)
        return;
    // With maxBytes 100, 90 held and 30 coming, entries leave from the back until at most 70
    // remain.
    while (!m_entries.empty() && (m_entries.size() >= m_maxEntries || m_bytes + size > m_maxBytes)) {
        m_bytes -= sizeOf(m_entries.back().cover);
        m_entries.pop_back();
    }
    m_entries.push_front({ uri, std::move(cover) });
    m_bytes += size;
}

} // namespace keystrel::musicserver
