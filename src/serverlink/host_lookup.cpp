// Name lookup on two worker threads that the program owns and joins when the
// application ends, so no lookup outlives the program's objects. getaddrinfo
// blocks and cannot be cancelled: a lookup still queued at the end is
// dropped, one under way is waited for.
#include "serverlink/host_lookup.h"

#include <QCoreApplication>
#include <QPointer>

#include <arpa/inet.h>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <netdb.h>
#include <thread>

namespace keystrel::serverlink {

ResolvedAddress parseDottedIPv4(const std::string &text)
{
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

namespace {

ResolvedAddress resolveBlocking(const std::string &name)
{
    if (auto dotted = parseDottedIPv4(name))
        return dotted;
    if (name.empty())
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res)
        return std::nullopt;
    ResolvedAddress out;
    for (addrinfo *p = res; p; p = p->ai_next) {
        if (p->ai_family == AF_INET) {
            out = ntohl(reinterpret_cast<sockaddr_in *>(p->ai_addr)->sin_addr.s_addr);
            break;
        }
    }
    ::freeaddrinfo(res);
    return out;
}

struct Job
{
    std::vector<std::string> names;
    // Looked at only on the UI thread, when the answer is delivered.
    QPointer<QObject> context;
    std::function<void(std::vector<ResolvedAddress>)> done;
};

class LookupService
{
public:
    static LookupService &instance()
    {
        if (!s_instance) {
            s_instance = new LookupService;
            qAddPostRoutine(&LookupService::shutdown);
        }
        return *s_instance;
    }

    void add(Job job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    static constexpr int Workers = 2;

    LookupService() : m_poster(new QObject)
    {
        for (int i = 0; i < Workers; ++i)
            m_threads.emplace_back([this] { work(); });
    }

    // Runs as the application ends: queued lookups are dropped, running
    // ones are waited for, answers not yet delivered go with their poster.
    static void shutdown()
    {
        LookupService *s = s_instance;
        s_instance = nullptr;
        if (!s)
            return;
        {
            std::lock_guard lock(s->m_mutex);
            s->m_stopping = true;
            s->m_jobs.clear();
        }
        s->m_wake.notify_all();
        for (auto &t : s->m_threads)
            t.join();
        delete s->m_poster;
        delete s;
    }

    void work()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_stopping)
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            std::vector<ResolvedAddress> result;
            result.reserve(job.names.size());
            for (const auto &n : job.names)
                result.push_back(resolveBlocking(n));
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            QMetaObject::invokeMethod(
                m_poster,
                [job = std::move(job), result = std::move(result)] {
                    if (job.context)
                        job.done(result);
                },
                Qt::QueuedConnection);
        }
    }

    static inline LookupService *s_instance = nullptr;
    QObject *m_poster; // lives on the UI thread; answers are delivered through it
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace

void lookupHosts(QObject *context, std::vector<std::string> names,
                 std::function<void(std::vector<ResolvedAddress>)> done)
{
    LookupService::instance().add(Job{std::move(names), QPointer<QObject>(context), std::move(done)});
}

} // namespace keystrel::serverlink
