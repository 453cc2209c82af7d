// The settings store's file access: a file read whole, and a file changed in
// one step. A change locks the file against the store's other writers (in
// any process), writes the new content to a file beside it and renames that
// over it, keeping owner, group and mode; the file is never half written.
#pragma once

#include "common/settings_store.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace keystrel::detail {

// Closes a descriptor when it goes out of scope.
class Fd
{
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1);

private:
    int m_fd;
};

// The whole content of an open file, from its start.
std::optional<std::string> readAll(int fd, off_t sizeHint);

// Writes all of data, going on after a signal or a short write; false on
// any other failure (a full disk, a closed descriptor).
bool writeAll(int fd, std::string_view data);

// The file a change replaced, for those who keep what they read of it.
struct ReplacedFile
{
    dev_t dev = 0;
    ino_t ino = 0;
};

// Replaces the regular file at path (the real file a link points to) by
// newContent(its current content), under the writers' lock. Never creates
// the file (NoFile), leaves read-only files and folders alone
// (NotWritable), and gives up after a few seconds of another writer's lock
// (Busy). newContent runs while the lock is held. On Written, replaced
// names the file that was there before.
WriteResult replaceContent(const std::string &path,
    const std::function<std::string(std::string_view current)> &newContent, ReplacedFile &replaced);

} // namespace keystrel::detail
