// The simulated music server and its player.
#include "music_player.h"

#include "playlist.h"
#include "protocol/command_text.h"
#include "protocol/extensions.h"
#include "protocol/music_commands.h"

#include <algorithm>
#include <cmath>

namespace keystrel::sim {

namespace {

namespace music = protocol::music;
using music::MusicQuery;

// Plays a playlist without sound: position is worked out from elapsed time whenever a command or
// state query arrives, with no timer. Each such call first runs advance, which brings song,
// position and status up to now, and only then reads or changes them. Commands the classic parser
// knows are handled first, and the extensions are tried only for the rest. The playlist is fixed
// after construction, which lets the two joined list answers be kept and handed out by pointer.
int clampLevel(long long value, int top)
{
    return static_cast<int>(std::clamp<long long>(value, 0, top));
}

} // namespace

// Out-of-range scenario values are brought into range here. Without a system volume, the level is
// scaled from the player's: 128 * 100 / 255 is 50.2, rounded to 50. The scaling uses the unclamped
// volume, so 300 gives 118 and is then cut to 100.
MusicPlayer::MusicPlayer(MusicScenario scenario, Clock::time_point now)
    : m_songs(std::move(scenario.playlist)), m_speed(scenario.speed > 0 ? scenario.speed : 1.0),
      m_current(scenario.current), m_status(music::ParseStatus(scenario.status, Status::Stopped)),
      m_position(std::max(0.0, scenario.position)), m_stopAfter(scenario.stopAfter),
      m_playerVolume(clampLevel(scenario.volume, 255)),
      m_systemVolume(clampLevel(
          scenario.systemVolume.value_or(static_cast<int>(std::lround(scenario.volume * 100.0 / 255.0))), 100)),
      m_anchor(now), m_extensions(scenario.extensions), m_songCovers(std::move(scenario.songCovers)),
      m_coverCycle(std::move(scenario.covers)), m_pictures(std::move(scenario.pictures))
{
    // Must come before the checks of current song and status, which depend on the final list size.
    if (m_songs.empty() && scenario.generate)
        m_songs = generatePlaylist(*scenario.generate);
    if (m_current < 0 || m_current >= static_cast<int>(m_songs.size()))
        m_current = 0;
    if (m_songs.empty())
        m_status = Status::Stopped;
    // The file list is what a panel asks for first: ready before it asks,
    // as a real server keeps its list.
    m_listAnswers[0] = listAnswer(true);
}

// The views point into m_songs, so the list is joined before anything could change the songs.
std::string MusicPlayer::listAnswer(bool files) const
{
    std::vector<std::string_view> items;
    items.reserve(m_songs.size());
    for (const auto &s : m_songs)
        items.push_back(files ? s.path : s.title);
    return protocol::joinViews(items);
}

// The cast and index rely on m_current being inside a non-empty playlist, which the constructor
// and each song change keep true.
int MusicPlayer::currentLength() const
{
    if (m_songs.empty())
        return 0;
    return m_songs[static_cast<std::size_t>(m_current)].length;
}

void MusicPlayer::advance(Clock::time_point now)
{
    // Time counts only while playing, but the anchor moves in every status, so a pause is not
    // added to the position when play resumes.
    if (m_status == Status::Playing && now > m_anchor)
        m_position += std::chrono::duration<double>(now - m_anchor).count() * m_speed;
    m_anchor = now;
    // A song without a length still takes a second, so time always moves on.
    while (m_status == Status::Playing && m_position >= std::max(1, currentLength())) {
        // The time past the end carries into the next song: 182.5 seconds into a song of 180
        // becomes 2.5 in the following one. The loop repeats, so one long gap between commands can
        // pass several songs.
        double excess = m_position - std::max(1, currentLength());
        if (m_stopAfter || m_current + 1 >= static_cast<int>(m_songs.size())) {
            m_status = Status::Stopped;
            // "Stop after" is spent once it has stopped the player, or when the playlist ends.
            m_stopAfter = false;
            m_position = 0;
        } else {
            ++m_current;
            m_position = excess;
        }
    }
}

std::string MusicPlayer::seek(long long second)
{
    // As the real player: only a song that plays or pauses can be moved in.
    if (m_songs.empty() || m_status == Status::Stopped)
        return "error";
    // A second past the end is cut to the length. Asking for 1000 in a 180 second song gives 180,
    // and if it is playing, the next advance moves on from there.
    m_position = static_cast<double>(std::min<long long>(second, currentLength()));
    return kOk;
}

// Songs count from 1 here, while m_current counts from 0. Returns null when extensions are off,
// the number is outside the playlist or no picture is stored under the name.
const std::string *MusicPlayer::coverOf(int song) const
{
    if (!m_extensions || song < 1 || song > static_cast<int>(m_songs.size()))
        return nullptr;
    std::string name;
    // An own entry wins even when its name is empty, so a song can opt out of the cycle. With
    // three covers in the cycle, song 4 gets (4 - 1) % 3 = 0, the first one.
    if (const auto own = m_songCovers.find(song); own != m_songCovers.end())
        name = own->second;
    else if (!m_coverCycle.empty())
        name = m_coverCycle[static_cast<std::size_t>(song - 1) % m_coverCycle.size()];
    const auto picture = m_pictures.find(name);
    return picture == m_pictures.end() ? nullptr : &picture->second;
}

// The caller must have checked the index against the playlist.
void MusicPlayer::startSong(int index)
{
    m_current = index;
    m_position = 0;
    m_status = Status::Playing;
}

std::vector<std::string> MusicPlayer::standingCommands() const
{
    return {std::string(music::kPlaylistFiles), std::string(music::kPlaylistTitles)};
}

// Returns null for other commands. The pointer is to a member string, so it is valid as long as
// the player.
const std::string *MusicPlayer::standingAnswer(const std::string &command)
{
    const bool files = command == music::kPlaylistFiles;
    if (!files && command != music::kPlaylistTitles)
        return nullptr;
    std::string &list = m_listAnswers[files ? 0 : 1];
    // Empty means not joined yet. The constructor prepares the file list, so in practice the
    // titles are the ones joined at their first request.
    if (list.empty())
        list = listAnswer(files);
    return &list;
}

std::string MusicPlayer::answer(const std::string &command, Clock::time_point now)
{
    // Must run before any case, or a command would act on a song that has already ended.
    advance(now);
    const int count = static_cast<int>(m_songs.size());

    const std::optional<music::MusicCommand> asked = music::parseMusicCommand(command);
    if (!asked) {
        if (m_extensions) {
            if (command == protocol::kFeaturesCommand)
                return protocol::featuresAnswer({.cover = true, .seek = true});
            // The outer optional says whether this is a seek command at all, the inner one whether
            // it holds a usable second.
            if (const auto second = protocol::parseSeek(command))
                return *second ? seek(**second) : "error";
        }
        return "none";
    }
    switch (asked->query) {
    case MusicQuery::PlaylistLength:
        return std::to_string(count);
    case MusicQuery::PlaylistFiles:
    case MusicQuery::PlaylistTitles:
        return *standingAnswer(command);
    case MusicQuery::CurrentNumber:
        return std::to_string(m_current);
    case MusicQuery::CurrentStatus:
        return std::string(music::statusWord(m_status));
    case MusicQuery::CurrentLength:
        return std::to_string(currentLength());
    case MusicQuery::CurrentPosition:
        // Cut to whole seconds, so 59.9 reads as 59.
        return std::to_string(static_cast<long long>(m_position));
    case MusicQuery::CurrentTitle:
    case MusicQuery::CurrentFile: {
        if (m_songs.empty())
            return "";
        const Song &s = m_songs[static_cast<std::size_t>(m_current)];
        return asked->query == MusicQuery::CurrentTitle ? s.title : s.path;
    }
    case MusicQuery::PlaySong:
        // 1-based; a number outside the playlist is ignored, as the player does.
        if (asked->number && *asked->number >= 1 && *asked->number <= count)
            startSong(static_cast<int>(*asked->number - 1));
        return kOk;
    case MusicQuery::StopAfter:
        m_stopAfter = true;
        return kOk;
    // A stopped player starts the current song from 0; a paused one goes on where it was. While
    // playing, this changes nothing.
    case MusicQuery::Play:
        if (m_status == Status::Stopped && count > 0)
            startSong(m_current);
        else if (m_status == Status::Paused)
            m_status = Status::Playing;
        return kOk;
    case MusicQuery::Pause:
        if (m_status == Status::Playing)
            m_status = Status::Paused;
        else if (m_status == Status::Paused)
            m_status = Status::Playing;
        return kOk;
    case MusicQuery::Stop:
        m_status = Status::Stopped;
        m_position = 0;
        m_stopAfter = false;
        return kOk;
    case MusicQuery::Previous:
    case MusicQuery::Next: {
        // At either end of the playlist nothing happens, not even a jump to the start of the song.
        // Otherwise the status is kept, so a paused player stays paused on the new song.
        const int target = m_current + (asked->query == MusicQuery::Next ? 1 : -1);
        if (target >= 0 && target < count) {
            m_current = target;
            m_position = 0;
        }
        return kOk;
    }
    case MusicQuery::Plugin:
        m_plugin = !m_plugin;
        return kOk;
    case MusicQuery::PlayerGetVolume:
        return std::to_string(m_playerVolume);
    case MusicQuery::ServerGetVolume:
        return std::to_string(m_systemVolume);
    case MusicQuery::PlayerSetVolume:
        // Without a number the level stays as it was and the answer is still ok. The number is
        // clamped before it is narrowed to int.
        if (asked->number)
            m_playerVolume = clampLevel(*asked->number, 255);
        return kOk;
    case MusicQuery::ServerSetVolume:
        if (asked->number)
            m_systemVolume = clampLevel(*asked->number, 100);
        return kOk;
    }
    return "none";
}

std::string MusicPlayer::stateOf(const std::string &what, Clock::time_point now)
{
    // "Stop after" may be spent by time that has passed since the last call, so it is brought up
    // to date before it is read.
    advance(now);
    if (what == "stopafter")
        return m_stopAfter ? "1" : "0";
    if (what == "plugin")
        return m_plugin ? "1" : "0";
    return "none";
}

} // namespace keystrel::sim
