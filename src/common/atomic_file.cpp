// Locking, reading and replacing a settings file.
#include "common/atomic_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keystrel::detail {

void Fd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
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

namespace {

namespace fs = std::filesystem;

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
        auto t = static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count())
            ^ static_cast<unsigned long>(getpid());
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
        if (isTempNameOf(e->d_name, name) && fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode))
            unlinkat(dirFd, e->d_name, 0);
    }
    closedir(dir);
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
    if (fchown(fd.get(), old.st_uid, old.st_gid) != 0
        && (fstat(fd.get(), &now) != 0 || now.st_uid != old.st_uid || now.st_gid != old.st_gid))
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

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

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

} // namespace

WriteResult replaceContent(const std::string &path,
    const std::function<std::string(std::string_view current)> &newContent, ReplacedFile &replaced)
{
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec))
        return WriteResult::NoFile;
    const fs::path real = fs::canonical(path, ec); // write beside the real file, not over a link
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

    WriteResult r = replaceFile(dir.get(), real.filename().string(), st, newContent(*data));
    if (r == WriteResult::Written)
        replaced = { st.st_dev, st.st_ino };
    return r; // the lock goes with the old file when `locked` closes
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

} // namespace keystrel::detail
