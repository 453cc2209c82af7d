// The skin pass against a fixture skin that uses every kind of key, and the
// per-view differences.
#include "common/text_rules.h"
#include "forms/form.h"
#include "skin/skin_pass.h"
#include "support/temp_dir.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace keystrel;
using namespace keystrel::forms;
using namespace keystrel::skin;
using keystrel::test::TempDir;

namespace {

// The skin folder holds pictures of different sizes: 20 by 10, 30 by 30 and 1024 by 768. A test
// can thus tell from the size alone which file reached a control, and broken.png is there to fail.
class SkinPass : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir.write("Keystrel.ini", "[Options]\nSkin=Test\n");
        QImage img(20, 10, QImage::Format_RGB32);
        img.fill(Qt::green);
        std::filesystem::create_directories(dir.path() / "skin/Test/pics");
        img.save(QString::fromStdString(dir.file("skin/Test/pics/play.png")));
        img.scaled(30, 30).save(QString::fromStdString(dir.file("skin/Test/on.png")));
        img.scaled(1024, 768).save(QString::fromStdString(dir.file("skin/Test/bg.png")));
        dir.write("skin/Test/broken.png", "not a picture");
        buildForm();
    }

    // The design state of the fixture view, as a load starts from it.
    void buildForm()
    {
        // State and form are reset together. SkinMe() leaves its results in both, so a second pass
        // on either one alone would start from the values of the first.
        state = SkinState();
        // The raw control pointers below come from this form and are set anew with it; a copy
        // taken before buildForm() must not be used afterwards.
        form = std::make_unique<Form>(QStringLiteral("frmMusic"));
        label = form->addControl(ControlKind::Label, QStringLiteral("lblSongs"));
        label->setBox(QRectF(10, 10, 100, 20));
        label->setFont(QStringLiteral("Arial"), 10);
        list = form->addControl(ControlKind::ListBox, QStringLiteral("lstSongs"));
        list->setFont(QStringLiteral("Arial"), 9.75);
        play = form->addControl(ControlKind::Image, QStringLiteral("cmdPlay"));
        play->setBox(QRectF(336, 572, 60, 66));
        exitImage = form->addControl(ControlKind::Image, QStringLiteral("cmd_Exit"));
        QPixmap pic(77, 27);
        pic.fill(Qt::red);
        exitImage->setPicture(pic);
        line = form->addControl(ControlKind::Line, QStringLiteral("line_Volume_Low"));
        line->setEnds(QPointF(709, 565), QPointF(745, 565));
        timer = form->addControl(ControlKind::Timer, QStringLiteral("Timer1"));
    }

    void skin(ViewKind kind, const std::string &section)
    {
        dir.write("skin/Test/skin.ini", section);
        SkinMe(kind, *form, dir.path().string(), dir.file("Keystrel.ini"), state);
    }

    TempDir dir;
    std::unique_ptr<Form> form;
    Control *label, *list, *play, *exitImage, *line, *timer;
    SkinState state;
};

TEST_F(SkinPass, EachStepOfAControl)
{
    skin(ViewKind::Music, "[Section2]\n"
                          "FontSizeMod=-2\n"
                          "FontSize_lstSongs=12\n"
                          "Image_cmdPlay=pics\\play.png\n"
                          "PosXY_cmdPlay=10\n"
                          "Image_cmd_Exit=NONE\n"
                          "PosXY_lblSongs= 20.5 , 30\n"
                          "SizeWH_lblSongs=200,40\n"
                          "FontName_lblSongs=Liberation Serif\n"
                          "FontColorRGB_lblSongs=300,0,0\n"
                          "BorderColorRGB_lblSongs=0,0,255,7\n"
                          "BackColorRGB_lblSongs=blue\n"
                          "BackColorRGB_lstSongs=none\n"
                          "PosXY_line_Volume_Low=700,565\n"
                          "SizeWH_line_Volume_Low=40,4\n"
                          "PosXY_Timer1=1,1\n"
                          "PosXY_frmMusic=5,5\n");
    EXPECT_EQ(state.paths.folder, dir.path().string() + "/skin/Test/");
    EXPECT_EQ(state.fontSizeOffset, -2);
    EXPECT_DOUBLE_EQ(list->fontSize(), 12);      // the offset is not added to a set size
    EXPECT_DOUBLE_EQ(label->fontSize(), 8);      // design size minus 2
    EXPECT_EQ(play->picture().size(), QSize(20, 10)); // Windows separator in the name
    EXPECT_EQ(play->box().topLeft(), QPointF(336, 572)); // one number does not move it
    EXPECT_TRUE(exitImage->picture().isNull());
    EXPECT_EQ(label->box(), QRectF(20.5, 30, 200, 40));
    EXPECT_EQ(label->fontFace(), QStringLiteral("Liberation Serif"));
    // 300 is cut to the channel maximum of 255, and in the next colour the fourth number, 7, is
    // ignored.
    EXPECT_EQ(label->foreColor(), QColor(255, 0, 0));
    EXPECT_EQ(label->borderColor(), QColor(0, 0, 255));
    EXPECT_TRUE(label->backOpaque());                      // "blue" is no colour, but makes it opaque
    EXPECT_EQ(label->backColor(), QColor(192, 192, 192)); // ... and leaves the colour
    EXPECT_FALSE(list->backOpaque());
    EXPECT_EQ(line->p1(), QPointF(700, 565));
    // The new start plus the width gives the end: 700 + 40 = 740. The height of 4 has no effect,
    // so the line stays level at 565.
    EXPECT_EQ(line->p2(), QPointF(740, 565));
    EXPECT_EQ(state.segmentLength, 40);
}

TEST_F(SkinPass, BadValuesLeaveOnlyTheirPropertyUnchanged)
{
    skin(ViewKind::Music, "[Section2]\n"
                          "Image_cmdPlay=broken.png\n"
                          "Image_cmd_Exit=missing.png\n"
                          "PosXY_lblSongs=a,b\n"
                          "FontColorRGB_lblSongs=255,0\n"
                          "SizeWH_lblSongs=50,60\n"
                          "FontSize_lblSongs=abc\n"
                          "Background=missing.png\n");
    // No picture before and none after a file that fails to decode; the exit image, which had one,
    // keeps it when its file is missing.
    EXPECT_TRUE(play->picture().isNull());
    EXPECT_EQ(exitImage->picture().size(), QSize(77, 27));
    EXPECT_EQ(label->box(), QRectF(10, 10, 50, 60)); // position kept, size applied
    EXPECT_EQ(label->foreColor(), QColor(Qt::black));
    EXPECT_DOUBLE_EQ(label->fontSize(), 10);
    EXPECT_TRUE(form->backgroundPicture().isNull());
}

// The same names under [Section1] do nothing for the music view, neither the control key nor the
// FontSizeMod for the whole view.
TEST_F(SkinPass, KeysOfAnotherSectionHaveNoEffect)
{
    skin(ViewKind::Music, "[Section1]\nPosXY_lblSongs=1,1\nFontSizeMod=5\n");
    EXPECT_EQ(label->box().topLeft(), QPointF(10, 10));
    EXPECT_DOUBLE_EQ(label->fontSize(), 10);
}

TEST_F(SkinPass, NoSkinChangesNothingAndReadsNoFile)
{
    dir.write("Keystrel.ini", "[Options]\nSkin=\n");
    // The file holds values for the main window's own section, so the unchanged form and state
    // show that the empty Skin value stopped the pass.
    dir.write("skin/Test/skin.ini", "[Section1]\nPosXY_lblSongs=1,1\nLightButtonWidth=5\n");
    SkinMe(ViewKind::Main, *form, dir.path().string(), dir.file("Keystrel.ini"), state);
    EXPECT_TRUE(state.paths.folder.empty());
    EXPECT_FALSE(state.regionsRead);
    // Still 0 and not 80: the fallback width is set by a pass that runs, as
    // MissingSkinFolderActsAsAnEmptyFile shows.
    EXPECT_EQ(state.lightButtonWidth, 0);
    EXPECT_EQ(label->box().topLeft(), QPointF(10, 10));
}

TEST_F(SkinPass, MainWindowValues)
{
    // Each list of a region is read on its own. OnYRegion and OffXRegion are absent and take their
    // defaults, so the on shape pairs the file's 64 with a default 55, and the off shape a default
    // 16 with the file's "abc".
    skin(ViewKind::Main, "[Section1]\n"
                         "OnXRegion=5,75,64,5,99\n"
                         "OffYRegion=abc,5,55,55\n"
                         "DefaultOnButton=on.png\n"
                         "DefaultOffButton=broken.png\n"
                         "DefaultWidth=30\n"
                         "BorderColorRGB_lblSongs=None\n"
                         "Background=bg.png\n"
                         "LightButtonWidth=wide\n");
    EXPECT_EQ(state.lightButtonWidth, 80); // not a number
    ASSERT_TRUE(state.regionsRead);
    auto on = regionPolygon(state.onXRegion, state.onYRegion);
    auto off = regionPolygon(state.offXRegion, state.offYRegion);
    ASSERT_TRUE(on && off);
    // The surplus fifth x value, 99, does not spoil the shape.
    EXPECT_EQ(on->at(2), std::make_pair(64, 55));
    EXPECT_EQ(off->at(0), std::make_pair(16, 0)); // "abc" counts as 0
    EXPECT_EQ(off->at(3), std::make_pair(5, 55));
    EXPECT_TRUE(state.onPictureTaken);
    EXPECT_EQ(state.onButtonPicture.size(), QSize(30, 30));
    EXPECT_TRUE(state.offPictureTaken); // taken even though the file does not load
    EXPECT_TRUE(state.offButtonPicture.isNull());
    // The default sizes are kept as text, and an absent key gives "0".
    EXPECT_EQ(state.defaultImageWidth, "30");
    EXPECT_EQ(state.defaultImageHeight, "0");
    EXPECT_EQ(label->borderStyle(), BorderStyle::None);
    EXPECT_EQ(form->backgroundPicture().size(), QSize(1024, 768));
}

TEST_F(SkinPass, ViewDifferences)
{
    // "none" removes a border only on the main window; a line's width is the
    // volume segment only on the music view; the media view keeps its grid.
    label->setBorderStyle(BorderStyle::Fixed);
    skin(ViewKind::Media, "[Section4]\nBorderColorRGB_lblSongs=none\nSizeWH_line_Volume_Low=50,0\n"
                          "ButtonsPerColumn=12.5\nButtonFormWidth=900px\n");
    EXPECT_EQ(label->borderStyle(), BorderStyle::Fixed);
    // Not 50: on this view the width moves the end of the line, to 709 + 50 = 759, without
    // becoming the segment length.
    EXPECT_EQ(state.segmentLength, 37);
    EXPECT_EQ(line->p1(), QPointF(709, 565)); // no position of its own: keeps its start
    EXPECT_EQ(line->p2(), QPointF(759, 565));
    // The fraction of 12.5 is dropped, and in 900px the leading number is used.
    EXPECT_EQ(state.buttonsPerColumn, 12);
    EXPECT_EQ(state.buttonFormWidth, 900);
}

// A named skin whose folder is absent still counts as a skin: the pass runs and fills in the
// fallbacks, unlike an empty Skin value, which leaves them unset.
TEST_F(SkinPass, MissingSkinFolderActsAsAnEmptyFile)
{
    dir.write("Keystrel.ini", "[Options]\nSkin=Gone\n");
    SkinMe(ViewKind::Main, *form, dir.path().string(), dir.file("Keystrel.ini"), state);
    EXPECT_EQ(state.lightButtonWidth, 80);
    EXPECT_EQ(regionPolygon(state.onXRegion, state.onYRegion)->at(1), std::make_pair(75, 5));
    EXPECT_FALSE(state.onPictureTaken);
    EXPECT_EQ(label->box().topLeft(), QPointF(10, 10));
}

// Values a hand-edited skin file may hold that no toolkit geometry can take.
std::vector<std::string> hostileNumbers()
{
    // The list covers values too large for an int, too large for a double, not numbers at all, and
    // the integers just one beyond each end of the 32-bit range.
    return {"3e9", "-3e9", "1e308", "-1e308", "1e999", "nan", "inf", "-inf", std::string(400, '9'),
            "-" + std::string(400, '9'), "2147483648", "-2147483649"};
}

TEST_F(SkinPass, HostileNumbersAreClampedBeforeTheyReachAControl)
{
    // A NaN fails both comparisons, so it is reported as out of range and cannot slip through.
    auto within = [](double v, double low, double high) { return v >= low && v <= high; };
    for (const std::string &n : hostileNumbers()) {
        for (ViewKind kind : {ViewKind::Main, ViewKind::Music, ViewKind::Media}) {
            // Each number and view starts from the design state; otherwise a bound reached in an
            // earlier round could hide a value that this round never set.
            buildForm();
            const std::string section = sectionOf(kind);
            // Keys meant for different views go into the one section under test, so each view also
            // meets keys of the others. The "-" in front turns negative values into text such as
            // "--3e9".
            skin(kind, "[" + section + "]\n" +
                           "FontSizeMod=" + n + "\n" + "PosXY_lblSongs=" + n + "," + n + "\n" +
                           "SizeWH_lblSongs=" + n + "," + n + "\n" + "FontSize_lstSongs=" + n + "\n" +
                           "PosXY_cmdPlay=" + n + ",-" + n + "\n" + "SizeWH_cmdPlay=-" + n + "," + n + "\n" +
                           "PosXY_line_Volume_Low=" + n + "," + n + "\n" + "SizeWH_line_Volume_Low=" + n +
                           "," + n + "\n" + "LightButtonWidth=" + n + "\n" + "DefaultWidth=" + n + "\n" +
                           "DefaultHeight=-" + n + "\n" + "ButtonsPerColumn=" + n + "\n" +
                           "ButtonFormWidth=" + n + "\n");
            const std::string what = n + " in " + section;
            for (Control *c : {label, play}) {
                const QRectF b = c->box();
                EXPECT_TRUE(within(b.x(), -kMaxCoordinate, kMaxCoordinate)) << what << " x " << b.x();
                EXPECT_TRUE(within(b.y(), -kMaxCoordinate, kMaxCoordinate)) << what << " y " << b.y();
                EXPECT_TRUE(within(b.width(), 0, kMaxSize)) << what << " w " << b.width();
                EXPECT_TRUE(within(b.height(), 0, kMaxSize)) << what << " h " << b.height();
            }
            for (Control *c : {label, list, play, exitImage}) {
                if (c->hasFont()) {
                    EXPECT_TRUE(within(c->fontSize(), kMinFontSize, kMaxFontSize)) << what << " " << c->fontSize();
                }
            }
            // Both ends are checked, because the second is a sum of position and width and can
            // leave the range when each part is inside it.
            for (QPointF p : {line->p1(), line->p2()}) {
                EXPECT_TRUE(within(p.x(), -kMaxCoordinate, kMaxCoordinate)) << what << " line x " << p.x();
                EXPECT_TRUE(within(p.y(), -kMaxCoordinate, kMaxCoordinate)) << what << " line y " << p.y();
            }
            EXPECT_TRUE(within(state.fontSizeOffset, -kMaxFontSizeOffset, kMaxFontSizeOffset)) << what;
            EXPECT_TRUE(within(state.lightButtonWidth, -kMaxCoordinate, kMaxCoordinate)) << what;
            EXPECT_TRUE(within(leadingNumber(state.defaultImageWidth), 0, kMaxSize)) << what;
            EXPECT_TRUE(within(leadingNumber(state.defaultImageHeight), 0, kMaxSize)) << what;
            EXPECT_TRUE(within(state.segmentLength, 0, kMaxSize)) << what;
            EXPECT_TRUE(within(state.buttonsPerColumn, -kMaxCoordinate, kMaxCoordinate)) << what;
            EXPECT_TRUE(within(state.buttonFormWidth, 0, kMaxSize)) << what;
        }
    }
}

TEST_F(SkinPass, HugeValuesLandOnTheBoundsAndOrdinaryOnesStay)
{
    skin(ViewKind::Music, "[Section2]\n"
                          "FontSizeMod=1e308\n"
                          "PosXY_lblSongs=3e9,-3e9\n"
                          "SizeWH_lblSongs=3e9,-5\n"
                          "FontSize_lstSongs=" + std::string(400, '9') + "\n"
                          "PosXY_line_Volume_Low=99990,565\n"
                          "SizeWH_line_Volume_Low=40,4\n");
    // 3e9 and -3e9 land on the two coordinate limits; a negative size becomes 0 and not its
    // absolute value.
    EXPECT_EQ(label->box(), QRectF(kMaxCoordinate, -kMaxCoordinate, kMaxSize, 0));
    // Two clamps meet here: the offset itself, and the sum of the design size 10 and the offset.
    EXPECT_DOUBLE_EQ(label->fontSize(), kMaxFontSize);
    EXPECT_DOUBLE_EQ(list->fontSize(), kMaxFontSize);
    EXPECT_EQ(state.fontSizeOffset, kMaxFontSizeOffset);
    EXPECT_EQ(line->p1(), QPointF(99990, 565));
    // 99990 + 40 = 100030, which is past the limit of 100000. The segment length still keeps the
    // full 40.
    EXPECT_EQ(line->p2(), QPointF(kMaxCoordinate, 565)); // the end is clamped, not just the width
    EXPECT_EQ(state.segmentLength, 40);

    // Without this the label would still carry the upper bound from the first pass.
    buildForm();
    skin(ViewKind::Main, "[Section1]\nFontSizeMod=-3e9\nLightButtonWidth=-3e9\nDefaultWidth=3e9\n"
                         "DefaultHeight=abc\n");
    EXPECT_EQ(state.fontSizeOffset, -kMaxFontSizeOffset);
    EXPECT_DOUBLE_EQ(label->fontSize(), kMinFontSize);
    EXPECT_EQ(state.lightButtonWidth, -kMaxCoordinate);
    EXPECT_EQ(state.defaultImageWidth, "100000");
    EXPECT_EQ(state.defaultImageHeight, "abc"); // no number: the light grid's own default applies

    buildForm();
    skin(ViewKind::Main, "[Section1]\nDefaultWidth=30px\nDefaultHeight=0\nFontSize_lblSongs=600\n");
    // A unit after the number is dropped from the stored text, an explicit 0 is kept, and a font
    // size of 600 exceeds the limit.
    EXPECT_EQ(state.defaultImageWidth, "30");
    EXPECT_EQ(state.defaultImageHeight, "0");
    EXPECT_DOUBLE_EQ(label->fontSize(), kMaxFontSize);
}

TEST(RegionPolygon, ClampsPointsAndRefusesShapesWithoutArea)
{
    using P = Polygon4;
    const std::string digits(400, '9');
    struct Case
    {
        std::string xs, ys;
        std::optional<P> expected; // empty: unusable, the button takes its default shape
    };
    // A shape is refused when it encloses next to nothing after clamping. Four points at x 3e9 all
    // move to 100000 and form a line, while 0,0,3e9,-3e9 keeps its spread. The triangle of half a
    // pixel is refused and the unit square is accepted, so the smallest usable area lies above 0.5
    // and at most at 1.
    const std::vector<Case> cases = {
        {"5,75,64,5", "5,5,55,55", P{{{5, 5}, {75, 5}, {64, 55}, {5, 55}}}},
        {"0,0,3e9,-3e9", "5,5,55,55", P{{{0, 5}, {0, 5}, {100000, 55}, {-100000, 55}}}},
        {"-" + digits + "," + digits + "," + digits + ",-1e308", "-1e999,-1e999,1e308,1e308",
         P{{{-100000, -100000}, {100000, -100000}, {100000, 100000}, {-100000, 100000}}}},
        {"nan,inf,70,-inf", "5,5,55,55", P{{{0, 5}, {0, 5}, {70, 55}, {0, 55}}}}, // no leading number: 0
        // A crossed outline still encloses its two lobes.
        {"0,10,10,0", "0,10,0,10", P{{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}},
        {"3e9,3e9,3e9,3e9", "5,5,55,55", std::nullopt},     // all on the clamped edge: a line
        {"1e308,1e308,1e308,1e308", "1e308,1e308,1e308,1e308", std::nullopt},
        {"0,5,10,20", "0,5,10,20", std::nullopt},          // on one line
        {"0,10,10,10", "0,0,10,0", std::nullopt},          // a spike drawn out and back
        {"0,1,0,0", "0,0,1,0", std::nullopt},              // half a pixel
        {"0,1,1,0", "0,0,1,1", P{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
        {"nan,nan,nan,nan", "inf,inf,inf,inf", std::nullopt},
        {"1,2,3", "1,2,3,4", std::nullopt},
    };
    // The crossed outline and the spike both have a signed area of 0; in the first, two lobes of
    // 25 cancel out. Since one is accepted and the other refused, a plain signed sum cannot decide
    // it.
    for (const auto &c : cases) {
        auto got = regionPolygon(splitCommas(c.xs), splitCommas(c.ys));
        EXPECT_EQ(got, c.expected) << c.xs << " / " << c.ys;
    }
}

} // namespace
