// The lock file per user and display.
#include "kiosk/single_instance.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace keystrel::kiosk {

namespace {

QString fileSafe(const QString &s)
{
    QString out;
    for (QChar c : s)
        out += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.') || c == QLatin1Char('-')
                   ? c
                   : QLatin1Char('_');
    return out;
}

} // namespace

QString displayKey(const QString &platform, const QString &x11Display, const QString &waylandDisplay)
{
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") || platform.isEmpty())
        return {};
    if (platform == QLatin1String("xcb")) {
        // host:display.screen: the screen number does not make another display.
        QString d = x11Display.isEmpty() ? QStringLiteral(":0") : x11Display;
        const qsizetype colon = d.lastIndexOf(QLatin1Char(':'));
        const qsizetype dot = d.indexOf(QLatin1Char('.'), colon + 1);
        if (colon >= 0 && dot > colon)
            d.truncate(dot);
        return QStringLiteral("x11-") + fileSafe(d);
    }
    if (platform.startsWith(QLatin1String("wayland")))
        return QStringLiteral("wayland-") + fileSafe(waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : waylandDisplay);
    // eglfs, linuxfb, vnc...: the machine's one screen (or port) of that kind.
    return fileSafe(platform);
}

QString defaultLockFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    return QDir::tempPath();
}

SingleInstance::SingleInstance(const QString &key, const QString &lockFolder)
    : m_path(lockFolder + QStringLiteral("/keystrel-") + QString::number(getuid()) + QLatin1Char('-') + key +
             QStringLiteral(".lock"))
{
}

SingleInstance::~SingleInstance()
{
    if (m_fd >= 0)
        close(m_fd); // the lock goes with the descriptor; the file stays for the next panel
}

bool SingleInstance::acquire()
{
    if (m_fd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // no place for a lock must not keep the panel from starting
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char buf[32] = {};
        const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
        m_holderPid = n > 0 ? QByteArray(buf, n).trimmed().toLongLong() : 0;
        close(fd);
        return false;
    }
    // The holder's number, for the message of the next start.
    const std::string pid = std::to_string(getpid()) + "\n";
    const bool written = ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == ssize_t(pid.size());
    static_cast<void>(written); // without the number the lock holds all the same
    m_fd = fd;
    return true;
}

} // namespace keystrel::kiosk
