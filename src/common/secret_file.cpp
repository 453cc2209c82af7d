// Password files of the command servers.
#include "common/secret_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace keystrel {

namespace {

// Closes the file however the reading ends.
struct FileCloser
{
    int fd;
    ~FileCloser() { ::close(fd); }
};

std::string octalMode(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

std::optional<SecretFile> readSecretFile(const std::string &file, std::string &error)
{
    // Not blocking: a pipe named here would otherwise wait for a writer
    // before it could be told apart from a file.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    FileCloser closer { fd };
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return std::nullopt;
    }
    const std::string tooLarge = "larger than " + std::to_string(kMaxSecretFileBytes) + " bytes";
    if (st.st_size > static_cast<off_t>(kMaxSecretFileBytes)) {
        error = tooLarge;
        return std::nullopt;
    }
    // One byte more than allowed, so a file that grew since fstat is still
    // known to be too large.
    std::array<char, kMaxSecretFileBytes + 1> buffer;
    std::size_t size = 0;
    while (size < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + size, buffer.size() - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            explicit_bzero(buffer.data(), buffer.size());
            return std::nullopt;
        }
        if (n == 0)
            break;
        size += static_cast<std::size_t>(n);
    }
    std::optional<SecretFile> result;
    if (size > kMaxSecretFileBytes) {
        error = tooLarge;
    } else if (size == 0) {
        error = "the file is empty";
    } else {
        std::string_view line(buffer.data(), size);
        line = line.substr(0, line.find('\n'));
        // Written on another system, the line ends in CR LF; the CR is no part
        // of the password (the peer refuses it).
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        result.emplace();
        result->secret.assign(line);
        if (st.st_mode & (S_IRGRP | S_IROTH))
            result->warning = file + " holds a password and can be read by its group or others (mode "
                + octalMode(st.st_mode) + "): chmod 600 it";
    }
    explicit_bzero(buffer.data(), buffer.size());
    return result;
}

} // namespace keystrel
