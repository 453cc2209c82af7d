// curl as a benchmark's peer: the time it spends on its transfers by its
// own account, its process start left out, so a short exchange compares
// with the panel's and not with a program's start.
#pragma once

#include <cstdio>
#include <string>

namespace keystrel::bench {

// Runs `command`, a curl command line with -w '%{time_total}\n' (a number a
// transfer): the milliseconds of all its transfers, negative when it fails.
inline double curlTransfersMs(const std::string &command)
{
    FILE *out = popen(command.c_str(), "r");
    if (!out)
        return -1;
    double sum = 0;
    int count = 0;
    for (double seconds; std::fscanf(out, "%lf", &seconds) == 1; ++count)
        sum += seconds;
    return pclose(out) == 0 && count > 0 ? sum * 1000.0 : -1;
}

// The option that has curl print what curlTransfersMs reads.
inline constexpr const char *kCurlTimes = " -w '%{time_total}\\n'";

} // namespace keystrel::bench
