// The reply page, written and taken out.
#include "protocol/reply_envelope.h"

#include <cstring>

namespace keystrel::protocol {

namespace {

// Removes every occurrence of what, moving the rest down; returns the new size.
std::size_t removeAll(char *data, std::size_t size, std::string_view what)
{
    const std::string_view text(data, size);
    std::size_t from = text.find(what);
    if (from == std::string_view::npos)
        return size;
    std::size_t to = from;
    while (from != std::string_view::npos) {
        from += what.size();
        std::size_t next = text.find(what, from);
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
