// The memory buffer's storage. Small stores come from malloc; large ones get
// a mapping of their own, so that growing by a tenth at a time moves pages
// (mremap) instead of copying the whole body again and again.
#include "serverlink/body_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace keystrel::serverlink {

namespace {

constexpr std::size_t MapThreshold = 256 * 1024;

std::size_t pageRound(std::size_t n)
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}

// Maps the pages of [from, to) in one call instead of one fault per page as
// the body arrives. Only a hint: older kernels refuse it and fault as usual.
void prefault(char *base, std::size_t from, std::size_t to)
{
#ifdef MADV_POPULATE_WRITE
    if (to > from)
        ::madvise(base + from, to - from, MADV_POPULATE_WRITE);
#else
    (void)base, (void)from, (void)to;
#endif
}

// `populate`: map the new pages now (room that is about to be filled) or
// leave them to fault in as bytes arrive (room only announced).
char *resizeStore(
    char *old, std::size_t used, std::size_t oldCapacity, std::size_t capacity, bool populate = true)
{
    const bool wasMapped = oldCapacity > MapThreshold;
    const bool mapped = capacity > MapThreshold;
    if (!wasMapped && !mapped)
        return static_cast<char *>(std::realloc(old, capacity));
    if (wasMapped && mapped) {
        void *p = ::mremap(old, pageRound(oldCapacity), pageRound(capacity), MREMAP_MAYMOVE);
        if (p == MAP_FAILED)
            return nullptr;
        ::madvise(p, pageRound(capacity), MADV_HUGEPAGE);
        if (populate)
            prefault(static_cast<char *>(p), pageRound(oldCapacity), pageRound(capacity));
        return static_cast<char *>(p);
    }
    char *fresh = nullptr;
    if (mapped) {
        void *p = ::mmap(nullptr, pageRound(capacity), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        // Large bodies fill fresh memory page by page; huge pages cut the
        // page faults that cost most of a big download. Only a hint.
        ::madvise(p, pageRound(capacity), MADV_HUGEPAGE);
        fresh = static_cast<char *>(p);
        if (populate)
            prefault(fresh, 0, pageRound(capacity));
    } else {
        fresh = static_cast<char *>(std::malloc(capacity));
        if (!fresh)
            return nullptr;
    }
    std::memcpy(fresh, old, std::min(used, capacity));
    if (wasMapped)
        ::munmap(old, pageRound(oldCapacity));
    else
        std::free(old);
    return fresh;
}

void freeStore(char *p, std::size_t capacity)
{
    if (capacity > MapThreshold)
        ::munmap(p, pageRound(capacity));
    else
        std::free(p);
}

} // namespace

BodyStore::BodyStore(std::int64_t cap) : m_cap(cap), m_data(static_cast<char *>(std::malloc(1))) {}

BodyStore::~BodyStore()
{
    if (m_data && !m_lent)
        freeStore(m_data, static_cast<std::size_t>(m_capacity));
}

std::int64_t BodyStore::grownCapacity(std::int64_t capacity, std::int64_t used, std::int64_t n, std::int64_t cap)
{
    if (capacity >= used + n)
        return capacity;
    return std::min(capacity / 10 + capacity + n, cap);
}

bool BodyStore::resize(std::size_t capacity, bool populate)
{
    if (m_lent) {
        // Out of the lent room into the store's own, which it may grow.
        char *own = static_cast<char *>(std::malloc(1));
        char *p = own ? resizeStore(own, 0, 1, capacity, populate) : nullptr;
        if (!p) {
            std::free(own);
            return false;
        }
        std::memcpy(p, m_data, std::min(static_cast<std::size_t>(m_used), capacity));
        m_data = p;
        m_capacity = static_cast<int>(capacity);
        m_lent = false;
        return true;
    }
    char *p = resizeStore(
        m_data, static_cast<std::size_t>(m_used), static_cast<std::size_t>(m_capacity), capacity, populate);
    if (!p)
        return false;
    m_data = p;
    m_capacity = static_cast<int>(capacity);
    return true;
}

bool BodyStore::append(const char *data, int n)
{
    const std::int64_t needed = static_cast<std::int64_t>(m_used) + n;
    if (needed > m_cap)
        return false;
    const std::int64_t capacity = grownCapacity(m_capacity, m_used, n, m_cap);
    if (capacity != m_capacity && !resize(static_cast<std::size_t>(capacity)))
        return false;
    if (data != m_data + m_used) // already in place when a read filled the spare room
        std::memcpy(m_data + m_used, data, static_cast<std::size_t>(n));
    m_used += n;
    return true;
}

void BodyStore::reserve(std::int64_t bytes)
{
    // Announced is not sent: the room is only mapped, its pages come as the
    // bytes do, so a length that never arrives costs no memory.
    bytes = std::min(bytes, m_cap);
    if (bytes > m_capacity)
        resize(static_cast<std::size_t>(bytes), false);
}

bool BodyStore::lend(char *room, std::int64_t capacity)
{
    if (m_used != 0 || !room || capacity < 1 || capacity > m_cap)
        return false;
    clear();
    std::free(m_data);
    m_data = room;
    m_capacity = static_cast<int>(capacity);
    m_lent = true;
    return true;
}

void BodyStore::clear()
{
    if (m_lent) {
        m_lent = false;
        m_data = static_cast<char *>(std::malloc(1));
    } else if (m_capacity != 1 || !m_data) {
        if (m_data)
            freeStore(m_data, static_cast<std::size_t>(m_capacity));
        m_data = static_cast<char *>(std::malloc(1));
    }
    m_capacity = 1;
    m_used = 0;
}

void BodyStore::moveTo(char *dest)
{
    const auto used = static_cast<std::size_t>(m_used);
    if (m_lent || static_cast<std::size_t>(m_capacity) <= MapThreshold) {
        if (used > 0)
            std::memcpy(dest, m_data, used);
    } else {
        // Steps of whole pages from the page-aligned start of the mapping.
        constexpr std::size_t Step = 4 << 20;
        for (std::size_t at = 0; at < used; at += Step) {
            const std::size_t n = std::min(Step, used - at);
            std::memcpy(dest + at, m_data + at, n);
            ::madvise(m_data + at, pageRound(n), MADV_DONTNEED);
        }
    }
    clear();
}

void BodyStore::trim()
{
    // Lent room is its owner's to size.
    if (!m_lent && m_used > 0 && m_capacity != m_used)
        resize(static_cast<std::size_t>(m_used));
}

} // namespace keystrel::serverlink
