// The reply page, written and taken out.
#include "protocol/reply_envelope.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace keystrel::protocol {

namespace {

// Finds what in text from `from`. A long text is searched with skips: a
// list of 100 000 songs has a "<" every few dozen bytes, each of which a
// plain search stops at to compare.
class Finder
{
public:
    Finder(std::string_view text, std::string_view what)
        : m_text(text), m_what(what), m_searcher(what.begin(), what.end())
    {
    }
    std::size_t find(std::size_t from) const
    {
        if (m_text.size() < kSkipFrom)
            return m_text.find(m_what, from);
        if (from > m_text.size())
            return std::string_view::npos;
        const auto at = std::search(m_text.begin() + static_cast<std::ptrdiff_t>(from), m_text.end(), m_searcher);
        return at == m_text.end() ? std::string_view::npos : static_cast<std::size_t>(at - m_text.begin());
    }

private:
    static constexpr std::size_t kSkipFrom = 64 * 1024;
    std::string_view m_text;
    std::string_view m_what;
    std::boyer_moore_horspool_searcher<std::string_view::const_iterator> m_searcher;
};

// Removes every occurrence of what, moving the rest down; returns the new size.
std::size_t removeAll(char *data, std::size_t size, std::string_view what)
{
    const std::string_view text(data, size);
    const Finder finder(text, what);
    std::size_t from = finder.find(0);
    if (from == std::string_view::npos)
        return size;
    std::size_t to = from;
    while (from != std::string_view::npos) {
        from += what.size();
        std::size_t next = finder.find(from);
        const std::size_t keep = (next == std::string_view::npos ? size : next) - from;
        std::memmove(data + to, data + from, keep);
        to += keep;
        from = next;
    }
    return to;
}

} // namespace

std::string replyPage(std::string_view answer)
{
    std::string page;
    page.reserve(kReplyHeader.size() + answer.size() + kReplyFooter.size());
    page += kReplyHeader;
    page += answer;
    page += kReplyFooter;
    return page;
}

std::size_t stripEnvelopeInPlace(char *data, std::size_t size)
{
    if (size < 4)
        return size;
    size = removeAll(data, size, kReplyHeader);
    return removeAll(data, size, kReplyFooter);
}

std::string stripEnvelope(std::string_view raw)
{
    std::string answer(raw);
    answer.resize(stripEnvelopeInPlace(answer.data(), answer.size()));
    return answer;
}

} // namespace keystrel::protocol
