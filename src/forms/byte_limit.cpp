// Limiting a text box to the bytes of its setting text.
#include "forms/byte_limit.h"

#include "forms/setting_text.h"

#include <algorithm>

namespace keystrel::forms {

namespace {

std::size_t bytesOf(const QString &text)
{
    return toSettingText(text).size();
}

} // namespace

ByteLimit::ByteLimit(std::size_t maxBytes, QObject *parent)
    : QValidator(parent)
    , m_maxBytes(maxBytes)
{
}

QValidator::State ByteLimit::validate(QString &input, int &pos) const
{
    std::size_t bytes = bytesOf(input);
    if (bytes <= m_maxBytes)
        return Acceptable;
    // Drops whole characters (a surrogate pair is one) ending at `end` until
    // the text fits or none is left; returns where the dropped ones began.
    const auto dropBefore = [&](qsizetype end) {
        qsizetype from = end;
        while (bytes > m_maxBytes && from > 0) {
            qsizetype start = from - 1;
            if (start > 0 && input[start].isLowSurrogate() && input[start - 1].isHighSurrogate())
                --start;
            bytes -= bytesOf(input.sliced(start, from - start));
            from = start;
        }
        input.remove(from, end - from);
        return from;
    };
    pos = static_cast<int>(dropBefore(std::clamp<qsizetype>(pos, 0, input.size())));
    // Still too long: the text was past the limit before this change (set
    // by the program, not typed), and its end goes.
    pos = std::min(pos, static_cast<int>(dropBefore(input.size())));
    return Acceptable;
}

} // namespace keystrel::forms
