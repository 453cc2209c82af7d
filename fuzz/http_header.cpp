// Fuzz target: a reply header gathered over reads and read. Input: one byte
// giving the size of the reads, then the bytes the server sends. Wherever
// the reads split, the same header is found, it never passes its cap, and
// the body starts inside the read that completed it.
#include "fuzz_input.h"
#include "serverlink/http_header.h"

#include <algorithm>

using namespace keystrel;

namespace {

struct Gathered
{
    http::HeaderCollector::State state = http::HeaderCollector::State::NeedMore;
    std::string header;
    std::size_t bodyAt = 0; // offset of the body in the whole input
};

Gathered gather(std::string_view bytes, std::size_t piece, std::size_t cap)
{
    http::HeaderCollector c(cap);
    Gathered g;
    for (std::size_t at = 0; at < bytes.size() && g.state == http::HeaderCollector::State::NeedMore; at += piece) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        std::size_t bodyStart = 0;
        g.state = c.add(bytes.data() + at, n, bodyStart);
        if (g.state == http::HeaderCollector::State::Complete) {
            FUZZ_CHECK(bodyStart <= n);
            g.bodyAt = at + bodyStart;
        }
        FUZZ_CHECK(c.header().size() <= cap + n);
    }
    g.header = c.header();
    return g;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);
    constexpr std::size_t cap = 4096;
    const Gathered whole = gather(bytes, bytes.size() + 1, cap);
    const Gathered split = gather(bytes, piece, cap);
    if (whole.state == http::HeaderCollector::State::Complete &&
        split.state == http::HeaderCollector::State::Complete) {
        FUZZ_CHECK(whole.header == split.header);
        FUZZ_CHECK(whole.bodyAt == split.bodyAt);
        FUZZ_CHECK(std::string_view(bytes).substr(0, whole.bodyAt) == whole.header);
    }
    if (whole.state == http::HeaderCollector::State::Complete) {
        const http::ReplyHeader h = http::parseReplyHeader(whole.header);
        FUZZ_CHECK(h.contentLength >= -1);
        FUZZ_CHECK(h.hasStatus || h.status == 999);
    }
    (void)http::parseReplyHeader(std::string(bytes));
    std::string lines(bytes);
    for (int i = 0; i < 8 && !lines.empty(); ++i) {
        const std::size_t before = lines.size();
        (void)http::TakeLine(lines);
        FUZZ_CHECK(lines.size() < before);
    }
    return 0;
}
