// Fault bookkeeping of the simulated servers.
#include "faults.h"

#include "command_handler.h"

namespace keystrel::sim {

// Turns fault texts into Fault values and decides which request gets which fault. parseFault
// checks the kind, the count and the optional pause, and gives nothing if one of them is bad.
// FaultList keeps armed faults in order, and take hands out the first one that fits a command,
// using up its count.
std::optional<FaultKind> faultKindFromName(const std::string &name)
{
    static const std::pair<const char *, FaultKind> kinds[] = {
        {"delay", FaultKind::Delay},     {"close", FaultKind::Close},         {"silent", FaultKind::Silent},
        {"garbage", FaultKind::Garbage}, {"status500", FaultKind::Status500}, {"short", FaultKind::Short},
        {"split", FaultKind::Split},
    };
    for (const auto &[spelling, kind] : kinds)
        if (name == spelling)
            return kind;
    return std::nullopt;
}

int defaultFaultMs(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Delay:
        return 1000;
    case FaultKind::Split:
        return 20;
    default:
        return 0;
    }
}

std::optional<Fault> parseFault(const std::string &text)
{
    auto first = text.find(':');
    if (first == std::string::npos)
        return std::nullopt;
    auto kind = faultKindFromName(text.substr(0, first));
    if (!kind)
        return std::nullopt;
    auto second = text.find(':', first + 1);
    // Without a second colon the count runs to the end of the text: "close:-1" gives -1, while
    // "delay:2:50" gives 2 here and leaves 50 for the pause.
    auto times = parseWhole(text.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                               : second - first - 1));
    // Zero is refused because it would never apply; a negative count means the fault is not used
    // up.
    if (!times || *times == 0 || *times > limits::kMaxFaultTimes || *times < -limits::kMaxFaultTimes)
        return std::nullopt;
    Fault f;
    f.kind = *kind;
    f.times = static_cast<int>(*times);
    f.ms = defaultFaultMs(*kind);
    if (second != std::string::npos) {
        auto ms = parseWhole(text.substr(second + 1));
        if (!ms || *ms < 0 || *ms > limits::kMaxFaultMs)
            return std::nullopt;
        f.ms = static_cast<int>(*ms);
    }
    return f;
}

void FaultList::arm(Fault fault)
{
    if (fault.times != 0)
        m_faults.push_back(std::move(fault));
}

std::optional<Fault> FaultList::take(const std::string &command)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        // An empty match fits every command; otherwise it may stand anywhere in the command.
        if (!it->match.empty() && command.find(it->match) == std::string::npos)
            continue;
        // Copied first, since the erase below destroys the stored fault.
        Fault f = *it;
        // With a count of 2 the second take removes the fault. A negative count is never lowered,
        // so the fault stays until clear and hides later ones that fit the same commands.
        if (it->times > 0 && --it->times == 0)
            m_faults.erase(it);
        return f;
    }
    return std::nullopt;
}

} // namespace keystrel::sim
