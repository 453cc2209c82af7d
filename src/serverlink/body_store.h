// The memory buffer of a download: where a body kept in memory collects,
// with its growth rule (a tenth of its size plus what is needed), a cap, and
// room that a read can fill in place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keystrel::serverlink {

class BodyStore
{
public:
    explicit BodyStore(std::int64_t cap);
    ~BodyStore();
    BodyStore(const BodyStore &) = delete;
    BodyStore &operator=(const BodyStore &) = delete;

    // The capacity after a chunk of n bytes arrives at a store of this
    // capacity holding `used` bytes: unchanged while it fits, else grown by a
    // tenth of the capacity plus what is needed, never past cap.
    static std::int64_t grownCapacity(std::int64_t capacity, std::int64_t used, std::int64_t n, std::int64_t cap);

    // Appends n bytes (already in place when data is spareRoom()); false when
    // the body would pass the cap or memory ran out, and nothing changes.
    bool append(const char *data, int n);
    // Room for a body of this many bytes (at most the cap) when it is
    // announced, so that it is read in place and never grown; failing to
    // make room is no error (the store then grows as usual).
    void reserve(std::int64_t bytes);
    // Room its owner keeps, to take the body back in without a copy: the
    // store fills it in place and never frees it. A body that outgrows it
    // moves to room of the store's own. Only into a store that holds
    // nothing; false otherwise, and nothing changes.
    bool lend(char *room, std::int64_t capacity);
    bool lent() const { return m_lent; }
    // Back to one byte of capacity, nothing held (lent room is forgotten,
    // not freed: its owner has it).
    void clear();
    // Copies what is held to dest (room for used() bytes) and ends as
    // clear() does. A large store gives its pages back as they are copied,
    // so handing a body over never takes twice its size.
    void moveTo(char *dest);
    // Shrinks the capacity to exactly what is held.
    void trim();

    std::int64_t cap() const { return m_cap; }
    // A new cap, for bodies to come (what is held stays).
    void setCap(std::int64_t cap) { m_cap = cap; }

    const char *data() const { return m_data; }
    int used() const { return m_used; }
    int capacity() const { return m_capacity; }
    // Free room after the held bytes, which a read may fill before append().
    char *spareRoom() { return m_data + m_used; }
    std::size_t spareBytes() const { return static_cast<std::size_t>(m_capacity - m_used); }

private:
    bool resize(std::size_t capacity, bool populate = true);

    std::int64_t m_cap;
    char *m_data = nullptr;
    int m_used = 0;
    int m_capacity = 1;
    bool m_lent = false;
};

} // namespace keystrel::serverlink
