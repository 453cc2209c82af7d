// Fuzz target: a command answer taken out of the reply page. The answer is
// never longer than what arrived, taking it out in place and on a copy agree,
// and an answer of plain text (no markup) comes out of its page exactly as it
// went in.
#include "protocol/reply_envelope.h"
#include "fuzz_input.h"

#include <cstring>

using namespace keystrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view raw(reinterpret_cast<const char *>(data), size);
    const std::string answer = protocol::stripEnvelope(raw);
    FUZZ_CHECK(answer.size() <= raw.size());
    std::string buffer(raw);
    const std::size_t length = protocol::stripEnvelopeInPlace(buffer.data(), buffer.size());
    FUZZ_CHECK(std::string_view(buffer.data(), length) == answer);
    if (raw.find_first_of("<>") == std::string_view::npos)
        FUZZ_CHECK(protocol::stripEnvelope(protocol::replyPage(raw)) == raw);
    return 0;
}
