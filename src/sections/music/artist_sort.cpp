// How the exchange sort's outcome is reached without its n² steps.
//
// The exchange (for each i, for each j, swap when key(i) < key(j)) does two
// things. Its first row carries the running maximum through the table: each
// entry that beats the carried one takes its place's old value's role, and
// the first entry of the largest key ends at position 0. Every later row i
// then inserts entry i into the sorted prefix: after the entries of equal
// key, and every group of equal keys larger than it moves its first entry to
// its end (a rotation by one). So each group's final order follows from the
// order its members arrive in and how many smaller entries arrive between
// them; both are counted with Fenwick trees.
#include "sections/music/artist_sort.h"

#include <algorithm>
#include <numeric>

namespace keystrel::music {

namespace {

// Counts per position with prefix sums and "k-th position holding one".
class Fenwick
{
public:
    explicit Fenwick(std::size_t n) : m_tree(n + 1, 0) {}

    void add(std::size_t pos, int delta)
    {
        for (std::size_t i = pos + 1; i < m_tree.size(); i += i & (~i + 1))
            m_tree[i] += delta;
    }
    // Sum over positions below `pos`.
    long long below(std::size_t pos) const
    {
        long long s = 0;
        for (std::size_t i = pos; i > 0; i -= i & (~i + 1))
            s += m_tree[i];
        return s;
    }
    // The position of the k-th (from 0) unit, when every count is 0 or 1.
    std::size_t kth(long long k) const
    {
        std::size_t pos = 0;
        std::size_t step = 1;
        while (step * 2 < m_tree.size())
            step *= 2;
        for (; step > 0; step /= 2) {
            if (pos + step < m_tree.size() && m_tree[pos + step] <= k) {
                pos += step;
                k -= m_tree[pos];
            }
        }
        return pos;
    }

private:
    std::vector<long long> m_tree;
};

// One group of equal keys as it is built: members are inserted into a
// circular array at the logical end, rotations move the logical start.
struct Group
{
    std::vector<std::pair<std::size_t, std::size_t>> inserts; // (entry, physical index)
    std::size_t start = 0;
    long long lessSeen = 0; // smaller entries that had arrived at the last insert

    void rotate(long long by)
    {
        if (!inserts.empty())
            start = static_cast<std::size_t>((static_cast<long long>(start) + by) %
                                             static_cast<long long>(inserts.size()));
    }
    void append(std::size_t entry)
    {
        inserts.emplace_back(entry, start);
        start = (start + 1) % inserts.size();
    }
    // The members in their final logical order.
    void appendOrderTo(std::vector<std::size_t> &out) const
    {
        const std::size_t s = inserts.size();
        std::vector<std::size_t> physical(s);
        Fenwick free(s);
        for (std::size_t i = 0; i < s; ++i)
            free.add(i, 1);
        for (std::size_t t = s; t-- > 0;) {
            std::size_t slot = free.kth(static_cast<long long>(inserts[t].second));
            physical[slot] = inserts[t].first;
            free.add(slot, -1);
        }
        for (std::size_t k = 0; k < s; ++k)
            out.push_back(physical[(start + k) % s]);
    }
};

} // namespace

std::string asciiUpper(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::vector<std::size_t> artistSortOrder(const std::vector<std::string> &names)
{
    const std::size_t n = names.size();
    std::vector<std::size_t> byKey(n);
    std::iota(byKey.begin(), byKey.end(), 0);
    if (n < 2)
        return byKey;

    std::vector<std::string> keys(n);
    for (std::size_t i = 0; i < n; ++i)
        keys[i] = asciiUpper(names[i]);
    std::sort(byKey.begin(), byKey.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::size_t> rank(n);
    std::size_t groups = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (k > 0 && keys[byKey[k]] != keys[byKey[k - 1]])
            ++groups;
        rank[byKey[k]] = groups;
    }
    ++groups;

    // The first row: the running maximum carried through the table.
    std::vector<std::size_t> arrival(n);
    std::iota(arrival.begin(), arrival.end(), 0);
    std::size_t carried = 0;
    for (std::size_t j = 1; j < n; ++j)
        if (rank[carried] < rank[arrival[j]])
            std::swap(carried, arrival[j]);
    arrival[0] = carried;

    // The later rows: insertions in arrival order.
    std::vector<Group> group(groups);
    Fenwick arrived(groups);
    for (std::size_t entry : arrival) {
        Group &g = group[rank[entry]];
        const long long less = arrived.below(rank[entry]);
        g.rotate(less - g.lessSeen);
        g.append(entry);
        g.lessSeen = less;
        arrived.add(rank[entry], 1);
    }

    std::vector<std::size_t> order;
    order.reserve(n);
    for (std::size_t r = 0; r < groups; ++r) {
        group[r].rotate(arrived.below(r) - group[r].lessSeen);
        group[r].appendOrderTo(order);
    }
    return order;
}

void SortArtists(std::vector<std::string> &names)
{
    const std::vector<std::size_t> order = artistSortOrder(names);
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(names[i]));
    names = std::move(sorted);
}

} // namespace keystrel::music
