// The now playing view's rules.
#include "sections/music/now_playing_logic.h"

#include "common/blanks.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace keystrel::music {

int minutesFromSetting(std::string_view text)
{
    const std::string_view t = trimBlanks(text, kSettingBlanks);
    int value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The end check refuses text with a remainder, such as "5 min" or "2.5"; ec covers empty text
    // and numbers too large for int. The upper limit is 10080 minutes.
    if (ec != std::errc() || end != t.data() + t.size() || value <= 0 || value > 7 * 24 * 60)
        return 0;
    return value;
}

void NowPlayingTimes::touched(Ms now)
{
    m_lastTouch = now;
    m_idleFrom = std::max(m_idleFrom, now);
    m_heldByIdleness = false;
}

void NowPlayingTimes::opened(Ms now, bool byIdleness)
{
    // Opening by idleness leaves the last touch as it was; the flag suspends closing until
    // touched() clears it and starts that wait.
    m_heldByIdleness = byIdleness;
    if (!byIdleness)
        touched(now);
}

void NowPlayingTimes::closed(Ms now)
{
    m_heldByIdleness = false;
    m_idleFrom = std::max(m_idleFrom, now);
}

std::optional<NowPlayingTimes::Ms> NowPlayingTimes::deadline(bool open, bool shown, bool playing) const
{
    if (open) {
        if (m_closeAfter.count() <= 0 || m_heldByIdleness)
            return std::nullopt;
        return m_lastTouch + m_closeAfter;
    }
    if (m_openWhenIdle.count() <= 0 || !shown || !playing)
        return std::nullopt;
    return m_idleFrom + m_openWhenIdle;
}

NowPlayingTimes::Due NowPlayingTimes::due(Ms now, bool open, bool shown, bool playing) const
{
    const std::optional<Ms> at = deadline(open, shown, playing);
    // The deadline itself already counts as due, so a caller that waits exactly untilNext() gets
    // its answer.
    if (!at || now < *at)
        return Due::Nothing;
    return open ? Due::Close : Due::Open;
}

std::optional<NowPlayingTimes::Ms> NowPlayingTimes::untilNext(
    Ms now, bool open, bool shown, bool playing) const
{
    const std::optional<Ms> at = deadline(open, shown, playing);
    if (!at)
        return std::nullopt;
    return std::max(Ms(0), *at - now);
}

int seekSecondAt(double fraction, int length)
{
    // NaN would pass through the clamp below, and lround has no defined result for it.
    if (length <= 0 || !std::isfinite(fraction))
        return 0;
    const double f = std::clamp(fraction, 0.0, 1.0);
    // Halves round away from zero: 0.5 of 215 seconds is 107.5, so 108.
    return std::clamp(static_cast<int>(std::lround(f * length)), 0, length);
}

double barFraction(int position, int length)
{
    if (length <= 0)
        return 0;
    return std::clamp(static_cast<double>(position) / length, 0.0, 1.0);
}

NowPlayingLines nowPlayingLines(std::string_view title)
{
    // Only the first dash splits: "A - B - C" gives artist "A" and name "B - C".
    const std::size_t dash = title.find('-');
    if (dash == std::string_view::npos)
        return {std::string(trimBlanks(title, kSpaceBlanks)), {}};
    std::string artist(trimBlanks(title.substr(0, dash), kSpaceBlanks));
    std::string name(trimBlanks(title.substr(dash + 1), kSpaceBlanks));
    // Titles without an artist of their own were given "Unknown-".
    if (artist == "Unknown")
        artist.clear();
    // With nothing after the dash, the text before it becomes the title: "Band -" shows "Band" and
    // no artist.
    if (name.empty())
        return { std::move(artist), {} };
    return { std::move(name), std::move(artist) };
}

bool CoverSlot::show(int binding, int song, bool serverHasCovers)
{
    // The same pair gives false even if serverHasCovers has changed since; reset() is needed to
    // ask again.
    if (binding == m_binding && song == m_song)
        return false;
    // Stored even when no fetch follows, so accepts() judges by the current song.
    m_binding = binding;
    m_song = song;
    return serverHasCovers && song >= 0;
}

} // namespace keystrel::music
