// One panel per display: a lock on a file per user and display, taken at
// start and held for the run, so a second start does not stack a second
// full-screen panel over the first. The lock is the kernel's (flock): it goes
// with the process however the process ends, so no stale lock can keep a
// restarted panel out.
#pragma once

#include <QString>

namespace keystrel::kiosk {

// The display a panel on this toolkit platform shows on, as a file-name-safe
// key; empty where it shows on no screen (offscreen, minimal), where panels
// cannot stack. ":0" and ":0.0" are one display.
QString displayKey(const QString &platform, const QString &x11Display, const QString &waylandDisplay);

// $XDG_RUNTIME_DIR (per user, gone at log-out), else the temporary folder.
QString defaultLockFolder();

class SingleInstance
{
public:
    SingleInstance(const QString &key, const QString &lockFolder);
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // False when a live panel holds the key.
    bool acquire();
    // The process holding the key after a failed acquire (0 when unknown).
    qint64 holderPid() const { return m_holderPid; }
    QString lockPath() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
    qint64 m_holderPid = 0;
};

} // namespace keystrel::kiosk
