// The level panel's rules: bar positions to values, its texts, its poll and
// its closing.
#include "sections/light/level_logic.h"

#include <algorithm>
#include <cmath>

namespace keystrel::light {

namespace {
double fractionAt(double x, double width)
{
    // Written as a negation so that a width that is not a number is refused too, along with zero
    // and negative widths.
    if (!(width > 0) || !std::isfinite(x))
        return 0;
    return std::clamp(x / width, 0.0, 1.0);
}
constexpr int kKelvinStep = 50;
} // namespace

int levelAt(double x, double width)
{
    // On a bar 592 wide, x = 148 is a fraction of 0.25 and gives level 25.
    return static_cast<int>(std::lround(fractionAt(x, width) * protocol::kMaxLevel));
}

int kelvinAt(double x, double width, int minKelvin, int maxKelvin)
{
    if (maxKelvin <= minKelvin)
        return minKelvin;
    // With a range of 2700 to 6500, a fraction of 0.3 gives 3840, which is 76.8 steps, rounded to
    // 77: 3850 K. With a lowest of 2710, the left end rounds to 2700 and is held at 2710.
    const double k = minKelvin + fractionAt(x, width) * (maxKelvin - minKelvin);
    const long stepped = std::lround(k / kKelvinStep) * kKelvinStep;
    // A step that rounds past an end of an uneven range stays at that end.
    return static_cast<int>(std::clamp<long>(stepped, minKelvin, maxKelvin));
}

double barFraction(int value, int low, int high)
{
    if (high <= low)
        return 0;
    // The cast comes before the division; whole-number division would give 0 for every value short
    // of the top.
    return std::clamp(static_cast<double>(value - low) / (high - low), 0.0, 1.0);
}

std::string levelText(std::optional<int> level)
{
    return level ? std::to_string(*level) + "%" : std::string(protocol::kUnknownAnswer);
}

bool showsLevel(bool on, std::optional<int> level)
{
    return on && level && *level > 0 && *level < protocol::kMaxLevel;
}

std::string kelvinText(std::optional<int> kelvin)
{
    return kelvin ? std::to_string(*kelvin) + " K" : std::string(protocol::kUnknownAnswer);
}

void LevelPanelLogic::open(int button, std::string code, const protocol::LightCaps &caps, Ms now)
{
    m_button = button;
    m_code = std::move(code);
    m_caps = caps;
    // Opening counts as a touch, so the full idle time runs from here.
    m_lastTouch = now;
}

void LevelPanelLogic::close()
{
    // Button 0 is what isOpen() reads as closed, so no real device may be opened with it.
    m_button = 0;
    m_code.clear();
    m_caps = {};
}

bool LevelPanelLogic::closeDue(Ms now)
{
    // At 59,999 ms without a touch the panel stays; at 60,000 it closes. True comes once per
    // opening, since a closed panel fails the first test.
    if (!isOpen() || now - m_lastTouch < kCloseAfter)
        return false;
    close();
    return true;
}

std::vector<protocol::LightQuery> LevelPanelLogic::pollAsks() const
{
    std::vector<protocol::LightQuery> asks;
    if (!isOpen())
        return asks;
    // Asked without looking at the caps, because the panel opens only for devices that opensFor()
    // accepts, those with a level.
    asks.push_back(protocol::LightQuery::Level);
    if (m_caps.colortemp)
        asks.push_back(protocol::LightQuery::ColorTemp);
    return asks;
}

std::vector<std::string> LevelPanelLogic::pollQueries() const
{
    std::vector<std::string> queries;
    for (const protocol::LightQuery ask : pollAsks())
        queries.push_back(protocol::lightCommand(ask, m_code));
    return queries;
}

} // namespace keystrel::light
