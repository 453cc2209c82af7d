// SOCKS message layouts (SOCKS4/4a protocol notes, RFC 1928, RFC 1929).
#include "serverlink/proxy.h"

namespace keystrel::proxy {

namespace {

bool validPort(int port)
{
    return port > 0 && port <= 65535;
}

void putPort(std::string &m, int port)
{
    m += static_cast<char>((port >> 8) & 0xFF);
    m += static_cast<char>(port & 0xFF);
}

void putAddress(std::string &m, std::uint32_t ipv4)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        m += static_cast<char>((ipv4 >> shift) & 0xFF);
}

bool hasNul(const std::string &s)
{
    return s.find('\0') != std::string::npos;
}

} // namespace

std::optional<std::string> socks4Request(int port, std::uint32_t ipv4, const std::string &user,
                                         bool remoteDns, const std::string &host)
{
    if (!validPort(port) || hasNul(user) || (remoteDns && (hasNul(host) || host.empty())))
        return std::nullopt;
    std::string m;
    m += '\x04';
    m += '\x01';
    putPort(m, port);
    putAddress(m, remoteDns ? 1u : ipv4);
    m += user;
    m += '\0';
    if (remoteDns) {
        m += host;
        m += '\0';
    }
    return m;
}

std::string socks5Greeting(int method)
{
    if (method == 0)
        return std::string("\x05\x01\x00", 3);
    std::string m("\x05\x02", 2);
    m += static_cast<char>(method & 0xFF);
    m += '\0';
    return m;
}

std::optional<std::string> socks5UserPass(const std::string &user, const std::string &password)
{
    if (user.size() > 255 || password.size() > 255)
        return std::nullopt;
    std::string m;
    m += '\x01';
    m += static_cast<char>(user.size());
    m += user;
    m += static_cast<char>(password.size());
    m += password;
    return m;
}

std::optional<std::string> socks5Connect(int port, std::uint32_t ipv4, bool remoteDns,
                                         const std::string &host)
{
    if (!validPort(port) || (remoteDns && (host.empty() || host.size() > 255)))
        return std::nullopt;
    std::string m("\x05\x01\x00", 3);
    if (remoteDns) {
        m += '\x03';
        m += static_cast<char>(host.size());
        m += host;
    } else {
        m += '\x01';
        putAddress(m, ipv4);
    }
    putPort(m, port);
    return m;
}

std::size_t socks4ReplyLength()
{
    return 8;
}

std::size_t socks5ShortReplyLength()
{
    return 2;
}

std::size_t socks5ConnectReplyLength(const std::string &soFar)
{
    if (soFar.size() < 4)
        return 4;
    switch (static_cast<unsigned char>(soFar[3])) {
    case 1:
        return 4 + 4 + 2;
    case 4:
        return 4 + 16 + 2;
    case 3:
        if (soFar.size() < 5)
            return 5;
        return 5 + static_cast<unsigned char>(soFar[4]) + 2;
    default:
        // Unknown address type: take what the fixed part tells and stop there.
        return 4;
    }
}

} // namespace keystrel::proxy
