// Faults armed on a simulated server: which requests get them and how a
// fault is spelled in a control request or a scenario.
#pragma once

#include "scenario.h"

#include <deque>
#include <optional>
#include <string>

namespace keystrel::sim {

// Pause used when a fault needs one and none is given.
int defaultFaultMs(FaultKind kind);

// Parses "<kind>:<times>[:<ms>]" (the part after "sim:fault:").
std::optional<Fault> parseFault(const std::string &text);

class FaultList
{
public:
    void arm(Fault fault);
    void clear() { m_faults.clear(); }
    // The fault the request with this command gets, counted as used; nothing
    // when it is answered normally. Faults apply in the order they were armed.
    std::optional<Fault> take(const std::string &command);

private:
    std::deque<Fault> m_faults;
};

} // namespace keystrel::sim
