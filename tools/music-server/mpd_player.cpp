// Music commands on MPD.
#include "mpd_player.h"

#include "mpd_raw.h"
#include "options.h"
#include "protocol/command_text.h"
#include "protocol/extensions.h"
#include "protocol/music_commands.h"
#include "song_path.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mpd/client.h>

namespace keystrel::musicserver {

namespace {

constexpr const char *kOk = "ok";
// Entries of the queue in one window, and the windows asked for at once: the
// next window is asked for while the one ahead of it still comes, so MPD
// always has the next reply to work on. MPD may have to hold both replies at
// once; together, with all their tags, they stay well within its output
// buffer.
constexpr unsigned kQueueWindow = 500;
constexpr unsigned kWindowsInFlight = 2;
constexpr int kQueueReadAttempts = 3;

namespace music = protocol::music;
using music::MusicCommand;
using music::MusicQuery;

// The queue as panel paths joined by "<BR>", and the queue version it was
// read at.
struct QueueFiles
{
    std::string list;
    unsigned version = 0;
};

// Reads the queue a window of entries at a time, each window with a status
// in the same command list: no single reply comes near MPD's output buffer
// (a larger one makes MPD drop the connection), and the windows are known to
// belong to one version of the queue. Only the "file:" lines are kept, and
// the next window is asked for before this one has come, so the commands go
// through the connection's raw line layer, which leaves the connection itself
// in step.
QueueFiles readQueueFiles(mpd_connection *c)
{
    for (int attempt = 0; attempt < kQueueReadAttempts; ++attempt) {
        RawExchange mpd(c);
        QueueFiles files;
        std::optional<unsigned> version;
        std::optional<unsigned> length; // from the first window's status
        unsigned asked = 0; // entries asked for so far
        unsigned inFlight = 0;
        bool changed = false;
        auto askAhead = [&] {
            while (!changed && inFlight < kWindowsInFlight && (!length ? asked == 0 : asked < *length)) {
                const std::string window = std::to_string(asked) + ":" + std::to_string(asked + kQueueWindow);
                mpd.send("command_list_begin");
                mpd.send("status");
                mpd.send("playlistinfo", window.c_str());
                mpd.send("command_list_end");
                asked += kQueueWindow;
                ++inFlight;
            }
        };
        askAhead();
        // Every reply asked for is read to its end, even after a change has
        // made the listing void, so the connection stays in step.
        while (inFlight > 0) {
            std::optional<unsigned> windowVersion;
            while (true) {
                const char *line = mpd.line();
                if (std::strcmp(line, "OK") == 0)
                    break;
                if (std::strncmp(line, "ACK ", 4) == 0) {
                    // A window past the end of a queue that has become
                    // shorter: its status, which came first, shows the change.
                    if (changed || (windowVersion && version && *windowVersion != *version))
                        break;
                    throw MpdUnavailable(std::string("MPD refused to list its queue: ") + line);
                }
                if (std::strncmp(line, "file: ", 6) == 0) {
                    if (changed)
                        continue;
                    if (!files.list.empty())
                        files.list += protocol::kListSeparator;
                    files.list += panelPath(line + 6);
                } else if (std::strncmp(line, "playlist: ", 10) == 0) {
                    windowVersion = static_cast<unsigned>(std::strtoul(line + 10, nullptr, 10));
                } else if (std::strncmp(line, "playlistlength: ", 16) == 0 && !length) {
                    // The status comes before the entries: the next window
                    // is asked for while this one is still coming.
                    length = static_cast<unsigned>(std::strtoul(line + 16, nullptr, 10));
                    askAhead();
                }
            }
            --inFlight;
            if (!windowVersion)
                throw MpdUnavailable("MPD's status has no queue version");
            changed = changed || (version && *version != *windowVersion);
            version = windowVersion;
            askAhead();
        }
        if (!changed) {
            files.version = *version;
            return files;
        }
        // The queue changed while it was read: read it again.
    }
    throw MpdUnavailable("MPD's queue kept changing while it was read");
}

// The answer to a command that only reads the player, from one reading of
// it (asked for only then); nothing for any other command.
template <class Status> std::optional<QByteArray> readingAnswer(const MusicCommand &command, Status &&status)
{
    switch (command.query) {
    case MusicQuery::PlaylistLength:
        return QByteArray::number(status().queueLength);
    case MusicQuery::CurrentNumber:
        return QByteArray::number(std::max(0, status().song));
    case MusicQuery::CurrentStatus: {
        const std::string_view word = music::statusWord(status().state);
        return QByteArray(word.data(), static_cast<qsizetype>(word.size()));
    }
    case MusicQuery::CurrentLength: {
        const PlayerStatus &s = status();
        return QByteArray::number(s.total > 0 || s.song < 0 ? s.total : s.current.seconds);
    }
    case MusicQuery::CurrentPosition:
        return QByteArray::number(status().positionAt(PlayerStatus::Clock::now()));
    case MusicQuery::CurrentFile:
    case MusicQuery::CurrentTitle: {
        const PlayerStatus &s = status();
        if (s.song < 0)
            return QByteArray();
        const std::string path = panelPath(s.current.uri);
        return QByteArray::fromStdString(command.query == MusicQuery::CurrentFile ? path : titleOfPath(path));
    }
    case MusicQuery::PlayerGetVolume:
        return QByteArray::number(playerFromMixer(std::max(0, status().volume)));
    case MusicQuery::ServerGetVolume:
        return QByteArray::number(std::max(0, status().volume));
    default:
        return std::nullopt;
    }
}

} // namespace

MpdPlayer::MpdPlayer(MpdLink &link, MpdWatch &watch, Log log)
    : m_link(link)
    , m_watch(watch)
    , m_log(std::move(log))
{
}

std::optional<PlayerStatus> MpdPlayer::watched() const
{
    // While this server's own connection is down, the reading is not taken
    // either: the watch may find MPD again first, and a poll answered from
    // it followed by a list the connection cannot fetch would show a
    // playlist the server cannot give.
    if (!m_link.up())
        return std::nullopt;
    return m_watch.current();
}

const PlayerStatus &MpdPlayer::status()
{
    if (m_status)
        return *m_status;
    std::optional<PlayerStatus> s = watched();
    if (!s) {
        s = m_link.run([](mpd_connection *c) {
            // Left empty on a failure, which the link settles.
            return readPlayerStatus(c).value_or(PlayerStatus {});
        });
    }
    // MPD ends a one-shot single song by pausing at the start of the next
    // one; the panel means "stop after", and waits for STOPPED to choose the
    // next song itself. Turn that pause into the stop it stands for.
    if (m_stopAfterArmed && !s->oneshot) {
        m_stopAfterArmed = false;
        if (s->state == PlayState::Paused) {
            m_link.run([](mpd_connection *c) { return mpd_run_stop(c); });
            m_watch.changedHere();
            s->state = PlayState::Stopped;
            s->elapsed = {};
            s->total = 0;
        }
    }
    m_status = std::move(s);
    return *m_status;
}

const QByteArray &MpdPlayer::fileList()
{
    const unsigned version = status().queueVersion;
    if (m_listVersion == version)
        return m_fileList;
    const QueueFiles files = m_link.run(readQueueFiles);
    m_fileList = QByteArray(files.list.data(), static_cast<qsizetype>(files.list.size()));
    m_listVersion = files.version;
    // Changed since the status was read: the rest of the request goes by the
    // list it has, rather than reading the queue again for every command.
    m_status->queueVersion = files.version;
    return m_fileList;
}

const QByteArray &MpdPlayer::titleList()
{
    const QByteArray &files = fileList();
    if (m_titleVersion == m_listVersion)
        return m_titleList;
    const std::string_view all(files.constData(), static_cast<std::size_t>(files.size()));
    std::string titles;
    for (const auto path : protocol::splitList(all)) {
        if (!titles.empty())
            titles += protocol::kListSeparator;
        titles += titleOfPath(path);
    }
    m_titleList = QByteArray(titles.data(), static_cast<qsizetype>(titles.size()));
    m_titleVersion = m_listVersion;
    return m_titleList;
}

template <class Op> bool MpdPlayer::act(const char *what, Op &&op)
{
    m_status.reset();
    // Whatever came of it, MPD may have changed: what the watch has is not
    // given out again before it has been read after this.
    struct Changed
    {
        MpdWatch &watch;
        ~Changed() { watch.changedHere(); }
    } changed { m_watch };
    try {
        m_link.run(op);
        return true;
    } catch (const MpdRefused &refused) {
        m_log(std::string("MPD refused ") + what + ": " + refused.what());
        return false;
    }
}

QByteArray MpdPlayer::seekTo(std::optional<long long> second)
{
    // MPD moves only in a song that plays or pauses.
    const PlayerStatus &s = status();
    if (!second || s.song < 0 || s.state == PlayState::Stopped)
        return "error";
    const int length = s.total > 0 ? s.total : s.current.seconds;
    const auto to = static_cast<float>(length > 0 ? std::min<long long>(*second, length) : *second);
    return act("seek", [to](mpd_connection *c) { return mpd_run_seek_current(c, to, false); }) ? kOk
                                                                                               : "error";
}

std::vector<QByteArray> MpdPlayer::answerRequest(const std::string &commandText)
{
    // What was read from MPD for the previous request is forgotten.
    m_status.reset();
    std::vector<QByteArray> answers;
    try {
        std::size_t start = 0;
        while (true) {
            const auto tilde = commandText.find('~', start);
            if (answers.size() < kMaxJoinedCommands)
                answers.push_back(answer(commandText.substr(start, tilde - start)));
            else
                answers.push_back(QByteArrayLiteral("error"));
            if (tilde == std::string::npos)
                break;
            start = tilde + 1;
        }
    } catch (const std::exception &) {
        return {QByteArrayLiteral("error")}; // the panel asks again until it gets an answer
    }
    return answers;
}

std::optional<std::vector<QByteArray>> MpdPlayer::answerFromWatch(const std::string &commandText) const
{
    // A stop-after not yet seen happen is settled on MPD by the worker.
    if (m_stopAfterArmed)
        return std::nullopt;
    const std::optional<PlayerStatus> s = watched();
    if (!s)
        return std::nullopt;
    std::vector<QByteArray> answers;
    for (const std::string_view command : protocol::splitCommands(commandText)) {
        if (answers.size() >= kMaxJoinedCommands) {
            answers.push_back(QByteArrayLiteral("error"));
            continue;
        }
        const std::optional<MusicCommand> asked = music::parseMusicCommand(command);
        if (!asked)
            return std::nullopt;
        std::optional<QByteArray> reading = readingAnswer(*asked, [&s]() -> const PlayerStatus & { return *s; });
        if (!reading)
            return std::nullopt;
        answers.push_back(std::move(*reading));
    }
    return answers;
}

QByteArray MpdPlayer::answer(const std::string &command)
{
    try {
        const std::optional<MusicCommand> asked = music::parseMusicCommand(command);
        if (!asked) {
            if (command == protocol::kFeaturesCommand)
                return QByteArray::fromStdString(protocol::featuresAnswer(kOfferedFeatures));
            if (const auto seek = protocol::parseSeek(command))
                return seekTo(*seek);
            return "none";
        }
        if (auto reading = readingAnswer(*asked, [this]() -> const PlayerStatus & { return status(); }))
            return *reading;
        switch (asked->query) {
        case MusicQuery::PlaylistFiles:
            return fileList();
        case MusicQuery::PlaylistTitles:
            return titleList();
        case MusicQuery::PlaySong: {
            // 1-based; a number outside the queue is ignored.
            const std::optional<long long> n = asked->number;
            if (!n || *n < 1 || *n > status().queueLength)
                return kOk;
            const unsigned pos = static_cast<unsigned>(*n - 1);
            act("play", [pos](mpd_connection *c) { return mpd_run_play_pos(c, pos); });
            return kOk;
        }
        case MusicQuery::Play: {
            const PlayState st = status().state;
            if (st == PlayState::Paused)
                act("play", [](mpd_connection *c) { return mpd_run_pause(c, false); });
            else if (st == PlayState::Stopped && status().queueLength > 0)
                act("play", [](mpd_connection *c) { return mpd_run_play(c); });
            return kOk;
        }
        case MusicQuery::Pause: {
            const PlayState st = status().state;
            if (st == PlayState::Stopped)
                return kOk;
            const bool pause = st == PlayState::Playing;
            act("pause", [pause](mpd_connection *c) { return mpd_run_pause(c, pause); });
            return kOk;
        }
        case MusicQuery::Stop: {
            const bool oneshot = status().oneshot;
            m_stopAfterArmed = false;
            act("stop", [oneshot](mpd_connection *c) {
                return mpd_run_stop(c) && (!oneshot || mpd_run_single_state(c, MPD_SINGLE_OFF));
            });
            return kOk;
        }
        case MusicQuery::Previous:
        case MusicQuery::Next: {
            const bool next = asked->query == MusicQuery::Next;
            act(next ? "next" : "previous",
                [next](mpd_connection *c) { return next ? mpd_run_next(c) : mpd_run_previous(c); });
            return kOk;
        }
        case MusicQuery::StopAfter:
            // Armed only when MPD took it: an unarmed pause must stay a pause.
            m_stopAfterArmed = act("stop after", [](mpd_connection *c) {
                return mpd_run_single_state(c, MPD_SINGLE_ONESHOT);
            }) || m_stopAfterArmed;
            return kOk;
        case MusicQuery::Plugin:
            return kOk; // there is no visualization to show
        case MusicQuery::PlayerSetVolume:
        case MusicQuery::ServerSetVolume: {
            const std::optional<long long> n = asked->number;
            if (!n)
                return kOk;
            const unsigned level = static_cast<unsigned>(
                asked->query == MusicQuery::PlayerSetVolume ? mixerFromPlayer(*n) : std::clamp<long long>(*n, 0, 100));
            act("volume", [level](mpd_connection *c) { return mpd_run_set_volume(c, level); });
            return kOk;
        }
        default:
            break;
        }
        return "none";
    } catch (const MpdRefused &refused) {
        // A reading MPD refuses (no permission) leaves nothing to answer with.
        m_log(std::string("MPD refused to report: ") + refused.what());
        throw MpdUnavailable(refused.what());
    }
}

} // namespace keystrel::musicserver
