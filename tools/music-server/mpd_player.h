// The music server's commands carried out on MPD, whose queue is the
// playlist. Answers the same commands as the simulated music server.
#pragma once

#include "mpd_link.h"
#include "mpd_watch.h"
#include "player_status.h"

#include <QByteArray>
#include <optional>
#include <string>
#include <vector>

namespace keystrel::musicserver {

// The most commands one request may join with "~"; the rest are answered
// "error" without going to MPD.
inline constexpr std::size_t kMaxJoinedCommands = 64;

class MpdPlayer
{
public:
    // The watch hands out MPD's player as MPD last reported it, and is told
    // of every change this server makes.
    MpdPlayer(MpdLink &link, MpdWatch &watch, Log log);

    // The answers to a command text of commands joined by "~", one item each;
    // the commands share one reading of MPD's status, and every list asked
    // for is the one shared copy. Only "error" when MPD cannot be reached.
    std::vector<QByteArray> answerRequest(const std::string &commandText);

    // The same answers, when every command of the text only reads the player
    // and the watch has MPD's player as current: no round trip to MPD and no
    // change here. Nothing otherwise.
    std::optional<std::vector<QByteArray>> answerFromWatch(const std::string &commandText) const;

    // Throws MpdUnavailable when MPD cannot be reached.
    QByteArray answer(const std::string &command);

private:
    // The watch's reading while it is current and this server's own
    // connection is up.
    std::optional<PlayerStatus> watched() const;
    // MPD's player for this request: as the watch last had it while that is
    // current, else read from MPD.
    const PlayerStatus &status();
    // The queue's panel paths and titles, each joined by "<BR>", read again
    // only when MPD's queue version changes.
    const QByteArray &fileList();
    const QByteArray &titleList();
    // Runs an action (its answer is "ok" either way); a refusal by MPD is
    // only logged. Whether MPD took it.
    template <class Op> bool act(const char *what, Op &&op);
    // Moves the current song to a second, clamped to its length; "error"
    // for no second, or when no song plays or pauses.
    QByteArray seekTo(std::optional<long long> second);

    MpdLink &m_link;
    MpdWatch &m_watch;
    Log m_log;
    std::optional<PlayerStatus> m_status;
    // The stop-after this server asked for and has not yet seen happen.
    bool m_stopAfterArmed = false;
    std::optional<unsigned> m_listVersion;
    QByteArray m_fileList;
    std::optional<unsigned> m_titleVersion;
    QByteArray m_titleList;
};

} // namespace keystrel::musicserver
