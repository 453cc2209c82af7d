// The light buttons' settings: which key each part is read from and what an
// absent or unusable value falls back to.
#include "sections/light/light_buttons.h"
#include "sections/light/light_layout.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <map>
#include <ostream>

namespace keystrel::light {

// GoogleTest finds this through the namespace of its argument, so it has to stay in
// keystrel::light and not move to the unnamed namespace below. It makes a failed comparison print
// readable fields.
void PrintTo(const ButtonSettings &b, std::ostream *os)
{
    // Keeps an absent picture (none) apart from an empty name (""), a difference one of the cases
    // below depends on.
    auto opt = [](const std::optional<std::string> &v) { return v ? "\"" + *v + "\"" : std::string("none"); };
    *os << "{on " << b.onCommand << ", off " << b.offCommand << ", key " << b.statusKey << ", code "
        << b.deviceCode << ", pictures " << opt(b.onPicture) << "/" << opt(b.offPicture) << ", lines \""
        << b.labelLine1 << "\"/\"" << b.labelLine2 << "\", at " << b.posXY << "}";
}

} // namespace keystrel::light

namespace {

using namespace keystrel::light;
using Settings = std::map<std::string, std::string>;

// The buttons' section as a table of keys; an absent key gives the default.
ButtonSettingReader readerOf(const Settings &settings)
{
    // The map is copied into the reader, which therefore stays valid after the argument is gone.
    // Keys must match exactly, including case, and a key that is present but empty gives "" and
    // not the default.
    return [settings](const std::string &key, const std::string &def) {
        auto it = settings.find(key);
        return it == settings.end() ? def : it->second;
    };
}

// Expected values stand in the order PrintTo shows them. The status key is the off command without
// its last three characters, and the device code is that key without its first two: exA12off gives
// exA12, then A12. The event evNight is cut in the same way, to evNig and Nig, while allOff gives
// "err" and an empty code.
TEST(LightButtons, EachPartOfAButtonComesFromItsOwnKey)
{
    // What a button without settings looks like: "err" for the commands, the status key and the
    // position, no pictures, and empty text for the device code and labels.
    const ButtonSettings unset{"err", "err", "err", "", std::nullopt, std::nullopt, "", "", "err"};
    struct
    {
        const char *what;
        Settings settings;
        int button;
        ButtonSettings expected;
    } cases[] = {
        {"nothing set", {}, 1, unset},
        {"every key of button 12",
         {{"Button12aCode", "exA12on"},
          {"Button12bCode", "exA12off"},
          {"Button12aImage", "hall_on.png"},
          {"Button12bImage", "hall_off.png"},
          {"Button12LabelLine1", "Hall"},
          {"Button12LabelLine2", "Lamp"},
          {"Button12_PosXY", "10,20"}},
         12,
         {"exA12on", "exA12off", "exA12", "A12", "hall_on.png", "hall_off.png", "Hall", "Lamp", "10,20"}},
        {"button 1 does not read button 11's keys",
         {{"Button11aCode", "exB1on"}, {"Button11bCode", "exB1off"}, {"Button01aCode", "exC1on"}},
         1,
         unset},
        {"an event as the off command",
         {{"Button2bCode", "evNight"}},
         2,
         {"err", "evNight", "evNig", "Nig", std::nullopt, std::nullopt, "", "", "err"}},
        {"an off command that names no device",
         {{"Button3bCode", "allOff"}},
         3,
         {"err", "allOff", "err", "", std::nullopt, std::nullopt, "", "", "err"}},
        // "err" written out means not set: the default button picture. An
        // empty name is an own picture that cannot be read, which the view
        // replaces by the same default.
        {"pictures err and empty",
         {{"Button4aImage", "err"}, {"Button4bImage", ""}},
         4,
         {"err", "err", "err", "", std::nullopt, "", "", "", "err"}},
    };
    // Compares the whole structure at once, so a key that leaks into the wrong field fails the
    // case as well.
    for (const auto &c : cases)
        EXPECT_EQ(readButton(readerOf(c.settings), c.button), c.expected) << c.what;
}

// The configured number is kept next to the number shown. With 20 configured only kMaxButtons are
// shown, 15 still fits, and -3 becomes 0 in both.
TEST(LightButtons, GridDefaultsAndCount)
{
    struct
    {
        Settings settings;
        const char *on, *off, *unknown;
        int configured, shown;
    } cases[] = {
        {{}, "light_on.gif", "light_off.gif", "light_unknown.gif", 0, 0},
        {{{"DefaultOn", "on.png"}, {"DefaultOff", "off.png"}, {"DefaultUnknown", "q.png"}, {"ButtonCount", "5"}},
         "on.png", "off.png", "q.png", 5, 5},
        {{{"ButtonCount", "20"}}, "light_on.gif", "light_off.gif", "light_unknown.gif", 20, kMaxButtons},
        {{{"ButtonCount", "15"}}, "light_on.gif", "light_off.gif", "light_unknown.gif", 15, 15},
        {{{"ButtonCount", "-3"}}, "light_on.gif", "light_off.gif", "light_unknown.gif", 0, 0},
    };
    for (const auto &c : cases) {
        const GridSettings g = readGridSettings(readerOf(c.settings));
        EXPECT_EQ(g.onImage, c.on);
        EXPECT_EQ(g.offImage, c.off);
        EXPECT_EQ(g.unknownImage, c.unknown);
        EXPECT_EQ(g.configuredCount, c.configured);
        EXPECT_EQ(g.count, c.shown);
    }
}

// The order is the button's own picture for that state, then the grid's, then none for a word that
// is no state. States are matched exactly, so "ON" gives nothing even for a button that has all
// three pictures.
TEST(LightButtons, StatusPictureIsTheButtonsOwnElseTheGridDefault)
{
    // Only button 2 has pictures of its own here, so the rows for button 1 show the fall back to
    // the grid. A button that names just its on picture still takes the grid's for off.
    const Settings own{{"Button2Image_On", "lamp_on.png"},
                       {"Button2Image_Off", "lamp_off.png"},
                       {"Button2Image_Unknown", "lamp_q.png"}};
    const GridSettings grid{"on.png", "off.png", "q.png", 2, 2};
    struct
    {
        Settings settings;
        int button;
        const char *state;
        std::optional<std::string> picture;
    } cases[] = {
        {own, 2, "on", "lamp_on.png"},
        {own, 2, "off", "lamp_off.png"},
        {own, 2, "unknown", "lamp_q.png"},
        {own, 1, "on", "on.png"}, // button 1 names none
        {own, 1, "off", "off.png"},
        {own, 1, "unknown", "q.png"},
        {{{"Button1Image_On", "mine.png"}}, 1, "off", "off.png"},
        // Words that are no state: no picture at all.
        {own, 2, "ON", std::nullopt},
        {own, 2, "err", std::nullopt},
        {own, 2, "", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(statusPicture(readerOf(c.settings), c.button, c.state, grid), c.picture)
            << "button " << c.button << " " << c.state;
}

// Width and height are settled separately: a width of 0 is kept as 0 while the height stays at its
// default of 30. The 25 also stands in when the default itself holds no number, so "wide" and ""
// give 25 by 25.
TEST(LightButtons, StatusPictureSize)
{
    struct
    {
        Settings settings;
        // Passed as text because the defaults can themselves be unreadable, which one row tries.
        const char *defaultWidth, *defaultHeight;
        ImageSize size;
    } cases[] = {
        {{}, "25", "25", {25, 25}},
        {{}, "40", "30", {40, 30}},
        {{{"Button1Image_Width", "18"}, {"Button1Image_Height", "12"}}, "40", "30", {18, 12}},
        {{{"Button1Image_Width", "0"}}, "40", "30", {0, 30}},
        // A value without a number gives 25, not the default it replaced.
        {{{"Button1Image_Width", "wide"}}, "40", "30", {25, 30}},
        {{}, "wide", "", {25, 25}},
        {{{"Button2Image_Width", "18"}}, "40", "30", {40, 30}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(statusImageSize(readerOf(c.settings), 1, c.defaultWidth, c.defaultHeight), c.size)
            << c.defaultWidth << " x " << c.defaultHeight;
}

// A skin number other than 0 wins over the settings: 40 beats 31 and 32. With "0", empty text or
// "x" from the skin, the setting counts, and without a setting the result is 25.
TEST(LightButtons, DefaultSizesKeepTheSkinsNumber)
{
    struct
    {
        Settings settings;
        const char *skin;
        // Sizes stay text here, the form in which statusImageSize takes its defaults.
        const char *width, *height;
    } cases[] = {
        {{}, "0", "25", "25"},
        {{{"DefaultWidth", "31"}, {"DefaultHeight", "32"}}, "0", "31", "32"},
        {{{"DefaultWidth", "31"}, {"DefaultHeight", "32"}}, "40", "40", "40"},
        {{{"DefaultWidth", "31"}}, "", "31", "25"},
        {{{"DefaultWidth", "31"}}, "x", "31", "25"},
    };
    for (const auto &c : cases) {
        // The same skin value is given to both functions, yet each reads its own setting: with
        // only DefaultWidth set to 31, the width is 31 and the height 25.
        EXPECT_EQ(defaultImageWidth(readerOf(c.settings), c.skin), c.width) << c.skin;
        EXPECT_EQ(defaultImageHeight(readerOf(c.settings), c.skin), c.height) << c.skin;
    }
}

// When taken is true nothing is returned, even with both defaults set. An absent key and a written
// "err" both mean no picture, and off doesn't borrow the picture meant for on.
TEST(LightButtons, DefaultButtonPictureOnlyWhenNoneWasTaken)
{
    const Settings both{{"DefaultOnButton", "b_on.png"}, {"DefaultOffButton", "b_off.png"}};
    struct
    {
        Settings settings;
        bool on, taken;
        std::optional<std::string> picture;
    } cases[] = {
        {both, true, false, "b_on.png"},
        {both, false, false, "b_off.png"},
        {both, true, true, std::nullopt},
        {both, false, true, std::nullopt},
        {{}, true, false, std::nullopt},
        {{{"DefaultOnButton", "err"}}, true, false, std::nullopt},
        {{{"DefaultOnButton", "b_on.png"}}, false, false, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(defaultButtonPicture(readerOf(c.settings), c.on, c.taken), c.picture)
            << (c.on ? "on" : "off") << (c.taken ? " taken" : "");
}

// Uses a real file instead of the table, to check what the table can't: the section the keys come
// from and the case of their names.
TEST(LightButtons, TheFileReaderReadsTheButtonsSection)
{
    keystrel::test::TempDir dir;
    // The same key under [Options] is a decoy with another value, and the right one is written in
    // lower case. Reading exA1on shows that the section matters and the case of the key doesn't.
    const std::string ini = dir.write("Keystrel.ini", "[Options]\nButton1aCode=exX1on\n"
                                                      "[HomeSeerButtons]\nbutton1acode=exA1on\nButtonCount=3\n");
    const ButtonSettingReader read = buttonSettingsOf(ini);
    EXPECT_EQ(readButton(read, 1).onCommand, "exA1on");
    EXPECT_EQ(readGridSettings(read).count, 3);
    // A file that doesn't exist acts like one without keys, so the default comes back.
    EXPECT_EQ(readButton(buttonSettingsOf(dir.file("missing.ini")), 1).onCommand, "err");
}

} // namespace
