// The now playing view's rules, toolkit-free: when it opens and closes by
// itself, where a finger on a position bar points in the song, what the
// view shows of a title, and which cover reply still belongs on screen.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace keystrel::music {

// [Section2] NowPlayingMinutes and NowPlayingIdleMinutes: a whole number of
// minutes from 1 to a week; anything else, or nothing, is 0 (off).
int minutesFromSetting(std::string_view text);

// When the view opens or closes without being asked. Times are the
// caller's clock (any steady origin).
//
// - Opened by a touch, it closes once `closeAfter` (0: never) has passed
//   without a touch anywhere on the panel.
// - While the section shows and music plays, it opens once `openWhenIdle`
//   (0: never) has passed without a touch. Opened that way it stays until a
//   touch: an idle panel keeps showing what plays.
// - Closing starts the idle wait afresh, so a view that closed by itself is
//   not opened again at once.
class NowPlayingTimes
{
public:
    using Ms = std::chrono::milliseconds;
    enum class Due {
        Nothing,
        Open,
        Close,
    };

    NowPlayingTimes(Ms closeAfter = Ms(0), Ms openWhenIdle = Ms(0))
        : m_closeAfter(closeAfter)
        , m_openWhenIdle(openWhenIdle)
    {
    }

    void touched(Ms now);
    void opened(Ms now, bool byIdleness);
    void closed(Ms now);

    // What is due now for a view that is open or not, in a section that is
    // shown or not, with music playing or not.
    Due due(Ms now, bool open, bool shown, bool playing) const;
    // How long until something may be due, when anything can be; the caller
    // asks due() again then.
    std::optional<Ms> untilNext(Ms now, bool open, bool shown, bool playing) const;

    Ms closeAfter() const { return m_closeAfter; }
    Ms openWhenIdle() const { return m_openWhenIdle; }
    bool heldByIdleness() const { return m_heldByIdleness; }

private:
    std::optional<Ms> deadline(bool open, bool shown, bool playing) const;

    Ms m_closeAfter;
    Ms m_openWhenIdle;
    Ms m_lastTouch { 0 };
    Ms m_idleFrom { 0 }; // the later of the last touch and the last close
    bool m_heldByIdleness = false;
};

// The second a finger points at, at `fraction` of a position bar (0 at its
// left end, 1 at its right; outside counts as the nearer end), in a song
// of `length` seconds: whole seconds from 0 to the length.
int seekSecondAt(double fraction, int length);
// How much of the bar the position fills, 0 to 1 (0 for a song of no length).
double barFraction(int position, int length);

// The large lines of the view: the song's name and its artist, from a
// title as the song list shows it ("Band - Song"; a title without "-" has
// none, "Unknown-" was put in front of such titles).
struct NowPlayingLines
{
    std::string title;
    std::string artist;
    bool operator==(const NowPlayingLines &) const = default;
};
NowPlayingLines nowPlayingLines(std::string_view title);

// Which cover the view wants and whether a reply still belongs on screen:
// one song of one server binding at a time; a reply for any other (a song
// that has played on, a server given up) is dropped.
class CoverSlot
{
public:
    // The song that plays now (-1: none) on the binding with this number.
    // True when its cover must be fetched: another song, and the server
    // has covers.
    bool show(int binding, int song, bool serverHasCovers);
    // A reply for that binding and song is the one on screen.
    bool accepts(int binding, int song) const
    {
        return binding == m_binding && song == m_song && m_song >= 0;
    }
    int song() const { return m_song; }
    // Forget the song, so that the next show() fetches again.
    void reset() { m_song = -1; }

private:
    int m_binding = 0;
    int m_song = -1;
};

} // namespace keystrel::music
