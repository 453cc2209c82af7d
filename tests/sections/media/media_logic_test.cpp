// The media grid's geometry and the device file, without any toolkit.
#include "sections/media/button_grid.h"
#include "sections/media/device_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace keystrel::media;

namespace {

// Checks the media section's two toolkit-free halves: turning command counts per device into
// columns, titles and buttons, and reading those devices and commands from an ini file. The grid
// cases run through one parameterized test that recomputes each button's place from its column and
// row. The file tests write a small ini into a temporary directory and read it back, covering
// captions, missing keys and the caps on claimed counts.
struct GridCase
{
    const char *what;
    std::vector<int> counts;
    int buttonsPerColumn;
    int columns;
    double width;
    std::vector<int> buttonsPerColumnSeen; // buttons in each column, left to right
    std::vector<int> titleDevices;         // the device each column's title names
};

class GridTable : public ::testing::TestWithParam<GridCase>
{
};

TEST_P(GridTable, ColumnsWidthTitlesAndButtons)
{
    const GridCase &c = GetParam();
    GridTemplate t;
    t.buttonsPerColumn = c.buttonsPerColumn;
    const ButtonGrid g = BuildButtonGrid(c.counts, t);
    EXPECT_EQ(g.columns, c.columns);
    EXPECT_EQ(columnCount(c.counts, c.buttonsPerColumn), c.columns);
    EXPECT_DOUBLE_EQ(g.columnWidth, c.width);

    std::vector<int> seen(static_cast<std::size_t>(g.columns), 0);
    int flat = 0;
    for (const ButtonPlace &b : g.buttons) {
        // This has to stop the test before the column is used as an index into seen.
        ASSERT_LT(b.column, g.columns);
        // Rows restart in every column; places follow from column and row.
        EXPECT_EQ(b.row, seen[static_cast<std::size_t>(b.column)]);
        // With three columns of 260, column 2 starts at 20 + 2 * 260 = 540.
        EXPECT_DOUBLE_EQ(b.left, 20 + b.column * c.width);
        EXPECT_DOUBLE_EQ(b.top, 72 + b.row * 35);
        // The command index runs on across columns and devices: with counts 3 and 20, the second
        // device's first button is command 3.
        EXPECT_EQ(b.command, flat++);
        ++seen[static_cast<std::size_t>(b.column)];
    }
    // A column without buttons stays in the list as 0, so empty devices are checked too.
    EXPECT_EQ(seen, c.buttonsPerColumnSeen);

    std::vector<int> devices;
    for (std::size_t a = 0; a < g.titles.size(); ++a) {
        EXPECT_EQ(g.titles[a].column, static_cast<int>(a));
        EXPECT_DOUBLE_EQ(g.titles[a].left, 20 + static_cast<double>(a) * c.width);
        devices.push_back(g.titles[a].device);
    }
    EXPECT_EQ(devices, c.titleDevices);
}

// The form's width of 780 is shared evenly, so three columns get 260 each. For 25 commands at ten
// per column the split is 9, 10 and 6. A device without commands still takes one column, which
// keeps its title on the form.
INSTANTIATE_TEST_SUITE_P(
    Grids, GridTable,
    ::testing::Values(
        // The first column of a device holds P - 1 buttons, later ones P.
        GridCase{"three and twenty", {3, 20}, 17, 3, 260, {3, 16, 4}, {0, 1, 1}},
        GridCase{"ten per column", {25}, 10, 3, 260, {9, 10, 6}, {0, 0, 0}},
        GridCase{"no commands still a column", {0}, 17, 1, 780, {0}, {0}},
        GridCase{"empty device between two", {2, 0, 1}, 17, 3, 260, {2, 0, 1}, {0, 1, 2}},
        GridCase{"exactly P commands", {17}, 17, 2, 390, {16, 1}, {0, 0}},
        GridCase{"P of one leaves the first column empty", {2}, 1, 3, 260, {0, 1, 1}, {0, 0, 0}},
        GridCase{"P of 0 is the preset", {20}, 0, 2, 390, {16, 4}, {0, 0}},
        GridCase{"negative P is the preset", {20}, -4, 2, 390, {16, 4}, {0, 0}},
        GridCase{"no devices", {}, 17, 0, 0, {}, {}}),
    [](const auto &param) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them
        // unique, so two descriptions must not differ in punctuation alone.
        std::string n = param.param.what;
        for (char &ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(Grid, FollowsTheTemplateAndTheSharedWidth)
{
    GridTemplate t;
    t.buttonLeft = 40;
    t.buttonTop = 100;
    t.buttonHeight = 50;
    t.titleLeft = 30;
    t.formWidth = 900;
    // One column per device gives 900 / 2 = 450. The last button is the second device's second, so
    // it lies at 40 + 450 = 490 and one row down, at 100 + 50 = 150.
    const ButtonGrid g = BuildButtonGrid({1, 2}, t);
    ASSERT_EQ(g.buttons.size(), 3u);
    EXPECT_DOUBLE_EQ(g.columnWidth, 450);
    EXPECT_DOUBLE_EQ(g.titles[1].left, 480);
    EXPECT_DOUBLE_EQ(g.buttons[2].left, 490);
    EXPECT_DOUBLE_EQ(g.buttons[2].top, 150);
}

TEST(DeviceFile, CaptionsAndCounts)
{
    // A label that is not empty wins. Otherwise the caption is the text between the first and
    // second comma, even when that is empty, as in a,,b. A command without a comma is its own
    // caption, and colons do not split.
    struct
    {
        const char *command, *label, *caption;
    } const captions[] = {
        {"PWR,Power,x", "", "Power"},   {"PWR,Power,x", "On/Off", "On/Off"}, {"PWR,Power", "", "Power"},
        {"PWR", "", "PWR"},             {"", "", ""},                        {"a,,b", "", ""},
        {"ir:send:tv,Vol +", "", "Vol +"},
    };
    for (const auto &c : captions)
        EXPECT_EQ(captionOf(c.command, c.label), c.caption) << c.command << " / " << c.label;

    // A count must be a whole number once outer spaces are dropped: 3.0 passes, while 3.5 and 2x
    // give 0 instead of being rounded or cut short. Huge values stop at kMaxCommands.
    struct
    {
        const char *text;
        int count;
    } const counts[] = {{"3", 3},  {" 12 ", 12}, {"3.0", 3}, {"3.5", 0},     {"abc", 0},
                        {"", 0},   {"-2", 0},    {"2x", 0},  {"1e9", kMaxCommands}};
    for (const auto &c : counts)
        EXPECT_EQ(deviceCount(c.text), c.count) << c.text;
}

TEST(DeviceFile, ReadsDevicesCommandsAndLabelsInFileOrder)
{
    keystrel::test::TempDir dir;
    // The lower-case devicelist and numberofdevices must still be found, as section and key names
    // ignore case.
    const std::string path = dir.write("Orvanta.ini", "[devicelist]\nnumberofdevices=3\nDevice1=TV\n"
                                                      "[Device1]\nNumberofCommands=2\n"
                                                      "Command1=tv:pwr,Power,x\nLabel1=On/Off\nCommand2=tv:mute,Mute\n"
                                                      "[Device2]\nNumberofCommands=1\nCommand1=amp:in1\n"
                                                      "[Device3]\nNumberofCommands=1.5\nCommand1=never,read\n");
    const auto devices = readDeviceFile(path);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].name, "TV");
    ASSERT_EQ(devices[0].commands.size(), 2u);
    EXPECT_EQ(devices[0].commands[0].command, "tv:pwr,Power,x");
    EXPECT_EQ(devices[0].commands[0].caption, "On/Off");
    EXPECT_EQ(devices[0].commands[1].caption, "Mute");
    EXPECT_EQ(devices[1].name, "err"); // no Device2 key
    ASSERT_EQ(devices[1].commands.size(), 1u);
    // Without a label or a comma, the whole command becomes the caption.
    EXPECT_EQ(devices[1].commands[0].caption, "amp:in1");
    EXPECT_TRUE(devices[2].commands.empty()); // a count that is not whole

    // A missing file reads as no devices, not as an error.
    EXPECT_TRUE(readDeviceFile(dir.file("missing.ini")).empty());
}

TEST(DeviceFile, ClaimedCountsAreCappedAndOnlyPlainNumbersRead)
{
    keystrel::test::TempDir dir;
    const std::string path = dir.write("Orvanta.ini", "[DeviceList]\nNumberofDevices=1e9\nDevice2=Amp\nDevice02=no\n"
                                                      "[Device1]\nNumberofCommands=9990\nCommand9990=last\n"
                                                      "Command01=zero-led\nCOMMAND2=two\n"
                                                      "[Device2]\nNumberofCommands=20\nCommand10=x,ten\n"
                                                      "Command11=x,beyond the cap\n");
    const auto devices = readDeviceFile(path);
    // The claimed 1e9 is cut to kMaxDevices, and the devices without a section or name still fill
    // their places, named err.
    ASSERT_EQ(devices.size(), static_cast<std::size_t>(kMaxDevices));
    EXPECT_EQ(devices[1].name, "Amp");
    EXPECT_EQ(devices[kMaxDevices - 1].name, "err");
    ASSERT_EQ(devices[0].commands.size(), 9990u);
    // Command1 is absent, yet it keeps an empty entry, so entry n - 1 remains command n.
    EXPECT_EQ(devices[0].commands[0].command, ""); // "Command01" is not "Command1"
    EXPECT_EQ(devices[0].commands[1].command, "two");
    EXPECT_EQ(devices[0].commands[9989].caption, "last");
    // The second device gets what is left of the button cap.
    ASSERT_EQ(devices[1].commands.size(), static_cast<std::size_t>(kMaxCommands - 9990));
    // The cap on commands is shared by all devices in file order. The first uses 9990, so the
    // second is cut short of the 20 it claims, with Command10 at index 9.
    EXPECT_EQ(devices[1].commands[9].caption, "ten");
}

} // namespace
