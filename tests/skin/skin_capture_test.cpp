// Skin capture: a fixture view's design values into the keys a skin lists,
// and the capture chain over the panel's own views.
#include "forms/form.h"
#include "shell/section_host.h"
#include "skin/skin_capture.h"
#include "support/temp_dir.h"

#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace keystrel;
using namespace keystrel::forms;
using namespace keystrel::skin;
using keystrel::test::readFile;
using keystrel::test::TempDir;

namespace {

// The form mixes control kinds so that one skin file can ask for values a kind has and values it
// lacks. It is built in code, so the expected texts can be checked against the numbers below.
class Capture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir.write("Keystrel.ini", "[Options]\nSkin=Test\n");
        form = std::make_unique<Form>(QStringLiteral("frmMusic"));
        Control *label = form->addControl(ControlKind::Label, QStringLiteral("lblSongs"));
        // The half in 12.5, like the 15.75 of the font, shows whether fractions survive and which
        // decimal sign is written.
        label->setBox(QRectF(10, 12.5, 100, 20));
        label->setFont(QStringLiteral("Arial"), 15.75);
        label->setForeColor(QColor(255, 0, 0));
        label->setBackColor(QColor(74, 84, 117));
        Control *play = form->addControl(ControlKind::Image, QStringLiteral("cmdPlay"));
        play->setBox(QRectF(336, 572, 60, 66));
        Control *line = form->addControl(ControlKind::Line, QStringLiteral("line_Volume_Low"));
        // A line has ends and no box: its position is written as the first end and its size as the
        // difference, here 745 - 709 = 36 and 565 - 565 = 0.
        line->setEnds(QPointF(709, 565), QPointF(745, 565));
        form->addControl(ControlKind::Timer, QStringLiteral("Timer1"));
        // This control has a real position of 1,2, yet the test expects the 5,5 in its key to
        // stay, although a list box could supply one.
        Control *list = form->addControl(ControlKind::ListBox, QStringLiteral("WinSock1"));
        list->setBox(QRectF(1, 2, 3, 4));
        // A system colour is kept as the RGB it renders as.
        Control *box = form->addControl(ControlKind::TextBox, QStringLiteral("txtHost"));
        box->setForeColor(QColor(Qt::black));
        box->setBorderColor(QColor(Qt::darkGray));
    }

    // Returns the whole file after the run, so a comparison covers line ends, comments and
    // untouched keys besides the captured values.
    std::string capture(const std::string &skin)
    {
        dir.write("skin/Test/skin.ini", skin);
        CaptureSkin(ViewKind::Music, *form, dir.path().string(), dir.file("Keystrel.ini"));
        return readFile(dir.file("skin/Test/skin.ini"));
    }

    TempDir dir;
    std::unique_ptr<Form> form;
};

TEST_F(Capture, WritesOnlyTheListedKeysOfItsSection)
{
    // Numbers stay plain decimal whatever the user's locale says.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The same lblSongs key stands in both sections; the music view belongs to [Section2], so the
    // one in [Section1] has to keep 0,0. Some values start as wrong or empty text to show what is
    // replaced and what is left.
    const std::string before = "; design values wanted\r\n"
                               "[Section1]\r\n"
                               "PosXY_lblSongs=0,0\r\n"
                               "[Section2]\r\n"
                               "PosXY_lblSongs=0,0\r\n"
                               "FontSize_lblSongs=\r\n"
                               "FontColorRGB_lblSongs=1,2,3\r\n"
                               "BackColorRGB_lblSongs=none\r\n"
                               "SizeWH_lblSongs=err\r\n"
                               "PosXY_cmdPlay=0,0\r\n"
                               "BorderColorRGB_cmdPlay=9,9,9\r\n"
                               "FontSize_cmdPlay=7\r\n"
                               "Image_cmdPlay=play.png\r\n"
                               "FontName_lblSongs=Arial Black\r\n"
                               "PosXY_line_Volume_Low=\r\n"
                               "SizeWH_line_Volume_Low=1,1\r\n"
                               "FontSize_line_Volume_Low=3\r\n"
                               "PosXY_Timer1=5,5\r\n"
                               "posxy_WINSOCK1=5,5\r\n"
                               "FontColorRGB_txtHost=\r\n"
                               "BorderColorRGB_txtHost=\r\n"
                               "Background=back.png\r\n"
                               "FontSizeMod=2\r\n";
    // Empty values, "none" and old numbers are replaced, but "err" is kept even though the label
    // has a size. Image, FontName, Background and FontSizeMod keys also keep their text. With a
    // German decimal comma 10,12.5 would become 10,12,5 and read as three numbers.
    const std::string after = "; design values wanted\r\n"
                              "[Section1]\r\n"
                              "PosXY_lblSongs=0,0\r\n"
                              "[Section2]\r\n"
                              "PosXY_lblSongs=10,12.5\r\n"
                              "FontSize_lblSongs=15.75\r\n"
                              "FontColorRGB_lblSongs=255,0,0\r\n"
                              "BackColorRGB_lblSongs=74,84,117\r\n"
                              "SizeWH_lblSongs=err\r\n"
                              "PosXY_cmdPlay=336,572\r\n"
                              "BorderColorRGB_cmdPlay=9,9,9\r\n" // an image has no border
                              "FontSize_cmdPlay=7\r\n"           // nor a font
                              "Image_cmdPlay=play.png\r\n"
                              "FontName_lblSongs=Arial Black\r\n"
                              "PosXY_line_Volume_Low=709,565\r\n"
                              "SizeWH_line_Volume_Low=36,0\r\n"
                              "FontSize_line_Volume_Low=3\r\n"
                              "PosXY_Timer1=5,5\r\n"
                              "posxy_WINSOCK1=5,5\r\n"
                              "FontColorRGB_txtHost=0,0,0\r\n"
                              "BorderColorRGB_txtHost=128,128,128\r\n"
                              "Background=back.png\r\n"
                              "FontSizeMod=2\r\n";
    EXPECT_EQ(capture(before), after);
    // The default locale belongs to the whole process. A failed EXPECT does not leave the test, so
    // the reset is reached in either case and later tests do not inherit the German one.
    QLocale::setDefault(QLocale::c());
}

TEST_F(Capture, WithoutASkinFileNothingIsWrittenOrCreated)
{
    struct Case
    {
        const char *ini;
        bool skinFolder;
    } const cases[] = {
        {"[Options]\nSkin=\n", true},        // no skin chosen
        {"[Options]\n", true},               // no Skin key
        {"[Options]\nSkin=Test\n", true},    // the folder without its skin.ini
        {"[Options]\nSkin=Gone\n", false},   // no folder either
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini);
        TempDir d;
        d.write("Keystrel.ini", c.ini);
        if (c.skinFolder)
            std::filesystem::create_directories(d.path() / "skin/Test");
        CaptureSkin(ViewKind::Music, *form, d.path().string(), d.file("Keystrel.ini"));
        // Checked in all cases, with or without the folder: a capture fills keys that are already
        // listed and must not create a file to put them in.
        EXPECT_FALSE(std::filesystem::exists(d.path() / "skin/Test/skin.ini"));
        EXPECT_FALSE(std::filesystem::exists(d.path() / "skin/Gone"));
        EXPECT_EQ(readFile(d.file("Keystrel.ini")), c.ini);
    }
}

// Runs the host with its own capture, as no captureSkin callback is set here. The settings ask for
// a start in music and leave sections 3 and 4 without Enabled keys, yet the chain has to end with
// nothing loaded.
TEST(CaptureChain, ThePanelsViewsWriteTheirDesignAndTheProgramEnds)
{
    TempDir dir;
    // Server 1 names a port on this machine: capture mode never connects.
    const std::string ini = "[Options]\nMakeSkin=1\nSkin=Test\nStartSection=2\n"
                            "[Section1]\nEnabled=1\n[Section2]\nEnabled=1\nHostName1=a\nHostIP1=127.0.0.1\n";
    dir.write("Keystrel.ini", ini);
    dir.write("skin/Test/skin.ini", "[Section1]\nPosXY_cmdSetup=\n"
                                    "[Section2]\nPosXY_cmdPlay=0,0\nPosXY_line_Volume_Low=1,1\n"
                                    "SizeWH_line_Volume_Low=1,1\nFontColorRGB_always_Date=\n"
                                    "FontColorRGB_Timer1=1,1,1\nImage_cmdPlay=x.png\nFontName_lstSongs=x\n"
                                    "Background=x.png\n"
                                    "[Section4]\nFontColorRGB_always_Time=err\n");
    shell::SectionHost host({dir.path().string(), {}, true});
    QSignalSpy finished(&host, &shell::SectionHost::finished);
    host.start();
    // The signal may come during start() or later. The count is looked at first because wait()
    // returns true just for a signal emitted while it waits.
    ASSERT_TRUE(finished.count() > 0 || finished.wait(5000));
    // The values come from the panel's own design. The line's 1,1 becomes 709,565 with size 36,0,
    // the timer, image and font name keys keep their text, and so does "err" in [Section4].
    EXPECT_EQ(readFile(dir.file("skin/Test/skin.ini")),
              "[Section1]\nPosXY_cmdSetup=882,548\n"
              "[Section2]\nPosXY_cmdPlay=336,572\nPosXY_line_Volume_Low=709,565\n"
              "SizeWH_line_Volume_Low=36,0\nFontColorRGB_always_Date=74,84,117\n"
              "FontColorRGB_Timer1=1,1,1\nImage_cmdPlay=x.png\nFontName_lstSongs=x\n"
              "Background=x.png\n"
              "[Section4]\nFontColorRGB_always_Time=err\n");
    // The settings file, MakeSkin included, is left as it was.
    EXPECT_EQ(readFile(dir.file("Keystrel.ini")), ini);
    for (int s = 1; s <= 4; ++s)
        EXPECT_FALSE(host.isLoaded(static_cast<shell::Section>(s)));
}

} // namespace
