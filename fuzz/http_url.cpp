// Fuzz target: absolute URLs and the decimal numbers of a reply. A URL that
// reads gives a host and a port that fit a request line and the wire.
#include "fuzz_input.h"
#include "serverlink/http_url.h"

using namespace keystrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray url(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (auto a = http::parseHttpUrl(url)) {
        FUZZ_CHECK(!a->host.isEmpty());
        FUZZ_CHECK(a->port >= 1 && a->port <= 65535);
        FUZZ_CHECK(a->host == a->host.toLower());
    }
    (void)http::hasLineBreak(url);
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (std::size_t from : {std::size_t(0), size / 2, size}) {
        const long long n = http::readDecimal(text, from);
        FUZZ_CHECK(n >= 0 && n <= http::DecimalCap);
    }
    return 0;
}
