// How many bytes this process has read from files and pipes so far (the
// kernel's count): tells how often a test's code read a big file without
// timing it.
#pragma once

#include <fstream>
#include <string>

namespace keystrel::test {

inline long long bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value)
        if (name == "rchar:")
            return value;
    return -1;
}

} // namespace keystrel::test
