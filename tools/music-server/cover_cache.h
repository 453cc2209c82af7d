// The pictures of the songs asked for last, kept by song file: a panel asks
// again for the same cover at every change of song and every reopening, and
// a picture read from MPD takes many round trips.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <string>

namespace keystrel::musicserver {

struct Cover
{
    std::shared_ptr<const std::string> bytes; // shared with the replies that carry it
    std::string type; // its content type
};

class CoverCache
{
public:
    // At most maxEntries pictures of maxBytes together; a picture larger
    // than maxBytes on its own is not kept.
    CoverCache(std::size_t maxEntries, std::size_t maxBytes);

    // The picture of a song file, which becomes the most recently used.
    std::optional<Cover> find(const std::string &uri);
    // Keeps a song file's picture, putting out the least recently used ones
    // until it fits.
    void put(const std::string &uri, Cover cover);

    std::size_t size() const { return m_entries.size(); }
    std::size_t bytes() const { return m_bytes; }

private:
    struct Entry
    {
        std::string uri;
        Cover cover;
    };

    std::size_t m_maxEntries;
    std::size_t m_maxBytes;
    std::size_t m_bytes = 0;
    std::list<Entry> m_entries; // most recently used first; a few entries, so a walk is cheap
};

} // namespace keystrel::musicserver
