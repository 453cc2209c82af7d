// How long the house server waits before it tries the broker again: soon
// after a loss (a broker restart is over in moments), then longer and
// longer, so a broker that stays away costs nothing.
#pragma once

namespace keystrel::houseserver {

inline constexpr int kFirstReconnectPauseMs = 100;
inline constexpr int kLongestReconnectPauseMs = 5000;

// The pause after `failed` attempts in a row that did not get in (0 after a
// working connection was lost): 100 ms, doubling, at most 5 s.
constexpr int reconnectPauseMs(int failed)
{
    int pause = kFirstReconnectPauseMs;
    for (int i = 0; i < failed && pause < kLongestReconnectPauseMs; ++i)
        pause *= 2;
    return pause < kLongestReconnectPauseMs ? pause : kLongestReconnectPauseMs;
}

} // namespace keystrel::houseserver
