// A simulated music server with its player: the playlist, the current song
// whose position advances with time, "stop after", and the two volume levels.
#pragma once

#include "command_handler.h"
#include "scenario.h"

#include "protocol/music_commands.h"

namespace keystrel::sim {

class MusicPlayer : public CommandHandler
{
public:
    using Status = protocol::music::PlayState;

    MusicPlayer(MusicScenario scenario, Clock::time_point now);

    std::string answer(const std::string &command, Clock::time_point now) override;
    // "stopafter" and "plugin" answer "1" or "0"; anything else "none".
    std::string stateOf(const std::string &what, Clock::time_point now) override;
    bool servesCovers() const override { return m_extensions; }
    const std::string *coverOf(int song) const override;
    std::vector<std::string> standingCommands() const override;
    const std::string *standingAnswer(const std::string &command) override;

    const std::vector<Song> &playlist() const { return m_songs; }

private:
    void advance(Clock::time_point now);
    void startSong(int index);
    int currentLength() const;
    std::string seek(long long second);

    std::vector<Song> m_songs;
    // The two whole-list answers, each made once: the playlist never
    // changes, and a list of 100 000 songs is megabytes to join.
    std::string listAnswer(bool files) const;
    std::string m_listAnswers[2];
    double m_speed;
    int m_current;
    Status m_status;
    double m_position; // seconds into the current song
    bool m_stopAfter;
    bool m_plugin = false;
    int m_playerVolume; // 0 to 255
    int m_systemVolume; // 0 to 100
    Clock::time_point m_anchor;
    bool m_extensions;
    std::map<int, std::string> m_songCovers;
    std::vector<std::string> m_coverCycle;
    std::map<std::string, std::string> m_pictures;
};

} // namespace keystrel::sim
