// The links' one conversion between the protocol's text and the transport's
// bytes: no decoding either way, the bytes are the server's.
#pragma once

#include <QByteArray>

#include <string_view>

namespace keystrel::servers {

inline QByteArray bytesOf(std::string_view text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string_view viewOf(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace keystrel::servers
