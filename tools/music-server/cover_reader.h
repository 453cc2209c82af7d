// Song pictures from MPD, on a connection and a thread of their own: a
// picture comes in many chunks, and the polls on the command connection
// never wait behind them.
#pragma once

#include "cover_cache.h"
#include "mpd_link.h"
#include "options.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace keystrel::musicserver {

class CoverReader
{
public:
    // Called on the reader's thread: the picture, or nothing when the song
    // has none (or MPD cannot be reached, or it is larger than a server hands out).
    using Done = std::function<void(std::optional<Cover>)>;

    CoverReader(MpdTarget target, Log log);
    // Stops the reader.
    ~CoverReader();
    CoverReader(const CoverReader &) = delete;
    CoverReader &operator=(const CoverReader &) = delete;

    // Queues the picture of the queue's song N (from 1); a request abandoned
    // before its turn is answered without asking MPD.
    void fetch(int song, std::shared_ptr<const std::atomic_bool> abandoned, Done done);

    // Ends the thread, cutting short what it waits for from MPD.
    void stop();

private:
    struct Job
    {
        int song;
        std::shared_ptr<const std::atomic_bool> abandoned;
        Done done;
    };

    void run();
    std::optional<Cover> read(int song);

    Log m_log;
    MpdLink m_link; // used on the thread, but for interrupt()
    CoverCache m_cache; // used on the thread
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace keystrel::musicserver
