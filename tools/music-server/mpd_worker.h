// MPD's side of the server on a thread of its own: requests are worked off
// one after the other on the one connection to MPD, while the event loop goes
// on serving connections and timers however long MPD takes to answer.
#pragma once

#include "mpd_link.h"
#include "mpd_player.h"
#include "mpd_watch.h"
#include "options.h"

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace keystrel::musicserver {

class MpdWorker
{
public:
    using Answers = std::vector<QByteArray>;
    // Called on the worker's thread with the answers (none when abandoned).
    using Done = std::function<void(Answers)>;

    MpdWorker(MpdTarget target, Log log);
    // Stops the worker.
    ~MpdWorker();
    MpdWorker(const MpdWorker &) = delete;
    MpdWorker &operator=(const MpdWorker &) = delete;

    // Queues a command text; a request abandoned before its turn is skipped
    // without asking MPD. A poll that finds nothing in line is answered at
    // once, on the caller's thread, when what the watch has answers it.
    void submit(std::string commandText, std::shared_ptr<const std::atomic_bool> abandoned, Done done);

    // Ends the thread, cutting short what it is waiting for from MPD: the
    // request it is working on is answered "error", those still queued are
    // dropped.
    void stop();

private:
    struct Job
    {
        std::string commandText;
        std::shared_ptr<const std::atomic_bool> abandoned;
        Done done;
    };

    void run();

    Log m_log;
    MpdLink m_link;     // used on the thread, but for interrupt()
    MpdWatch m_watch; // MPD's player as last reported, for the polls
    // Used on the thread while it works on a request; otherwise, under
    // m_mutex, to answer a request that only reads what the watch has.
    MpdPlayer m_player;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_working = false; // the thread is on a request
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace keystrel::musicserver
