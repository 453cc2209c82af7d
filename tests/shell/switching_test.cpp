// Every row of the section switching table and the exit orders, as data.
#include "shell/switching.h"

#include <gtest/gtest.h>

using namespace keystrel::shell;

namespace {

// Joins the steps with "; " in the order they are listed. A pair without steps gives an empty
// text, which is what the rows with "" expect.
std::string steps(Section from, Section to)
{
    std::string out;
    for (const SwitchStep &s : switchSteps(from, to))
        out += (out.empty() ? "" : "; ") + describe(s);
    return out;
}

} // namespace

// In the rows that change view, a timer stop comes first and the target is shown before the old
// view is hidden, so at no step are both out of sight. Light is opened after it is shown and
// before its timer starts. Staying on light still opens it, while the other three sections do
// nothing.
TEST(Switching, EveryCellOfTheTable)
{
    using S = Section;
    struct
    {
        S from, to;
        const char *expected;
    } table[] = {
        {S::Light, S::Light, "open light"},
        {S::Light, S::Music, "main TimerStop; show music; hide main; music TimerStart"},
        {S::Light, S::Web, "main TimerStop; show web; hide main"},
        {S::Light, S::Media, "main TimerStop; show media; hide main"},
        {S::Music, S::Light, "music TimerStop; show main; hide music; open light; main TimerStart"},
        {S::Music, S::Music, ""},
        {S::Music, S::Web, "music TimerStop; show web; hide music"},
        {S::Music, S::Media, "music TimerStop; show media; hide music"},
        {S::Web, S::Light, "show main; hide web; open light; main TimerStart"},
        {S::Web, S::Music, "show music; hide web; music TimerStart"},
        {S::Web, S::Web, ""},
        {S::Web, S::Media, "show media; hide web"},
        {S::Media, S::Light, "show main; hide media; open light; main TimerStart"},
        {S::Media, S::Music, "show music; hide media; music TimerStart"},
        {S::Media, S::Web, "show web; hide media"},
        {S::Media, S::Media, ""},
    };
    for (auto &row : table)
        EXPECT_EQ(steps(row.from, row.to), row.expected)
            << static_cast<int>(row.from) << " -> " << static_cast<int>(row.to);
}

TEST(Switching, ExitOrders)
{
    using S = Section;
    using O = std::array<S, 4>;
    // The view the exit came from is last in each order; the arrays are compared whole, so the
    // order of the other three counts too.
    EXPECT_EQ(exitOrder(S::Light), (O{S::Music, S::Media, S::Web, S::Light}));
    EXPECT_EQ(exitOrder(S::Music), (O{S::Media, S::Light, S::Web, S::Music}));
    EXPECT_EQ(exitOrder(S::Web), (O{S::Music, S::Media, S::Light, S::Web}));
    EXPECT_EQ(exitOrder(S::Media), (O{S::Music, S::Light, S::Web, S::Media}));
}
