// Fuzz target: the poll's status, position and volume replies and the
// settings that choose the volume dialect. Every level read lies in 0..100
// and the position line is made for any numbers.
#include "fuzz_input.h"
#include "sections/music/music_volume.h"
#include "sections/music/play_logic.h"

using namespace keystrel::music;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view reply(reinterpret_cast<const char *>(data), size);
    for (PlayState unchanged : {PlayState::Stopped, PlayState::Playing, PlayState::Paused}) {
        if (auto s = parseStatusReply(reply, unchanged)) {
            FUZZ_CHECK(s->state == PlayState::Stopped || s->state == PlayState::Playing ||
                       s->state == PlayState::Paused);
        }
        (void)ParseStatus(reply, unchanged);
    }
    if (auto seconds = secondsFromReply(reply)) {
        FUZZ_CHECK(!positionText(*seconds, *seconds).empty());
        FUZZ_CHECK(!positionText(-*seconds, *seconds / 2).empty());
    }
    for (VolumeDialect d : {VolumeDialect::Player, VolumeDialect::Server}) {
        if (auto level = levelFromReply(reply, d))
            FUZZ_CHECK(*level >= 0 && *level <= kMaxLevel);
        const int start = startLevelFromReply(reply, d);
        FUZZ_CHECK(start >= 0 && start <= kMaxLevel);
    }
    (void)volumeDialectOf(reply);
    FUZZ_CHECK(volumeSpeedOf(reply) > 0);
    return 0;
}
