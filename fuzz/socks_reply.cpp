// Fuzz target: the SOCKS negotiation fed arbitrary proxy replies. Input: a
// byte choosing the setup (version, remote names, authentication, read
// size), then the proxy's bytes. The machine never takes more than it asked
// for, and ends granted or failed or still waiting, never stuck in a loop.
#include "fuzz_input.h"
#include "serverlink/proxy.h"

#include <algorithm>

using namespace keystrel;
using proxy::SocksNegotiation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t setupByte = data[0];
    SocksNegotiation::Setup setup;
    setup.socks5 = setupByte & 1;
    setup.remoteDns = setupByte & 2;
    setup.authentication = (setupByte & 4) ? 2 : 0;
    setup.user = "user";
    setup.password = "secret";
    setup.host = "panel.example";
    setup.port = 8080;
    setup.address = 0x7F000001u;
    const std::size_t piece = 1 + (setupByte >> 3);
    SocksNegotiation n(setup);
    std::size_t at = 1;
    for (int step = 0; step < 64; ++step) {
        const auto state = n.state();
        if (state == SocksNegotiation::State::Send) {
            const auto message = n.message();
            FUZZ_CHECK(message || n.state() == SocksNegotiation::State::Failed);
            continue;
        }
        if (state != SocksNegotiation::State::Receive || at >= size)
            break;
        const std::size_t wanted = n.wanted();
        FUZZ_CHECK(wanted > 0);
        const std::size_t take = std::min({wanted, piece, size - at});
        n.feed(reinterpret_cast<const char *>(data + at), take);
        at += take;
    }
    if (n.state() == SocksNegotiation::State::Failed)
        FUZZ_CHECK(n.failure() >= SocksNegotiation::FailSend && n.failure() <= SocksNegotiation::FailAuth);
    const std::string reply(reinterpret_cast<const char *>(data), size);
    FUZZ_CHECK(proxy::socks5ConnectReplyLength(reply) >= 4);
    return 0;
}
