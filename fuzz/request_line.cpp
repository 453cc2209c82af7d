// Fuzz target: the bytes a command server receives on a connection, framed
// with limits taken from the input and the request line parsed. Framing
// never reads past what arrived, a line it hands out is the start of the
// input, a request within every limit is taken, and a command comes out of
// its line verbatim. A picture request is read only in its one spelling; a
// seek's second is any plain digits, leading zeros or not, and is written
// back in the one spelling the panel sends, which reads as the same second.
#include "fuzz_input.h"
#include "protocol/command_request.h"
#include "protocol/command_text.h"
#include "protocol/extensions.h"

#include <algorithm>
#include <string>

using namespace keystrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Two bytes of limits, then the received bytes.
    if (size < 2)
        return 0;
    const protocol::RequestLimits limits { .maxLineBytes = data[0] * 16u, .maxRequestBytes = data[1] * 64u };
    const std::string_view received(reinterpret_cast<const char *>(data + 2), size - 2);
    const auto frame = protocol::frameRequest(received, limits);
    if (frame.line) {
        FUZZ_CHECK(frame.line->data() == received.data());
        FUZZ_CHECK(frame.line->size() < received.size());
        FUZZ_CHECK(frame.line->find('\n') == std::string_view::npos);
    }
    const auto end = protocol::headerEnd(received);
    if (end != std::string_view::npos) {
        FUZZ_CHECK(end <= received.size());
        FUZZ_CHECK(frame.line.has_value());
        // The line limit counts a CR before the line end.
        if (received.find('\n') <= limits.maxLineBytes && end <= limits.maxRequestBytes)
            FUZZ_CHECK(frame.progress == protocol::RequestProgress::Complete);
    } else {
        FUZZ_CHECK(frame.progress != protocol::RequestProgress::Complete);
    }
    if (!frame.line)
        return 0;
    const auto request = protocol::parseRequestLine(*frame.line);
    if (!request)
        return 0;
    FUZZ_CHECK(!request->method.empty() && request->method.find(' ') == std::string::npos);
    FUZZ_CHECK(frame.line->find(request->target) != std::string_view::npos);
    FUZZ_CHECK(request->target.find(request->command) != std::string::npos);
    // Every command of a joined request is a piece of the request's command.
    std::size_t total = 0;
    for (const auto command : protocol::splitCommands(request->command))
        total += command.size() + 1;
    FUZZ_CHECK(total == request->command.size() + 1);
    if (const auto song = protocol::coverSong(request->command)) {
        FUZZ_CHECK(*song >= 1);
        FUZZ_CHECK(request->command == protocol::coverTarget(*song).substr(1));
    }
    if (const auto seek = protocol::parseSeek(request->command); seek && *seek) {
        FUZZ_CHECK(**seek >= 0);
        const std::string written = protocol::seekCommand(**seek);
        FUZZ_CHECK(protocol::parseSeek(written) == seek);
        std::string_view digits = std::string_view(request->command).substr(protocol::kSeekPrefix.size());
        digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
        FUZZ_CHECK(written.substr(protocol::kSeekPrefix.size()) == digits);
    }
    return 0;
}
