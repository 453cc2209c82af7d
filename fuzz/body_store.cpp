// Fuzz target: the body store under a sequence of operations read from the
// input: appends of given sizes (copied or written in place), clears, trims
// and new caps. What it holds always equals what was appended, never more
// than its cap.
#include "fuzz_input.h"
#include "serverlink/body_store.h"

#include <algorithm>
#include <cstring>

using namespace keystrel;
using namespace keystrel::serverlink;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    BodyStore store(1 + (size > 0 ? data[0] : 0) * 64);
    std::string shadow;
    std::size_t at = 1;
    auto next = [&]() -> int { return at < size ? data[at++] : -1; };
    for (int op; (op = next()) >= 0;) {
        switch (op % 5) {
        case 0:
        case 1: { // append n bytes, copied
            const int n = next() < 0 ? 0 : data[at - 1] * 7;
            const std::string chunk(static_cast<std::size_t>(n), static_cast<char>('a' + op % 26));
            if (store.append(chunk.data(), n)) {
                shadow += chunk;
            }
            break;
        }
        case 2: { // a read fills spare room, then appends it
            const std::size_t n = std::min<std::size_t>(store.spareBytes(), static_cast<std::size_t>(op));
            std::memset(store.spareRoom(), 'z', n);
            if (store.append(store.spareRoom(), static_cast<int>(n)))
                shadow.append(n, 'z');
            break;
        }
        case 3:
            if (op & 8) {
                store.clear();
                shadow.clear();
            } else {
                store.trim();
            }
            break;
        case 4:
            store.setCap(static_cast<std::int64_t>(op) * 97);
            break;
        }
        FUZZ_CHECK(store.used() == static_cast<int>(shadow.size()));
        FUZZ_CHECK(store.used() <= store.capacity());
        FUZZ_CHECK(shadow.empty() || std::memcmp(store.data(), shadow.data(), shadow.size()) == 0);
    }
    const std::int64_t c = BodyStore::grownCapacity(size, size / 3, size * 11, 1 << 20);
    FUZZ_CHECK(c <= (1 << 20) || c == static_cast<std::int64_t>(size));
    return 0;
}
