// A stand-in for the service manager's notify socket: a datagram socket in a
// test folder whose messages a test reads with a bounded wait.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstddef>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace keystrel::test {

class NotifySocket
{
public:
    explicit NotifySocket(const std::string &path) : m_path(path)
    {
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // "@name": the abstract namespace, as the service manager may use.
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        socklen_t len = sizeof addr;
        if (!path.empty() && path[0] == '@') {
            addr.sun_path[0] = '\0';
            len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
        }
        if (bind(m_fd, reinterpret_cast<sockaddr *>(&addr), len) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            close(m_fd);
        if (!m_path.empty() && m_path[0] == '/')
            unlink(m_path.c_str());
    }
    bool ok() const { return m_fd >= 0; }
    const std::string &path() const { return m_path; }

    // The next message, turning this process's event loop meanwhile.
    std::optional<std::string> receive(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 10) == 1) {
                char buf[256];
                const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
                if (n >= 0)
                    return std::string(buf, static_cast<std::size_t>(n));
            }
        }
        return std::nullopt;
    }

private:
    std::string m_path;
    int m_fd = -1;
};

} // namespace keystrel::test
