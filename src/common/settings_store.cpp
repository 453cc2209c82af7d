// INI reading and writing. Reads keep a few parsed files, reused only while
// the file on disk is unchanged; writes lock the file, build the new content
// in an anonymous file beside it and rename that over the original.
#include "common/settings_store.h"
#include "common/text_rules.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keystrel {
namespace detail {

// The first value of every key in the first section of each name, by lower
// case names, pointing into the file's bytes.
struct ParsedFile
{
    std::string data;
    std::unordered_map<std::string, std::unordered_map<std::string, std::string_view>> sections;
};

} // namespace detail
namespace {

namespace fs = std::filesystem;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// One line of the file without its ending, and the ending as it was.
struct Line
{
    std::string_view text;
    std::string_view ending;
};

template <typename Fn> void forEachLine(std::string_view data, Fn &&fn)
{
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = pos;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r')
            ++end;
        std::size_t endingLen = 0;
        if (end < data.size()) {
            if (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n')
                endingLen = 2;
            else
                endingLen = 1;
        }
        fn(Line{data.substr(pos, end - pos), data.substr(end, endingLen)});
        pos = end + endingLen;
    }
}

std::vector<Line> splitLines(std::string_view data)
{
    std::vector<Line> lines;
    forEachLine(data, [&](const Line &l) { lines.push_back(l); });
    return lines;
}

// Editors on other systems start UTF-8 files with a byte-order mark; it
// belongs to no line and is written back as it was.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view byteOrderMark(std::string_view data)
{
    return data.substr(0, data.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0);
}

// The section name of a "[Name]" line, if it is one.
std::optional<std::string_view> sectionName(std::string_view line)
{
    std::string_view t = trim(line);
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    std::size_t close = t.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return trim(t.substr(1, close - 1));
}

// The key of a "Key=Value" line, if it is one.
std::optional<std::string_view> keyName(std::string_view line, std::string_view *value = nullptr)
{
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    if (value)
        *value = line.substr(eq + 1);
    return trim(line.substr(0, eq));
}

// The whole content of an open file, from its start.
std::optional<std::string> readAll(int fd, off_t sizeHint)
{
    std::string data;
    data.resize(static_cast<std::size_t>(sizeHint > 0 ? sizeHint : 0) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == data.size())
            data.resize(data.size() * 2);
        ssize_t n = ::pread(fd, data.data() + got, data.size() - got, static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
}

// Closes a descriptor when it goes out of scope.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

std::string cleanValue(std::string_view raw)
{
    std::string_view v = trim(raw);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    if (v.size() > kMaxSettingLength)
        v = v.substr(0, kMaxSettingLength);
    return std::string(v);
}

bool nameIsWritable(std::string_view name, char reserved)
{
    if (trim(name).empty())
        return false;
    // "[B]=x" would read back as a section header and hide section B; a key
    // beginning with '[' cannot be told from one whatever its value is.
    // Blanks around a name are dropped on both sides and ';' is no comment
    // marker to the reader, so those names come back as written.
    if (reserved == '=' && trim(name).front() == '[')
        return false;
    for (char c : name)
        if (c == '\r' || c == '\n' || c == '\0' || c == reserved)
            return false;
    return true;
}

std::string flattenValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
            continue; // CRLF becomes one blank
        out += (c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
    }
    return out;
}

// ---- Reading: parsed files kept while they are unchanged on disk ----

} // namespace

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

} // namespace detail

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
    timespec mtime{};
    timespec ctime{};

    explicit FileStamp(const struct stat &st)
        : dev(st.st_dev), ino(st.st_ino), size(st.st_size), mtime(st.st_mtim), ctime(st.st_ctim)
    {
    }
    bool operator==(const FileStamp &o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

using detail::ParsedFile;

std::shared_ptr<const ParsedFile> parse(std::string data)
{
    auto parsed = std::make_shared<ParsedFile>();
    parsed->data = std::move(data);
    std::string_view body = parsed->data;
    body.remove_prefix(byteOrderMark(body).size());
    std::unordered_map<std::string, std::string_view> *current = nullptr;
    forEachLine(body, [&](const Line &line) {
        if (auto name = sectionName(line.text)) {
            auto [it, isNew] = parsed->sections.try_emplace(asciiLower(*name));
            current = isNew ? &it->second : nullptr; // only the first section of that name counts
            return;
        }
        std::string_view value;
        if (auto k = keyName(line.text, &value); k && current)
            current->try_emplace(asciiLower(*k), value);
    });
    return parsed;
}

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
        m_entries.push_front({stamp, std::move(parsed)});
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
    auto parsed = parse(std::move(*data));
    parseCache().store(stamp, parsed, readAt);
    return parsed;
}

// ---- Writing ----

// One edit with its names trimmed and its value flattened.
struct CleanEdit
{
    std::string_view section;
    std::string_view key;
    std::string value;
};

// The last line of text (without its ending), as forEachLine would give it.
std::string_view lastLine(std::string_view text)
{
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    else if (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    const std::size_t start = text.find_last_of("\r\n");
    return start == std::string_view::npos ? text : text.substr(start + 1);
}

// The file's new content with every edit applied in order, exactly as if
// each had been written on its own: a key present in its section (the first
// section of that name) gets its new value, a missing key goes after the
// section's last non-blank line, a missing section goes at the end. The
// sections and keys are found in one pass however many edits there are.
std::string rewritten(std::string_view data, const std::vector<CleanEdit> &edits)
{
    const std::string_view bom = byteOrderMark(data);
    const std::string_view body = data.substr(bom.size());
    const auto lines = splitLines(body);

    std::string eol = "\n";
    for (const Line &l : lines)
        if (!l.ending.empty()) {
            eol = std::string(l.ending);
            break;
        }
    // A last line ended by a lone CR makes one CRLF with the line break put
    // after it for a new section, which changes the lines the later edits
    // find: such a file takes its edits one at a time.
    if (edits.size() > 1 && eol == "\n" && body.ends_with('\r')) {
        std::string out(data);
        for (const CleanEdit &e : edits)
            out = rewritten(out, { e });
        return out;
    }

    // A section as the edits see it: its key lines in the file, and the keys
    // added after its last non-blank line (or, for a new section, under its
    // header at the end of the file).
    struct Section
    {
        std::string_view name; // spelling of a new section's header
        std::optional<std::size_t> line; // header line; none for a new section
        std::size_t lastContent = 0;
        std::unordered_map<std::string, std::size_t> keyLines;
        std::vector<std::pair<std::string_view, std::string>> added;
        std::unordered_map<std::string, std::size_t> addedKeys;
    };
    std::vector<Section> sections;
    std::unordered_map<std::string, std::size_t> byName;
    std::optional<std::size_t> current;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto name = sectionName(lines[i].text)) {
            // Only the first section of a name is read, so only it is written.
            auto [it, isNew] = byName.try_emplace(asciiLower(*name), sections.size());
            current.reset();
            if (isNew) {
                current = sections.size();
                sections.push_back({ *name, i, i, {}, {}, {} });
            }
            continue;
        }
        if (!current)
            continue;
        Section &sec = sections[*current];
        if (!trim(lines[i].text).empty())
            sec.lastContent = i;
        if (auto k = keyName(lines[i].text))
            sec.keyLines.try_emplace(asciiLower(*k), i);
    }

    std::vector<std::optional<std::string>> newValue(lines.size());
    std::vector<std::size_t> newSections;
    for (const CleanEdit &e : edits) {
        auto [it, isNew] = byName.try_emplace(asciiLower(e.section), sections.size());
        if (isNew) {
            newSections.push_back(sections.size());
            sections.push_back({ e.section, std::nullopt, 0, {}, {}, {} });
        }
        Section &sec = sections[it->second];
        const std::string key = asciiLower(e.key);
        if (auto line = sec.keyLines.find(key); line != sec.keyLines.end()) {
            newValue[line->second] = e.value;
        } else if (auto added = sec.addedKeys.find(key); added != sec.addedKeys.end()) {
            sec.added[added->second].second = e.value;
        } else {
            sec.addedKeys.emplace(key, sec.added.size());
            sec.added.emplace_back(e.key, e.value);
        }
    }

    std::size_t extra = 0;
    for (const CleanEdit &e : edits)
        extra += e.section.size() + e.key.size() + e.value.size() + 8;
    std::string out(bom);
    out.reserve(data.size() + extra);
    auto appendKeys = [&](const Section &sec) {
        for (const auto &[k, v] : sec.added) {
            out += k;
            out += '=';
            out += v;
            out += eol;
        }
    };
    // Where each existing section gets its added keys.
    std::vector<const Section *> addAfter(lines.size(), nullptr);
    for (const Section &sec : sections)
        if (sec.line && !sec.added.empty())
            addAfter[sec.lastContent] = &sec;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (newValue[i]) {
            out += *keyName(lines[i].text); // keep the file's spelling of the key
            out += '=';
            out += *newValue[i];
        } else {
            out += lines[i].text;
        }
        out += lines[i].ending;
        if (addAfter[i]) {
            if (lines[i].ending.empty())
                out += eol;
            appendKeys(*addAfter[i]);
        }
    }
    for (std::size_t index : newSections) {
        const std::string_view written = std::string_view(out).substr(bom.size());
        const bool unended = !written.empty() && written.back() != '\n' && written.back() != '\r';
        const bool separate = !written.empty() && !trim(lastLine(written)).empty();
        if (unended)
            out += eol;
        if (separate)
            out += eol; // a blank line between sections, as people write them
        out += '[';
        out += sections[index].name;
        out += ']';
        out += eol;
        appendKeys(sections[index]);
    }
    return out;
}

// Temporary names are "<file>.keystrel-tmp-XXXXXX"; while the file is locked
// no other writer of ours can own one, so any such name is a leftover.
constexpr std::string_view kTempMark = ".keystrel-tmp-";
constexpr std::size_t kTempRandomLength = 6;

std::string tempName(const std::string &name)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kTempRandomLength];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Cannot fail for so few bytes once the pool is ready; vary anyway.
        auto t = static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 static_cast<unsigned long>(getpid());
        for (unsigned char &b : bytes) {
            b = static_cast<unsigned char>(t);
            t = t * 6364136223846793005ul + 1442695040888963407ul;
        }
    }
    std::string out = name + std::string(kTempMark);
    for (unsigned char b : bytes)
        out += kAlphabet[b % (sizeof kAlphabet - 1)];
    return out;
}

bool isTempNameOf(std::string_view entry, const std::string &name)
{
    if (entry.size() != name.size() + kTempMark.size() + kTempRandomLength || !entry.starts_with(name))
        return false;
    entry.remove_prefix(name.size());
    if (!entry.starts_with(kTempMark))
        return false;
    entry.remove_prefix(kTempMark.size());
    for (char c : entry)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Removes what writers killed between naming their file and renaming it (or,
// without anonymous files, while writing it) left beside the file.
void removeLeftovers(int dirFd, const std::string &name)
{
    int scanFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scanFd < 0)
        return;
    DIR *dir = fdopendir(scanFd);
    if (!dir) {
        ::close(scanFd);
        return;
    }
    while (dirent *e = readdir(dir)) {
        struct stat st;
        if (isTempNameOf(e->d_name, name) && fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            unlinkat(dirFd, e->d_name, 0);
    }
    closedir(dir);
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Gives the anonymous file fd a fresh temporary name in dirFd.
std::optional<std::string> nameAnonymous(int fd, int dirFd, const std::string &name)
{
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string tmp = tempName(name);
        if (linkat(AT_FDCWD, procPath.c_str(), dirFd, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return tmp;
        if (errno == EEXIST)
            continue;
        // Without /proc; needs CAP_DAC_READ_SEARCH, which root has.
        if (linkat(fd, "", dirFd, tmp.c_str(), AT_EMPTY_PATH) == 0)
            return tmp;
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

// Writes data into a new file in dirFd with the owner, group and mode of old
// and renames it over name. The new content gets a name only just before the
// rename (anonymous file); where the file system has no anonymous files, a
// named temporary file is written instead, and a writer killed meanwhile
// leaves it until the next write removes it.
WriteResult replaceFile(int dirFd, const std::string &name, const struct stat &old, std::string_view data)
{
    removeLeftovers(dirFd, name);
    std::optional<std::string> tmp;
    Fd fd(::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    for (int attempt = 0; fd.get() < 0 && attempt < 16; ++attempt) {
        tmp = tempName(name);
        fd.reset(::openat(dirFd, tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.get() < 0 && errno != EEXIST)
            break;
    }
    if (fd.get() < 0)
        return WriteResult::IoError;
    auto fail = [&](WriteResult r) {
        if (tmp)
            unlinkat(dirFd, tmp->c_str(), 0);
        return r;
    };

    // The file stays its owner's even when root writes it. Anyone else can
    // keep only what they could set themselves; rather than hand over a
    // shared file, leave it alone.
    struct stat now;
    if (fchown(fd.get(), old.st_uid, old.st_gid) != 0 &&
        (fstat(fd.get(), &now) != 0 || now.st_uid != old.st_uid || now.st_gid != old.st_gid))
        return fail(WriteResult::NotWritable);
    if (fchmod(fd.get(), old.st_mode & 07777) != 0 || !writeAll(fd.get(), data) || fsync(fd.get()) != 0)
        return fail(WriteResult::IoError);
    if (!tmp) {
        tmp = nameAnonymous(fd.get(), dirFd, name);
        if (!tmp)
            return WriteResult::IoError;
    }
    if (renameat(dirFd, tmp->c_str(), dirFd, name.c_str()) != 0)
        return fail(WriteResult::IoError);
    fsync(dirFd); // the rename itself survives a power cut
    return WriteResult::Written;
}

bool sameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens path and takes the writers' lock on it. The file is replaced by
// rename, so a lock taken on a file that has meanwhile been replaced guards
// nothing: it is dropped and taken again on the current file. Waits at most
// a few seconds, as the panel's UI thread may be the caller.
WriteResult lockCurrent(const std::string &path, Fd &fd, struct stat &st)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(5);
    auto pause = microseconds(200);
    for (bool first = true;; first = false) {
        if (!first && steady_clock::now() >= deadline)
            return WriteResult::Busy;
        fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0)
            return errno == ENOENT ? WriteResult::NoFile : WriteResult::IoError;
        if (fstat(fd.get(), &st) != 0)
            return WriteResult::IoError;
        if (!S_ISREG(st.st_mode))
            return WriteResult::NoFile;
        if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            struct stat current;
            if (stat(path.c_str(), &current) == 0 && sameFile(current, st))
                return WriteResult::Written;
            continue; // replaced meanwhile: lock the new one
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return WriteResult::IoError;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, microseconds(milliseconds(20)));
    }
}

// Whether the caller could change the file in place. Root passes access()
// for any file, so a file without a single write bit counts as read-only
// for root too: someone made it so on purpose.
bool mayWrite(const std::string &path, const struct stat &st)
{
    return (st.st_mode & 0222) != 0 && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// The files read so far in the calling thread's read scope.
struct ReadScope
{
    int depth = 0;
    std::unordered_map<std::string, std::shared_ptr<const ParsedFile>> files;
};
thread_local ReadScope t_readScope;

std::shared_ptr<const ParsedFile> scopedParsedFile(const std::string &file)
{
    if (t_readScope.depth == 0)
        return parsedFile(file);
    auto [it, isNew] = t_readScope.files.try_emplace(file);
    if (isNew)
        it->second = parsedFile(file); // a missing file stays missing for the scope
    return it->second;
}

} // namespace

SettingsReadScope::SettingsReadScope()
{
    ++t_readScope.depth;
}

SettingsReadScope::~SettingsReadScope()
{
    if (--t_readScope.depth == 0)
        t_readScope.files.clear();
}

SettingsSnapshot::SettingsSnapshot(const std::string &file)
    : m_parsed(scopedParsedFile(file))
{
}

SettingsSnapshot::~SettingsSnapshot() = default;

std::string SettingsSnapshot::value(const std::string &section, const std::string &key, const std::string &def) const
{
    if (!m_parsed)
        return def;
    auto sec = m_parsed->sections.find(asciiLower(trim(section)));
    if (sec == m_parsed->sections.end())
        return def;
    auto value = sec->second.find(asciiLower(trim(key)));
    if (value == sec->second.end())
        return def;
    return cleanValue(value->second);
}

void SettingsSnapshot::forEachValue(const std::string &section,
                                    const std::function<void(std::string_view key, std::string value)> &fn) const
{
    if (!m_parsed)
        return;
    auto sec = m_parsed->sections.find(asciiLower(trim(section)));
    if (sec == m_parsed->sections.end())
        return;
    for (const auto &[key, value] : sec->second)
        fn(key, cleanValue(value));
}

void SettingsSnapshot::forEachSection(const std::function<void(std::string_view name)> &fn) const
{
    if (!m_parsed)
        return;
    for (const auto &section : m_parsed->sections)
        fn(section.first);
}

std::string ReadSetting(const std::string &file, const std::string &section, const std::string &key,
                        const std::string &def)
{
    return SettingsSnapshot(file).value(section, key, def);
}

WriteResult WriteSettings(const std::string &file, const std::vector<SettingEdit> &edits)
{
    std::vector<CleanEdit> clean;
    clean.reserve(edits.size());
    for (const SettingEdit &e : edits) {
        if (!nameIsWritable(e.section, ']') || !nameIsWritable(e.key, '='))
            return WriteResult::BadName;
        clean.push_back({ trim(e.section), trim(e.key), flattenValue(e.value) });
    }
    std::error_code ec;
    if (file.empty() || !fs::is_regular_file(file, ec))
        return WriteResult::NoFile;
    const fs::path real = fs::canonical(file, ec); // write beside the real file, not over a link
    if (ec)
        return WriteResult::IoError;

    Fd locked;
    struct stat st;
    if (WriteResult r = lockCurrent(real.string(), locked, st); r != WriteResult::Written)
        return r;
    if (!mayWrite(real.string(), st))
        return WriteResult::NotWritable;
    auto data = readAll(locked.get(), st.st_size);
    if (!data)
        return WriteResult::IoError;
    Fd dir(::open(real.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return WriteResult::IoError;
    // The file is replaced by a new one in its folder, so a folder made
    // read-only on purpose keeps its file as it is, for root too.
    struct stat dirSt;
    if (fstat(dir.get(), &dirSt) != 0 || !mayWrite(real.parent_path().string(), dirSt))
        return WriteResult::NotWritable;

    WriteResult r = replaceFile(dir.get(), real.filename().string(), st, rewritten(*data, clean));
    if (r == WriteResult::Written) {
        parseCache().forget(st.st_dev, st.st_ino);
        t_readScope.files.clear(); // this thread sees its own write at once
    }
    return r; // the lock goes with the old file when `locked` closes
}

WriteResult WriteSetting(
    const std::string &file, const std::string &section, const std::string &key, const std::string &value)
{
    return WriteSettings(file, { { section, key, value } });
}

WriteResult ClearSetting(const std::string &file, const std::string &section, const std::string &key)
{
    return WriteSetting(file, section, key, std::string());
}

const char *writeResultText(WriteResult r)
{
    switch (r) {
    case WriteResult::Written:
        return "written";
    case WriteResult::NoFile:
        return "the settings file does not exist";
    case WriteResult::BadName:
        return "section or key name is empty, holds a line break or a reserved character, "
               "or the key begins with '['";
    case WriteResult::NotWritable:
        return "the settings file may not be changed by this user (it or its folder is read-only, "
               "or its owner and group could not be kept)";
    case WriteResult::Busy:
        return "another program kept the settings file locked";
    case WriteResult::IoError:
        return "the settings file could not be written";
    }
    return "unknown";
}

} // namespace keystrel
