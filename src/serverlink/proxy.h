// SOCKS4, SOCKS4a and SOCKS5 messages of the proxy negotiation, and how long
// each reply is, so that a reply split over reads is collected whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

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

// The SOCKS negotiation as a machine over bytes: it says what to send, how
// many reply bytes it wants, and what the reply means. The socket work stays
// with the download client.
class SocksNegotiation
{
public:
    enum class State {
        Send,    // message() gives the next message
        Receive, // wanted() more reply bytes are needed
        Granted, // the tunnel is open: the HTTP request goes next
        Failed,  // failure() says why; nothing more is sent
    };

    struct Setup
    {
        bool socks5 = false;      // else SOCKS4 (SOCKS4a with remoteDns)
        bool remoteDns = false;
        int authentication = 0;   // SOCKS5 method offered besides "none": 2 = user/password
        std::string user, password, host;
        int port = 0;
        std::uint32_t address = 0xFFFFFFFFu; // the destination, resolved here (host order)
    };

    // Failure codes, as the download client reports them.
    static constexpr int FailSend = 7, FailRefused = 8, FailMethod = 9, FailAuth = 10;

    explicit SocksNegotiation(Setup setup) : m_setup(std::move(setup)) {}

    State state() const { return m_state; }
    int failure() const { return m_failure; }
    // The SOCKS5 method the proxy chose (after its greeting reply).
    int authentication() const { return m_setup.authentication; }

    // The next message; none when a field does not fit the protocol (the
    // negotiation has then failed with FailSend, nothing is ever sent cut).
    std::optional<std::string> message();
    std::size_t wanted() const;
    // Takes reply bytes, at most wanted() of them.
    State feed(const char *data, std::size_t n);

private:
    bool connectStage() const;
    State fail(int code);

    Setup m_setup;
    State m_state = State::Send;
    int m_failure = 0;
    int m_stage = 0; // SOCKS5 replies accepted so far
    std::string m_reply;
};

} // namespace keystrel::proxy
