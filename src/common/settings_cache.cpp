// Parsed files kept while they are unchanged on disk, and read scopes.
#include "common/settings_cache.h"
#include "common/atomic_file.h"
#include "common/settings_store.h"

#include <ctime>
#include <list>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>

namespace keystrel {
namespace detail {

bool stampOutlivesChanges(const timespec &modified, const timespec &changed, const timespec &readAt)
{
    // Our own writes replace the file by rename, so each gives a new inode;
    // a change in place by another program sets both times from the file
    // system's clock, cut to its granularity, so a change made after the
    // read can only repeat a time stamp that lay within that much of the
    // read. Times without a fraction of a second come from file systems of
    // whole seconds or FAT's two; any other has the kernel's clock tick
    // (10 ms at most) or exFAT's 10 ms.
    auto settled = [&readAt](const timespec &t) {
        const long long window = t.tv_nsec == 0 ? 2'000'000'000LL : 50'000'000LL;
        const long long age = (static_cast<long long>(readAt.tv_sec) - t.tv_sec) * 1'000'000'000LL
            + (readAt.tv_nsec - t.tv_nsec);
        return age >= window;
    };
    return settled(modified) && settled(changed);
}

namespace {

// What identifies one version of a file. Our writes replace the file by
// rename, so each of them gives a new inode; an in-place change by someone
// else moves the size or the times (nanoseconds; the change time cannot be
// set back by anyone). Changes within one tick of the file system's clock
// are covered by trusting only parses taken after it (stampOutlivesChanges).
struct FileStamp
{
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime {};
    timespec ctime {};

    explicit FileStamp(const struct stat &st)
        : dev(st.st_dev)
        , ino(st.st_ino)
        , size(st.st_size)
        , mtime(st.st_mtim)
        , ctime(st.st_ctim)
    {
    }
    bool operator==(const FileStamp &o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec
            && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec
            && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

class ParseCache
{
public:
    std::shared_ptr<const ParsedFile> find(const FileStamp &stamp)
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->stamp == stamp) {
                m_entries.splice(m_entries.begin(), m_entries, it); // most recently used first
                return it->parsed;
            }
        }
        return nullptr;
    }

    // Keeps parsed unless the file changed too recently for its stamp to be
    // trusted, or it alone would exceed the budget.
    void store(const FileStamp &stamp, std::shared_ptr<const ParsedFile> parsed, const timespec &readAt)
    {
        const std::size_t bytes = parsed->data.size();
        if (bytes > kMaxBytes || !detail::stampOutlivesChanges(stamp.mtime, stamp.ctime, readAt))
            return;
        std::lock_guard lock(m_mutex);
        forgetLocked(stamp.dev, stamp.ino);
        m_entries.push_front({ stamp, std::move(parsed) });
        m_bytes += bytes;
        while (m_entries.size() > kMaxEntries || m_bytes > kMaxBytes) {
            m_bytes -= m_entries.back().parsed->data.size();
            m_entries.pop_back();
        }
    }

    void forget(dev_t dev, ino_t ino)
    {
        std::lock_guard lock(m_mutex);
        forgetLocked(dev, ino);
    }

private:
    struct Entry
    {
        FileStamp stamp;
        std::shared_ptr<const ParsedFile> parsed;
    };

    void forgetLocked(dev_t dev, ino_t ino)
    {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->stamp.dev == dev && it->stamp.ino == ino) {
                m_bytes -= it->parsed->data.size();
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Keystrel.ini, the skin's skin.ini and Orvanta.ini, with room to spare.
    static constexpr std::size_t kMaxEntries = 8;
    static constexpr std::size_t kMaxBytes = 64u << 20;

    std::mutex m_mutex;
    std::list<Entry> m_entries;
    std::size_t m_bytes = 0;
};

ParseCache &parseCache()
{
    static ParseCache cache;
    return cache;
}

// The parsed file at path, or nothing when it is not a readable regular file.
std::shared_ptr<const ParsedFile> parsedFile(const std::string &file)
{
    if (file.empty())
        return nullptr;
    // Non-blocking, so a FIFO of that name cannot hang the reader.
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const FileStamp stamp(st);
    if (auto parsed = parseCache().find(stamp))
        return parsed;
    timespec readAt;
    clock_gettime(CLOCK_REALTIME, &readAt);
    auto data = readAll(fd.get(), st.st_size);
    if (!data)
        return nullptr;
    auto parsed = ini::parse(std::move(*data));
    parseCache().store(stamp, parsed, readAt);
    return parsed;
}

// The files read so far in the calling thread's read scope.
struct ReadScope
{
    int depth = 0;
    std::unordered_map<std::string, std::shared_ptr<const ParsedFile>> files;
};
thread_local ReadScope t_readScope;

} // namespace

std::shared_ptr<const ParsedFile> currentParse(const std::string &file)
{
    if (t_readScope.depth == 0)
        return parsedFile(file);
    auto [it, isNew] = t_readScope.files.try_emplace(file);
    if (isNew)
        it->second = parsedFile(file); // a missing file stays missing for the scope
    return it->second;
}

void forgetReplaced(dev_t dev, ino_t ino)
{
    parseCache().forget(dev, ino);
    t_readScope.files.clear(); // this thread sees its own write at once
}

} // namespace detail

SettingsReadScope::SettingsReadScope()
{
    ++detail::t_readScope.depth;
}

SettingsReadScope::~SettingsReadScope()
{
    if (--detail::t_readScope.depth == 0)
        detail::t_readScope.files.clear();
}

} // namespace keystrel
