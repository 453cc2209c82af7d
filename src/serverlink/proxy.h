// SOCKS4, SOCKS4a and SOCKS5 messages of the proxy negotiation, and how long
// each reply is, so that a reply split over reads is collected whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace keystrel::proxy {

// Each builder returns no message when a field does not fit the protocol
// (a length above 255, a NUL inside a text, a port outside 1..65535), so that
// nothing is ever sent truncated.

// ipv4 in host order; ignored with remoteDns (0.0.0.1 is sent instead).
std::optional<std::string> socks4Request(int port, std::uint32_t ipv4, const std::string &user,
                                         bool remoteDns, const std::string &host);
std::string socks5Greeting(int method);
std::optional<std::string> socks5UserPass(const std::string &user, const std::string &password);
std::optional<std::string> socks5Connect(int port, std::uint32_t ipv4, bool remoteDns,
                                         const std::string &host);

// How many bytes the reply collected so far needs in all: a full SOCKS4
// reply is 8 bytes, a greeting or user/password reply 2, a connect reply
// 4 + address + 2. Until the length is known the answer is a lower bound.
std::size_t socks4ReplyLength();
std::size_t socks5ShortReplyLength();
std::size_t socks5ConnectReplyLength(const std::string &soFar);

} // namespace keystrel::proxy
