// The lock file per user and display.
#include "kiosk/single_instance.h"

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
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

// Opens folder for the lock: it must be this user's, and no one else may
// write in it (or could replace the lock file by another). -1 and why not
// otherwise.
int openPrivateFolder(const QString &folder, QString &why)
{
    const int fd = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why = folder + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        why = folder + QStringLiteral(" belongs to another user");
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = folder + QStringLiteral(" may be written by other users");
    } else {
        return fd;
    }
    close(fd);
    return -1;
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

QString defaultLockFolder(QString *why)
{
    QStringList problems;
    auto usable = [&problems](const QString &folder) {
        QString problem;
        const int fd = openPrivateFolder(folder, problem);
        if (fd < 0) {
            problems << problem;
            return false;
        }
        close(fd);
        return true;
    };
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && usable(runtime))
        return runtime;
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.startsWith(QLatin1Char('/'))) {
        const QString home = qEnvironmentVariable("HOME");
        cache = home.startsWith(QLatin1Char('/')) ? home + QStringLiteral("/.cache") : QString();
    }
    if (cache.isEmpty()) {
        problems << QStringLiteral("neither XDG_RUNTIME_DIR nor HOME names a folder");
    } else {
        const QString own = cache + QStringLiteral("/keystrel");
        // Made for this user alone; an existing one is taken only as such.
        mkdir(QFile::encodeName(cache).constData(), 0700);
        mkdir(QFile::encodeName(own).constData(), 0700);
        if (usable(own))
            return own;
    }
    if (why)
        *why = problems.join(QStringLiteral("; "));
    return {};
}

SingleInstance::SingleInstance(const QString &key, const QString &lockFolder)
    : m_folder(lockFolder)
    , m_name(QStringLiteral("keystrel-") + QString::number(getuid()) + QLatin1Char('-') + key
          + QStringLiteral(".lock"))
    , m_path(lockFolder + QLatin1Char('/') + m_name)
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
    m_problem.clear();
    if (m_folder.isEmpty()) {
        m_problem = QStringLiteral("no folder of this user's own for it");
        return true;
    }
    const int dir = openPrivateFolder(m_folder, m_problem);
    if (dir < 0)
        return true;
    // Never through a link, and only a file of this user's.
    const int fd
        = openat(dir, QFile::encodeName(m_name).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int openError = errno;
    close(dir);
    if (fd < 0) {
        m_problem = m_path + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(openError));
        return true;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        m_problem = m_path + QStringLiteral(" is not a file of this user's");
        return true;
    }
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
