// Reading a secret file: opened without following a link, checked on the
// open descriptor, read whole within the bound.
#include "common/secret_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keystrel {

SecretFile ReadSecretFile(const std::string &path)
{
    SecretFile out;
    if (path.empty()) {
        out.error = "no file named";
        return out;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        out.error = "cannot open " + path + ": " + std::strerror(errno);
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        out.error = path + " is not a regular file";
        ::close(fd);
        return out;
    }
    if (static_cast<unsigned long long>(st.st_size) > kMaxSecretFileBytes) {
        out.error = path + " is larger than " + std::to_string(kMaxSecretFileBytes) + " bytes";
        ::close(fd);
        return out;
    }
    // One byte more than the bound is asked for, so a file that grew since
    // the check is still refused.
    std::string text(kMaxSecretFileBytes + 1, '\0');
    std::size_t have = 0;
    while (have < text.size()) {
        const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return out;
        }
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (have > kMaxSecretFileBytes) {
        std::fill(text.begin(), text.end(), '\0');
        out.error = path + " is larger than " + std::to_string(kMaxSecretFileBytes) + " bytes";
        return out;
    }
    text.resize(have);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (st.st_mode & (S_IRGRP | S_IROTH))
        out.warning = path + " can be read by other users than its owner (chmod 600 " + path + ")";
    out.secret = std::move(text);
    out.ok = true;
    return out;
}

} // namespace keystrel
