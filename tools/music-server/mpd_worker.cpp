// The thread that talks to MPD.
#include "mpd_worker.h"

namespace keystrel::musicserver {

namespace {

// While no request comes, MPD is looked for again at this pace (and the
// link's own, which waits longer after each failure).
constexpr std::chrono::milliseconds kMaintainEvery(1000);

} // namespace

MpdWorker::MpdWorker(MpdTarget target, Log log)
    : m_log(std::move(log))
    , m_link(target, m_log)
    , m_watch(std::move(target), m_log)
    , m_player(m_link, m_watch, m_log)
    , m_thread([this] { run(); })
{
}

MpdWorker::~MpdWorker()
{
    stop();
}

void MpdWorker::submit(std::string commandText, std::shared_ptr<const std::atomic_bool> abandoned, Done done)
{
    std::optional<Answers> answers;
    {
        std::lock_guard lock(m_mutex);
        // Only with nothing before it: a press in line or at work comes first.
        if (m_jobs.empty() && !m_working && !m_stopping)
            answers = m_player.answerFromWatch(commandText);
        if (!answers)
            m_jobs.push_back({ std::move(commandText), std::move(abandoned), std::move(done) });
    }
    if (answers)
        done(std::move(*answers));
    else
        m_wake.notify_one();
}

void MpdWorker::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_link.interrupt();
    m_watch.stop();
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void MpdWorker::run()
{
    m_link.maintain();
    auto nextMaintain = MpdLink::Clock::now() + kMaintainEvery;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_jobs.empty()) {
            if (m_wake.wait_until(lock, nextMaintain) == std::cv_status::timeout && !m_stopping) {
                lock.unlock();
                m_link.maintain();
                lock.lock();
                nextMaintain = MpdLink::Clock::now() + kMaintainEvery;
            }
            continue;
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_working = true;
        lock.unlock();
        Answers answers;
        if (!job.abandoned || !job.abandoned->load())
            answers = m_player.answerRequest(job.commandText);
        job.done(std::move(answers));
        lock.lock();
        m_working = false;
    }
}

} // namespace keystrel::musicserver
