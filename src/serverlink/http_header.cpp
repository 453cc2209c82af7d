// Reply header gathering and parsing.
#include "serverlink/http_header.h"

#include "serverlink/http_url.h"

#include "common/text_rules.h"

#include <algorithm>
#include <climits>

namespace keystrel::http {

// Gathers a reply header from reads of any size, then takes it apart line by line. HeaderCollector
// holds the bytes until the empty line has come, and parseReplyHeader cuts such a text up with
// TakeLine. A text without CR LF is returned whole and left empty, so the parsing loop ends on a
// cut-off line too.
std::string TakeLine(std::string &text)
{
    const auto pos = text.find("\r\n");
    std::string line;
    if (pos == std::string::npos) {
        line.swap(text);
        return line;
    }
    line = text.substr(0, pos);
    text.erase(0, pos + 2);
    return line;
}

HeaderCollector::State HeaderCollector::add(const char *data, std::size_t n, std::size_t &bodyStart)
{
    // Only the new bytes (and the three before them) can complete the empty
    // line: searching the whole header again at every read would make a long
    // header cost quadratic time.
    const std::size_t before = m_text.size();
    const std::size_t from = before < 3 ? 0 : before - 3;
    m_text.append(data, n);
    const auto end = m_text.find("\r\n\r\n", from);
    if (end == std::string::npos)
        return m_text.size() > m_max ? State::TooLarge : State::NeedMore;
    // Body bytes from the same read do not count against the cap.
    if (end + 4 > m_max)
        return State::TooLarge;
    // With 100 bytes held that end in CR LF CR and a read starting with LF, end is 97 and the body
    // starts at 97 + 4 - 100 = 1.
    bodyStart = end + 4 - before;
    m_text.resize(end + 4);
    return State::Complete;
}

ReplyHeader parseReplyHeader(const std::string &header)
{
    ReplyHeader out;
    std::string rest = header;
    const std::string status = TakeLine(rest);
    while (!rest.empty()) {
        const std::string line = TakeLine(rest);
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = asciiLower(line.substr(0, colon));
        // The 15 skips the name and its colon. A repeated field replaces the earlier one; one
        // without digits gives 0, not -1.
        if (name == "content-length") {
            out.contentLength = readDecimal(line, 15);
        } else if (name == "location") {
            std::string v = line.size() > 9 ? line.substr(9) : std::string();
            const auto b = v.find_first_not_of(' ');
            const auto e = v.find_last_not_of(' ');
            out.location = b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
        }
    }
    const auto sp1 = status.find(' ');
    const auto sp2 = sp1 == std::string::npos ? std::string::npos : status.find(' ', sp1 + 1);
    // The code must stand between two spaces; otherwise status stays 999, but the fields read
    // above are still returned.
    if (sp2 == std::string::npos || sp2 == sp1 + 1)
        return out;
    out.hasStatus = true;
    out.status = static_cast<int>(std::min<long long>(readDecimal(status.substr(sp1 + 1, sp2 - sp1 - 1)), INT_MAX));
    return out;
}

} // namespace keystrel::http
