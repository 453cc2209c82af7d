// One panel per display: a lock on a file per user and display, taken at
// start and held for the run, so a second start does not stack a second
// full-screen panel over the first. The lock is the kernel's (flock): it goes
// with the process however the process ends, so no stale lock can keep a
// restarted panel out. It lives only in a folder no other user may write,
// so no one else can take it first or point it elsewhere.
#pragma once

#include <QString>

namespace keystrel::kiosk {

// The display a panel on this toolkit platform shows on, as a file-name-safe
// key; empty where it shows on no screen (offscreen, minimal), where panels
// cannot stack. ":0" and ":0.0" are one display.
QString displayKey(const QString &platform, const QString &x11Display, const QString &waylandDisplay);

// $XDG_RUNTIME_DIR (per user, gone at log-out) when it is this user's and no
// one else may write it; else a folder of the panel's own in the user's cache
// ($XDG_CACHE_HOME, else $HOME/.cache, then "keystrel"), made with mode 0700
// when missing. Empty when there is neither; `why` then says what was wrong.
QString defaultLockFolder(QString *why = nullptr);

class SingleInstance
{
public:
    SingleInstance(const QString &key, const QString &lockFolder);
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // False when a live panel holds the key. True when this panel holds it,
    // and also when no lock could be had at all (problem() says why): a
    // missing lock must not keep the panel from starting.
    bool acquire();
    // The process holding the key after a failed acquire (0 when unknown).
    qint64 holderPid() const { return m_holderPid; }
    // Why acquire() went on without the lock; empty when the lock is held.
    QString problem() const { return m_problem; }
    QString lockPath() const { return m_path; }

private:
    QString m_folder;
    QString m_name;
    QString m_path;
    QString m_problem;
    int m_fd = -1;
    qint64 m_holderPid = 0;
};

} // namespace keystrel::kiosk
