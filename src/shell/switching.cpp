// The section switching table and the exit orders.
#include "shell/switching.h"

namespace keystrel::shell {
namespace {

bool hasTimerRoutines(Section s)
{
    return s == Section::Light || s == Section::Music;
}

} // namespace

// A click from Light to Music gives TimerStop Light, Show Music, Hide Light, TimerStart Music. One
// from Web to Light gives Show Light, Hide Web, OpenLight, TimerStart Light, with no stop step for
// the source.
std::vector<SwitchStep> switchSteps(Section source, Section target)
{
    using K = SwitchStep::Kind;
    if (source == target) {
        if (source == Section::Light)
            return {{K::OpenLight, Section::Light}};
        return {};
    }
    std::vector<SwitchStep> steps;
    // The web and media views have no routine that stops their timers.
    if (hasTimerRoutines(source))
        steps.push_back({K::TimerStop, source});
    steps.push_back({K::Show, target});
    steps.push_back({K::Hide, source});
    if (target == Section::Light)
        steps.push_back({K::OpenLight, Section::Light});
    if (hasTimerRoutines(target))
        steps.push_back({K::TimerStart, target});
    return steps;
}

// Each row names all four sections exactly once, so walking it neither skips a view nor unloads
// one twice.
std::array<Section, 4> exitOrder(Section source)
{
    using S = Section;
    switch (source) {
    case S::Light:
        return {S::Music, S::Media, S::Web, S::Light};
    case S::Music:
        return {S::Media, S::Light, S::Web, S::Music};
    case S::Web:
        return {S::Music, S::Media, S::Light, S::Web};
    case S::Media:
        return {S::Music, S::Light, S::Web, S::Media};
    }
    // Reached only for a value outside the enumerators, which then gets the main window's order.
    return {S::Music, S::Media, S::Web, S::Light};
}

std::string describe(const SwitchStep &step)
{
    // Indexed by the enum value, which starts at 1, so the empty entry fills slot 0. The names
    // must keep the order of Section: Web is 3 and reads "web".
    static const char *const views[] = {"", "main", "music", "web", "media"};
    const char *v = views[static_cast<int>(step.view)];
    switch (step.kind) {
    case SwitchStep::TimerStop:
        return std::string(v) + " TimerStop";
    case SwitchStep::Show:
        return std::string("show ") + v;
    case SwitchStep::Hide:
        return std::string("hide ") + v;
    case SwitchStep::OpenLight:
        return "open light";
    case SwitchStep::TimerStart:
        return std::string(v) + " TimerStart";
    }
    return "?";
}

} // namespace keystrel::shell
