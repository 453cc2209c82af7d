// The music server's commands carried out on MPD, whose queue is the
// playlist. Answers the same commands as the simulated music server.
#pragma once

#include "mpd_link.h"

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
    MpdPlayer(MpdLink &link, Log log);

    // The answers to a command text of commands joined by "~", one item each;
    // the commands share one reading of MPD's status, and every list asked
    // for is the one shared copy. Only "error" when MPD cannot be reached.
    std::vector<QByteArray> answerRequest(const std::string &commandText);

    // Throws MpdUnavailable when MPD cannot be reached.
    QByteArray answer(const std::string &command);

private:
    enum class State { Stopped, Playing, Paused };
    struct Status
    {
        State state = State::Stopped;
        int song = -1; // position in the queue, -1 for none
        int queueLength = 0;
        unsigned queueVersion = 0;
        int elapsed = 0;
        int total = 0;
        int volume = -1; // -1: MPD has no mixer
        bool oneshot = false;
    };

    const Status &status();
    Status readStatus();
    // The queue's panel paths and titles, each joined by "<BR>", read again
    // only when MPD's queue version changes.
    const QByteArray &fileList();
    const QByteArray &titleList();
    std::string currentUri();
    int currentDuration();
    // Runs an action (its answer is "ok" either way); a refusal by MPD is
    // only logged. Whether MPD took it.
    template <class Op> bool act(const char *what, Op &&op);

    MpdLink &m_link;
    Log m_log;
    std::optional<Status> m_status;
    // The stop-after this server asked for and has not yet seen happen.
    bool m_stopAfterArmed = false;
    std::optional<unsigned> m_listVersion;
    QByteArray m_fileList;
    std::optional<unsigned> m_titleVersion;
    QByteArray m_titleList;
};

} // namespace keystrel::musicserver
