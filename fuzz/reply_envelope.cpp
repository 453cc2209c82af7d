// Fuzz target: a command channel answer taken out of the reply page. The
// answer is never longer than what arrived, and an answer of plain text
// (no markup) comes out of its page exactly as it went in.
#include "fuzz_input.h"
#include "serverlink/command_channel.h"

using namespace keystrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray raw(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QByteArray answer = CommandChannel::stripEnvelope(raw);
    FUZZ_CHECK(answer.size() <= raw.size());
    if (!raw.contains('<') && !raw.contains('>'))
        FUZZ_CHECK(CommandChannel::stripEnvelope(CommandChannel::replyHeader + raw + CommandChannel::replyFooter) ==
                   raw);
    return 0;
}
