// Reading absolute "http" URLs and the numbers of a reply: the parts of the
// download client that need no socket.
#pragma once

#include "serverlink/http_header.h"

#include <QByteArray>

#include <optional>
#include <string>

namespace keystrel::http {

struct Authority
{
    QByteArray host; // lower case
    int port = 80;
};

// The host and port of an absolute "http" URL; none for any other scheme, an
// empty host, or a port outside 1..65535 (a port is two bytes on the wire).
std::optional<Authority> parseHttpUrl(const QByteArray &url);

// A CR, LF or NUL would end a request line early and start lines of its own.
bool hasLineBreak(const QByteArray &text);

// Leading spaces skipped, digits read up to the first other character, no
// digits give 0; clamped at DecimalCap so that a huge number cannot overflow.
long long readDecimal(const std::string &text, std::size_t from = 0);

} // namespace keystrel::http
