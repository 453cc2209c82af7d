// What a benchmark reads about its own process: resident memory, CPU time
// and open file descriptors, from /proc and getrusage.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace keystrel::bench {

// A memory figure of /proc/self/status ("VmRSS:") in KiB, -1 when unknown.
inline long statusKiB(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::char_traits<char>::length(field));
    return -1;
}

// Resident memory in KiB, -1 when unknown.
inline long residentKiB()
{
    return statusKiB("VmRSS:");
}

// The most resident memory the process has had, in KiB; -1 when unknown.
inline long peakResidentKiB()
{
    return statusKiB("VmHWM:");
}

// User and system CPU time of this process so far, in seconds.
inline double cpuSeconds()
{
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

inline long openDescriptors()
{
    long n = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

} // namespace keystrel::bench
