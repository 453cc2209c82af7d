// The reply header: gathering it across reads without searching it again
// from the start each time, with a cap, and reading its status and fields.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace keystrel::http {

// The largest number a reply field is read as: far above any real length,
// and small enough that adding an offset to it cannot overflow.
inline constexpr long long DecimalCap = 1LL << 60;

// Cuts the first line (up to CR LF) off text and returns it.
std::string TakeLine(std::string &text);

class HeaderCollector
{
public:
    enum class State { NeedMore, Complete, TooLarge };

    explicit HeaderCollector(std::size_t maxBytes) : m_max(maxBytes) {}

    void clear() { m_text.clear(); }
    // Adds the bytes of one read. On Complete, header() is everything up to
    // and including the empty line, and bodyStart the offset in these bytes
    // where the body begins.
    State add(const char *data, std::size_t n, std::size_t &bodyStart);
    const std::string &header() const { return m_text; }

private:
    std::size_t m_max;
    std::string m_text;
};

struct ReplyHeader
{
    int status = 999;       // 999 when the status line has no code field
    bool hasStatus = false;
    long long contentLength = -1;
    std::optional<std::string> location; // the last "location" field, blanks around it removed
};

ReplyHeader parseReplyHeader(const std::string &header);

} // namespace keystrel::http
