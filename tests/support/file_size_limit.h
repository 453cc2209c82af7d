// A limit on the size of the files this process writes, for as long as it
// lives: a write past it fails as on a full disk (the signal the kernel
// would send is ignored meanwhile).
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace keystrel::test {

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = m_old;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    struct rlimit m_old
    {
    };
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace keystrel::test
