// The media view: the grid built from the device file on the real form
// (offscreen), the line shown without devices, and the optional sending of a
// button's command through the host's house link, here over a scripted
// transport (media_e2e_test presses against keystrel-sim).
#include "sections/media/media_section.h"
#include "servers/house_link.h"
#include "shell/media_window.h"
#include "shell/section_host.h"
#include "support/device_files.h"
#include "support/fake_transport.h"
#include "support/temp_dir.h"

#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace keystrel;
using namespace keystrel::shell;
using keystrel::forms::Control;
using keystrel::test::FakeTransport;
using keystrel::test::TempDir;

namespace {

// Supplies 23 buttons: three for the first device, with a separate label, a name after the comma
// and a bare command as its three caption cases, and twenty for the second, more than one column
// holds.
std::string twoDevices()
{
    std::string s = "[DeviceList]\nNumberofDevices=2\nDevice1=TV\nDevice2=Receiver\n"
                    "[Device1]\nNumberofCommands=3\nCommand1=ir:tv:power,Power\nLabel1=On/Off\n"
                    "Command2=ir:tv:up,Up\nCommand3=ir:tv:down\n"
                    "[Device2]\nNumberofCommands=20\n";
    for (int k = 1; k <= 20; ++k)
        s += "Command" + std::to_string(k) + "=ir:amp:" + std::to_string(k) + ",Amp " + std::to_string(k) + "\n";
    return s;
}

// Every test runs a whole SectionHost on files in its own temporary directory. startPanel writes
// the files, builds the host and leaves the media view on screen; a test that calls it again
// resets the host first.
class MediaPanel : public ::testing::Test
{
protected:
    void startPanel(const std::string &ini, const std::string &devices = "")
    {
        dir.write("Keystrel.ini", ini);
        // An empty string means no device file is written at all, which is not the same as writing
        // an empty one.
        if (!devices.empty())
            dir.write("Orvanta.ini", devices);
        // The house answers every request at once.
        house = new FakeTransport;
        // The transport is handed to the host in its options, so the test keeps only a borrowed
        // pointer for reading the log.
        house->setScript([](const QByteArray &) { return QByteArray("ok"); });
        host = std::make_unique<SectionHost>(SectionHost::Options{dir.path().string(), {}, true, house});
        host->start();
        // The start section may be media or light. Navigating from whatever is visible, or from
        // light when nothing is, lets both end in the media view.
        host->navigate(host->visibleView() ? host->visibleView()->section() : Section::Light, Section::Media);
        media = static_cast<MediaWindow *>(host->view(Section::Media));
        ASSERT_NE(media, nullptr);
    }

    Control *button(int i) { return media->control(QStringLiteral("cmdButton"), i); }
    Control *title(int i) { return media->control(QStringLiteral("lblColumn"), i); }

    // Declared before the host, so it is destroyed after it and the files outlast the panel that
    // uses them.
    TempDir dir;
    FakeTransport *house = nullptr; // the host's house link's
    std::unique_ptr<SectionHost> host;
    MediaWindow *media = nullptr;
};

// Ends inside [Options], so a test can append further option lines before opening another section.
const std::string kMediaOnly = "[Options]\nFullScreen=0\nStartSection=4\n";

TEST_F(MediaPanel, GridOfTwoDevicesWithThePresets)
{
    startPanel(kMediaOnly, twoDevices());
    EXPECT_FALSE(button(0)->isVisible()); // the template is never shown
    // Element 0 is the template and 3 + 20 commands take elements 1 to 23, so 24 must not exist.
    EXPECT_EQ(button(24), nullptr);
    // Rows are 35 high from y 72 and columns 260 wide from x 20. Element 19 is the Receiver's
    // sixteenth, at 72 + 15 * 35 = 597; element 20 then starts the third column at 20 + 2 * 260 =
    // 540.
    struct
    {
        int element;
        QRectF box;
        const char *caption;
    } const buttons[] = {
        {1, {20, 72, 260, 35}, "On/Off"},   {2, {20, 107, 260, 35}, "Up"},
        {3, {20, 142, 260, 35}, "ir:tv:down"}, // no comma: the whole command
        {4, {280, 72, 260, 35}, "Amp 1"},  {19, {280, 597, 260, 35}, "Amp 16"},
        {20, {540, 72, 260, 35}, "Amp 17"}, {23, {540, 177, 260, 35}, "Amp 20"},
    };
    for (const auto &b : buttons) {
        Control *c = button(b.element);
        ASSERT_NE(c, nullptr) << b.element;
        EXPECT_TRUE(c->isVisible()) << b.element;
        EXPECT_EQ(c->box(), b.box) << b.element;
        EXPECT_EQ(c->caption(), QString::fromLatin1(b.caption)) << b.element;
    }
    // The tag keeps the full command, name included, even where a label replaces the caption.
    EXPECT_EQ(button(1)->tag(), QStringLiteral("ir:tv:power,Power"));
    // The Receiver fills two columns, and its title is repeated over each.
    const char *titles[] = {"TV", "Receiver", "Receiver"};
    for (int a = 0; a < 3; ++a) {
        EXPECT_TRUE(title(a)->isVisible());
        EXPECT_EQ(title(a)->box(), QRectF(20 + a * 260, 46, 260, 23));
        EXPECT_EQ(title(a)->caption(), QString::fromLatin1(titles[a]));
    }
    // Unlike a surplus button, a title beyond the last column exists but stays hidden.
    ASSERT_NE(title(3), nullptr);
    EXPECT_FALSE(title(3)->isVisible());
    EXPECT_FALSE(media->mediaSection()->notice()->isVisible());
    EXPECT_EQ(media->titleLabel()->caption(), QStringLiteral("Media Control"));
    EXPECT_TRUE(media->clockTimer()->isRunning());
    EXPECT_FALSE(media->mediaSection()->sendsCommands());
}

TEST_F(MediaPanel, SkinSetsButtonsPerColumnAndTheSharedWidth)
{
    // The form width is shared out among the columns, 900 / 3 = 300, and replaces the skin's
    // button width of 75; the height of 40 is kept.
    dir.write("skin/Tall/skin.ini", "[Section4]\nButtonsPerColumn=10\nButtonFormWidth=900\nSizeWH_cmdButton=75,40\n");
    std::string device = "[DeviceList]\nNumberofDevices=1\nDevice1=Player\n[Device1]\nNumberofCommands=25\n";
    for (int k = 1; k <= 25; ++k)
        device += "Command" + std::to_string(k) + "=p:" + std::to_string(k) + "\n";
    startPanel(kMediaOnly + "Skin=Tall\n[Section4]\nMainLabel=Den\n", device);
    const auto &grid = media->mediaSection()->grid();
    EXPECT_EQ(grid.columns, 3);
    EXPECT_DOUBLE_EQ(grid.columnWidth, 300);
    // The first column ends at element 9, at 72 + 8 * 40 = 392, while the second runs from 10 to
    // 19 and so holds ten.
    const QPointF expected[] = {{20, 72}, {20, 392}, {320, 72}, {320, 432}, {620, 72}, {620, 272}};
    const int elements[] = {1, 9, 10, 19, 20, 25};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(button(elements[i])->box().topLeft(), expected[i]) << elements[i];
    EXPECT_EQ(button(25)->box().size(), QSizeF(300, 40));
    EXPECT_EQ(media->titleLabel()->caption(), QStringLiteral("Den"));
}

TEST_F(MediaPanel, NoDevicesShowsWhereTheFileIsLookedFor)
{
    struct
    {
        const char *what;
        std::string file;
    } const cases[] = {{"no device file", ""}, {"no devices", "[DeviceList]\nNumberofDevices=0\n"},
                       {"a count that is not whole", "[DeviceList]\nNumberofDevices=two\n"}};
    for (const auto &c : cases) {
        // The directory is shared by the cases and startPanel leaves an existing file alone when
        // given none, so the last case's file must go first.
        std::filesystem::remove(dir.file("Orvanta.ini"));
        startPanel(kMediaOnly, c.file);
        EXPECT_EQ(media->mediaSection()->grid().columns, 0) << c.what;
        EXPECT_FALSE(title(0)->isVisible()) << c.what;
        EXPECT_EQ(button(1), nullptr) << c.what;
        Control *notice = media->mediaSection()->notice();
        EXPECT_TRUE(notice->isVisible()) << c.what;
        EXPECT_TRUE(notice->caption().contains(QString::fromStdString(dir.file("Orvanta.ini")))) << c.what;
        host.reset();
    }
}

// How long it takes is measured by keystrel-media-grid-bench.
TEST_F(MediaPanel, FiftyDevicesOfAHundredCommandsAllShow)
{
    const std::string device = keystrel::test::gridDeviceFile(50, 100);
    startPanel(kMediaOnly, device);
    ASSERT_NE(button(5000), nullptr);
    EXPECT_TRUE(button(5000)->isVisible());
    EXPECT_EQ(button(5000)->caption(), QStringLiteral("C100"));
    // Six columns for each of the 50 devices. As 6 * 16 = 96 is short of 100, later columns must
    // hold more than the sixteen of a first one.
    EXPECT_EQ(media->mediaSection()->grid().columns, 300);
    // Leaving and coming back must show the same view again, full grid included.
    host->navigate(Section::Media, Section::Light);
    host->navigate(Section::Light, Section::Media);
    EXPECT_TRUE(media->isVisible());
}

// Presses go through the host's house link, in its one line of requests,
// exactly once, and only with SendCommands "1"; the link is bound from the
// settings even when the light section never opened.
TEST_F(MediaPanel, APressSendsOnlyWithTheKeyAndExactlyOnce)
{
    struct
    {
        const char *what;
        const char *startSection;
        const char *sendCommands; // null: no key
        // The marker is always last; a press that sends puts exactly one command before it.
        std::vector<QByteArray> expected;
    } const cases[] = {
        {"without the key", "4", nullptr, {"marker"}},
        {"key 0", "4", "0", {"marker"}},
        {"key 1, the light section never opened", "4", "1", {"ir:tv:up,Up", "marker"}},
        {"key 1, after the light section", "1", "1", {"ir:tv:up,Up", "marker"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string ini = "[Options]\nFullScreen=0\nHostName=127.0.0.1\nHostPort=8899\nStartSection=" +
                          std::string(c.startSection) + "\n[Section1]\nEnabled=1\n[Section4]\nEnabled=1\n";
        if (c.sendCommands)
            ini += "SendCommands=" + std::string(c.sendCommands) + "\n";
        startPanel(ini, twoDevices());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(media));
        // What the light section asked at its entry is not this test's business.
        ASSERT_TRUE(keystrel::test::waitUntil([&] { return !house->busy(); }));
        // Cleared only once the link is idle, or an entry request could still land in the fresh
        // log.
        house->clearLog();

        int sent = 0;
        QObject::connect(media->mediaSection(), &media::MediaSection::commandSent, [&] { ++sent; });
        QTest::mouseClick(button(2)->widget(), Qt::LeftButton);
        // Requests of the link go in order: once the marker is answered, a
        // press that sends has been sent before it.
        servers::HouseLink *link = host->houseLink();
        // Shows that the link took its address from the settings, also in the cases that start in
        // media.
        EXPECT_EQ(link->baseUrl(), QByteArray("http://127.0.0.1:8899/"));
        QCoro::waitFor(link->send("marker"));
        EXPECT_EQ(house->commands(), c.expected);
        // More than the marker expected means the press was to send, so the signal must have come
        // once, otherwise not at all.
        EXPECT_EQ(sent, c.expected.size() > 1 ? 1 : 0);
        // Ends the section while the counter its signal handler refers to is still alive, and
        // frees the panel before the next case writes its settings.
        host.reset();
    }
}

} // namespace
