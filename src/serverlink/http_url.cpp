// Absolute "http" URLs and decimal numbers as the download client reads them.
#include "serverlink/http_url.h"

#include "common/text_rules.h"

#include <algorithm>

namespace keystrel::http {

// Checks and reads text for the download client without keeping any state: parseHttpUrl cuts host
// and port out of a URL and relies on readDecimal for the port.
bool hasLineBreak(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

long long readDecimal(const std::string &text, std::size_t from)
{
    std::size_t i = from;
    while (i < text.size() && text[i] == ' ')
        ++i;
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Checked before multiplying: at or below a tenth of the cap, v * 10 + 9 passes it by a
        // few units at most, which min takes back.
        if (v > DecimalCap / 10)
            return DecimalCap;
        v = std::min(v * 10 + (text[i] - '0'), DecimalCap);
    }
    return v;
}

std::optional<Authority> parseHttpUrl(const QByteArray &url)
{
    const std::string work = asciiLower(url.toStdString()) + "/";
    const auto sep = work.find("://");
    if (sep == std::string::npos || work.substr(0, sep) != "http")
        return std::nullopt;
    const std::size_t start = 7;
    const auto slash = work.find('/', start);
    const std::string authority = work.substr(start, slash - start);
    Authority out;
    std::string host = authority;
    const auto colon = authority.find(':');
    if (colon != std::string::npos) {
        const long long port = readDecimal(authority.substr(colon + 1));
        // A colon with no digits after it reads as 0 and is refused too, instead of falling back
        // to 80.
        if (port <= 0 || port > 65535)
            return std::nullopt;
        out.port = static_cast<int>(port);
        host = authority.substr(0, colon);
    }
    if (host.empty())
        return std::nullopt;
    out.host = QByteArray::fromStdString(host);
    return out;
}

} // namespace keystrel::http
