// The music server's commands carried out on MPD, whose queue is the
// playlist. Answers the same commands as the simulated music server.
#pragma once

#include "command_handler.h"
#include "mpd_link.h"

#include <optional>
#include <string>

namespace keystrel::musicserver {

class MpdPlayer : public sim::CommandHandler
{
public:
    MpdPlayer(MpdLink &link, Log log);

    // Forgets what was read from MPD for the previous request: the commands
    // joined in one request share one reading of MPD's status.
    void beginRequest() { m_status.reset(); }

    // Throws MpdUnavailable when MPD cannot be reached.
    std::string answer(const std::string &command, sim::Clock::time_point now) override;
    std::string stateOf(const std::string &, sim::Clock::time_point) override { return "none"; }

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
    const std::string &fileList();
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
    std::string m_fileList;
};

} // namespace keystrel::musicserver
