// SOCKS message layouts (SOCKS4/4a protocol notes, RFC 1928, RFC 1929).
#include "serverlink/proxy.h"

#include <algorithm>

namespace keystrel::proxy {

namespace {

// Builds SOCKS4, SOCKS4a and SOCKS5 messages byte by byte and walks through the exchange without
// touching a socket. SocksNegotiation alternates between two states: message() hands out the bytes
// to send and switches to Receive, then wanted() tells how many bytes to read and feed() takes
// them. This repeats until the state is Granted or Failed. SOCKS4 needs one round; SOCKS5 needs
// two, or three with a user name and password, and m_stage counts the rounds completed.
bool validPort(int port)
{
    return port > 0 && port <= 65535;
}

void putPort(std::string &m, int port)
{
    // High byte first, as the wire wants it: 8080 is 0x1F90 and goes out as 0x1F, 0x90.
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
    // User and host end at a NUL in this layout, so one inside them would cut the field short and
    // shift what follows.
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
    // The length is given because the text holds a NUL, at which a plain C string would end.
    if (method == 0)
        return std::string("\x05\x01\x00", 3);
    // Two methods are offered, the wanted one and 0 (no authentication), so the proxy may choose
    // to do without a login.
    std::string m("\x05\x02", 2);
    m += static_cast<char>(method & 0xFF);
    m += '\0';
    return m;
}

std::optional<std::string> socks5UserPass(const std::string &user, const std::string &password)
{
    // Each length travels in a single byte, so 255 is the longest that fits.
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

// The length becomes known only as the reply arrives, so this is asked again after each piece. A
// reply with a 9-byte host name needs 4 bytes, then 5, then 5 + 9 + 2 = 16.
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

// True when the SOCKS5 round at hand is the connect request: round 1 without a login, round 2
// after one.
bool SocksNegotiation::connectStage() const
{
    const bool userPass = m_setup.authentication == 2;
    return (m_stage == 1 && m_setup.authentication == 0) || (m_stage == 2 && userPass);
}

SocksNegotiation::State SocksNegotiation::fail(int code)
{
    m_failure = code;
    m_state = State::Failed;
    return m_state;
}

std::optional<std::string> SocksNegotiation::message()
{
    if (m_state != State::Send)
        return std::nullopt;
    std::optional<std::string> m;
    if (!m_setup.socks5)
        m = socks4Request(m_setup.port, m_setup.address, m_setup.user, m_setup.remoteDns, m_setup.host);
    else if (m_stage == 0)
        m = socks5Greeting(m_setup.authentication);
    else if (m_stage == 1 && m_setup.authentication == 2)
        m = socks5UserPass(m_setup.user, m_setup.password);
    else if (connectStage())
        m = socks5Connect(m_setup.port, m_setup.address, m_setup.remoteDns, m_setup.host);
    // Values that do not fit the layout, such as a user name over 255 bytes, end the negotiation
    // here before anything of this message is sent.
    if (!m) {
        fail(FailSend);
        return std::nullopt;
    }
    // Each reply is measured from its own first byte, so the previous one must be gone.
    m_reply.clear();
    m_state = State::Receive;
    return m;
}

std::size_t SocksNegotiation::wanted() const
{
    if (m_state != State::Receive)
        return 0;
    std::size_t need;
    if (!m_setup.socks5)
        need = socks4ReplyLength();
    else if (connectStage())
        need = socks5ConnectReplyLength(m_reply);
    else
        need = socks5ShortReplyLength();
    return need > m_reply.size() ? need - m_reply.size() : 0;
}

SocksNegotiation::State SocksNegotiation::feed(const char *data, std::size_t n)
{
    if (m_state != State::Receive)
        return m_state;
    // Bytes beyond wanted() are dropped, so the caller must read no more than that at a time, and
    // ask again after each feed.
    m_reply.append(data, std::min(n, wanted()));
    // The verdict stands in the second byte; judge it as soon as it is here,
    // so that a refusal is not kept waiting for the rest of its reply.
    if (m_reply.size() >= 2) {
        const auto code = static_cast<unsigned char>(m_reply[1]);
        if (!m_setup.socks5) {
            if (code != 90)
                return fail(FailRefused);
        } else if (m_stage == 0) {
            // 255 (none accepted), or a method this client did not offer.
            const bool offered = code == 0 || (code == 2 && m_setup.authentication == 2);
            if (!offered)
                return fail(FailMethod);
        } else if (m_stage == 1 && m_setup.authentication == 2) {
            if (code != 0)
                return fail(FailAuth);
        } else if (connectStage() && code != 0) {
            return fail(FailRefused);
        }
    }
    // A longer reply may have become known with these bytes; the state stays Receive until it is
    // complete.
    if (wanted() > 0)
        return m_state;
    if (!m_setup.socks5) {
        m_state = State::Granted;
        return m_state;
    }
    // Must be taken before the method and stage change. After a greeting answered with 0 they
    // become 0 and 1, which would already look like the connect round, and Granted would be
    // reported with no connect request sent.
    const bool granted = connectStage();
    // From here on the proxy's choice counts: if a login was offered but 0 chosen, the next
    // message is the connect request.
    if (m_stage == 0)
        m_setup.authentication = static_cast<unsigned char>(m_reply[1]);
    ++m_stage;
    m_state = granted ? State::Granted : State::Send;
    return m_state;
}

} // namespace keystrel::proxy
