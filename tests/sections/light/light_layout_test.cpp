// The light grid's placement, status keys and poll count.
#include "sections/light/light_layout.h"

#include <gtest/gtest.h>
#include <utility>

using namespace keystrel::light;

// The key is the first five characters of an off command that starts with lowercase "ex" or "ev",
// and the device code is what follows those two letters. A two-digit code fits exactly (exA12off
// gives exA12), while a one-digit code keeps the "o" of "off" (exA1off gives exA1o).
TEST(LightLayout, StatusKeysAndDeviceCodes)
{
    struct
    {
        const char *offCommand, *key, *code;
    } cases[] = {{"exA12off", "exA12", "A12"}, {"exA1", "exA1", "A1"}, {"exA1off", "exA1o", "A1o"},
                 {"evNight", "evNig", "Nig"},  {"EXA1off", "err", ""},  {"err", "err", ""},
                 {"", "err", ""},              {"ex", "ex", ""}};
    for (auto &c : cases) {
        EXPECT_EQ(statusKey(c.offCommand), c.key) << c.offCommand;
        if (hasStatus(c.key)) {
            EXPECT_EQ(deviceCode(c.key), c.code) << c.offCommand;
        }
    }
    EXPECT_FALSE(hasStatus("err"));
}

TEST(LightLayout, LabelsGoBelowTheirPredecessorUnlessPlaced)
{
    const Box tmpl{58, 128, 39, 61};
    // The first label takes the template as its predecessor. Each step down is 64, the height of
    // 61 plus 3: 128, 192, 256, 320.
    Box b1 = placeLabel("err", tmpl, tmpl);
    Box b2 = placeLabel("", b1, tmpl);
    Box b3 = placeLabel("err", b2, tmpl);
    EXPECT_EQ(b1.y, 192);
    EXPECT_EQ(b2.y, 256);
    EXPECT_EQ(b3.y, 320);
    EXPECT_EQ(b3.x, 58);

    // A placed label keeps the template's size, and the next unplaced one follows it in x as well:
    // 300 + 64 = 364.
    Box placed = placeLabel("200,300", b3, tmpl);
    EXPECT_EQ(placed, (Box{200, 300, 39, 61}));
    EXPECT_EQ(placeLabel("err", placed, tmpl), (Box{200, 364, 39, 61}));
    // A value that does not split into two numbers leaves the box where it was.
    Box current{10, 20, 39, 61};
    EXPECT_EQ(placeLabel("200", b1, current), current);
    EXPECT_EQ(placeLabel("a,b", b1, current), current);
}

TEST(LightLayout, ButtonPartsAroundTheLabel)
{
    // Left to right: 58 + 39 = 97, then 97 + 80 = 177 and 177 + 80 = 257. Each part is centred on
    // the label's height, so the icon's y is 192 + (61 - 41) / 2 = 202.
    ButtonPlaces p = placeButton({58, 192, 39, 61}, {100, 128, 80, 60}, {160, 128, 80, 60}, {244, 138, 31, 41}, 80);
    EXPECT_EQ(p.on, (Box{97, 192.5, 80, 60}));
    EXPECT_EQ(p.off, (Box{177, 192.5, 80, 60}));
    EXPECT_EQ(p.icon, (Box{257, 202, 31, 41}));
    // The last argument, not the on button's width, sets the off button's distance.
    EXPECT_EQ(placeButton({0, 0, 39, 61}, {0, 0, 80, 60}, {0, 0, 80, 60}, {0, 0, 31, 41}, 0).off.x, 39);
}

TEST(LightLayout, LabelLinesAndCounts)
{
    EXPECT_EQ(secondLineX(39, 0), 20); // 19.5 + 1 = 20.5 rounds to the even 20
    EXPECT_EQ(secondLineX(41, 0), 22); // 21.5 rounds to 22
    // A negative second argument moves nothing: the result equals that for 0.
    EXPECT_EQ(secondLineX(39, -2), 20);
    EXPECT_DOUBLE_EQ(centredY(61, 41), 51);

    struct
    {
        const char *text;
        // Halves round to the even number; text that is no number and negatives give 0.
        int count;
    } counts[] = {{"3", 3}, {"2.5", 2}, {"3.5", 4}, {"x", 0}, {"", 0}, {"-4", 0}, {"20", 20}, {" 7 ", 7}};
    for (auto &c : counts)
        EXPECT_EQ(buttonCount(c.text), c.count) << c.text;
    EXPECT_EQ(stateOf("on"), "on");
    EXPECT_EQ(stateOf("ON"), "unknown");
    EXPECT_EQ(stateOf("error"), "unknown");
    EXPECT_EQ(imageSize("30", 25), 30);
    EXPECT_EQ(imageSize("wide", 25), 25);
    // Zero is a valid number, so the fallback stays unused.
    EXPECT_EQ(imageSize("0", 25), 0);
}

TEST(LightLayout, PollCountsThreeTicksThenWaits65535)
{
    std::string tag = "0";
    int interval = 1000;
    std::vector<std::string> seen;
    // Each tick gets the tag and interval the one before returned; the full refresh comes only on
    // the third.
    for (int tick = 1; tick <= 5; ++tick) {
        PollTick t = pollTick(tag, interval);
        seen.push_back(std::string(t.refreshAll ? "R" : "-") + (t.infoLines ? "I" : "-") + std::to_string(t.nextInterval));
        tag = t.nextTag;
        interval = t.nextInterval;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"--1000", "--1000", "RI65535", "-I65535", "-I65535"}));
    EXPECT_EQ(tag, "50");
}
