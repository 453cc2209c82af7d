// A fixed local time for clock tests: Friday, 5 January 2024, 21:07:30.
#pragma once

#include <ctime>

namespace keystrel::test {

inline std::tm sampleTime()
{
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 21;
    t.tm_min = 7;
    t.tm_sec = 30;
    return t;
}

} // namespace keystrel::test
