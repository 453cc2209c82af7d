// The forms layer: creation order, control arrays, properties by name,
// polygon clipping and the design-to-screen mapping.
#include "forms/form.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace keystrel::forms;

// Exercises forms whose controls are placed in a 1024 by 768 design space and scaled to the
// window. The mapping is tested alone first, then through controls: their order, properties by
// name, hit areas, pictures and backgrounds. Tests with a Form build their own, so no state passes
// between them. Those that click or look at pixels resize and show the form, then wait until it is
// exposed, because the mapping follows the form's size. Controls take and return design values,
// while widgets, clicks and grabbed images are in device pixels.
TEST(DesignMapping, FillsScreensUniformlyAndCentred)
{
    // The factor is the smaller of width / 1024 and height / 768, and the space left over is split
    // evenly. For 1920 x 1080 that is min(1.875, 1.40625) = 1.40625, so the design is 1440 wide
    // and each side bar is (1920 - 1440) / 2 = 240. For 1024 x 1000 the width decides: factor 1
    // and bars of (1000 - 768) / 2 = 116 above and below.
    struct
    {
        int w, h;
        double factor, offX, offY;
    } cases[] = {{1024, 768, 1.0, 0, 0},
                 {1920, 1080, 1.40625, 240, 0},
                 {1280, 800, 1280.0 / 1024 * 0 + 800.0 / 768, (1280 - 1024 * (800.0 / 768)) / 2, 0},
                 {2048, 1536, 2.0, 0, 0},
                 {1024, 1000, 1.0, 0, 116}};
    for (auto &c : cases) {
        auto m = DesignMapping::forScreen(c.w, c.h);
        EXPECT_DOUBLE_EQ(m.factor, c.factor) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(m.offsetX, c.offX) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(m.offsetY, c.offY) << c.w << "x" << c.h;
    }
    // The whole design fits and touches two opposite edges.
    auto m = DesignMapping::forScreen(1920, 1080);
    EXPECT_EQ(m.edgeX(0), 240);
    // 240 + 1024 * 1.40625 = 1680, which leaves the same 240 on the right as on the left.
    EXPECT_EQ(m.edgeX(1024), 1680);
    EXPECT_EQ(m.edgeY(768), 1080);
}

TEST(Forms, ControlsKeepCreationOrderAndArraysCloneElementZero)
{
    Form form(QStringLiteral("frmTest"));
    form.addControl(ControlKind::Label, QStringLiteral("always_Date"));
    Control *proto = form.addControl(ControlKind::Label, QStringLiteral("light_label"));
    proto->setBox(QRectF(10, 20, 39, 61));
    proto->setFont(QStringLiteral("Arial"), 12, true);
    proto->setForeColor(Qt::red);
    proto->setBackOpaque(true);
    proto->setTag(QStringLiteral("proto"));
    form.addControl(ControlKind::Timer, QStringLiteral("Timer2"));

    // An element copies the look, box and tag of element 0 but starts hidden, so whoever creates
    // it has to show it. A name with no element 0 to copy gives null.
    Control *two = form.createElement(QStringLiteral("light_label"), 2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(form.createElement(QStringLiteral("light_label"), 2), two); // no duplicate
    EXPECT_EQ(form.createElement(QStringLiteral("nothing"), 1), nullptr);
    EXPECT_FALSE(two->isVisible());
    EXPECT_EQ(two->box(), proto->box());
    EXPECT_EQ(two->fontFace(), QStringLiteral("Arial"));
    EXPECT_EQ(two->foreColor(), QColor(Qt::red));
    EXPECT_TRUE(two->backOpaque());
    EXPECT_EQ(two->tag(), QStringLiteral("proto"));

    QStringList names;
    for (Control *c : form.controls())
        names << c->name() + QString::number(c->index());
    // The digit after each name is the control's index, so "Timer20" is Timer2 at index 0. The new
    // element goes to the end of the creation order, not next to its template.
    EXPECT_EQ(names.join(u' '), QStringLiteral("always_Date0 light_label0 Timer20 light_label2"));
    EXPECT_EQ(form.gc(QStringLiteral("light_label")), proto);
    // Indexes may have gaps: elements 0 and 2 exist, and no element 1 is made to fill the hole.
    EXPECT_EQ(form.elements(QStringLiteral("light_label")).size(), 2u);

    form.removeElement(QStringLiteral("light_label"), 2);
    EXPECT_EQ(form.control(QStringLiteral("light_label"), 2), nullptr);
    form.removeElement(QStringLiteral("light_label"), 0); // the template stays
    EXPECT_EQ(form.control(QStringLiteral("light_label"), 0), proto);
}

TEST(Forms, PropertiesByName)
{
    Form form(QStringLiteral("frmTest"));
    Control *label = form.addControl(ControlKind::Label, QStringLiteral("lbl"));
    Control *line = form.addControl(ControlKind::Line, QStringLiteral("line_Volume_Low"));
    Control *timer = form.addControl(ControlKind::Timer, QStringLiteral("Timer1"));

    EXPECT_TRUE(label->setNamedProperty(QStringLiteral("left"), 15));
    EXPECT_TRUE(label->setNamedProperty(QStringLiteral("Caption"), QStringLiteral("Hi")));
    // Colours given as numbers hold red in the lowest byte, so 255 is pure red, not blue.
    EXPECT_TRUE(label->setNamedProperty(QStringLiteral("ForeColor"), 255u));
    // A value that can't be converted is refused and the old one stays, which is why Top still
    // reads 0 below.
    EXPECT_FALSE(label->setNamedProperty(QStringLiteral("Top"), QStringLiteral("abc")));
    EXPECT_FALSE(label->setNamedProperty(QStringLiteral("X1"), 3)); // labels have no end points
    EXPECT_FALSE(label->setNamedProperty(QStringLiteral("Bogus"), 3));
    // Property names ignore case: the value set as "left" is read back as "LEFT".
    EXPECT_EQ(label->namedProperty(QStringLiteral("LEFT")).toDouble(), 15);
    EXPECT_EQ(label->namedProperty(QStringLiteral("Top")).toDouble(), 0);
    EXPECT_EQ(label->caption(), QStringLiteral("Hi"));
    EXPECT_EQ(label->foreColor(), QColor(255, 0, 0));

    EXPECT_TRUE(line->setNamedProperty(QStringLiteral("X2"), 40));
    // Reading a property the kind doesn't have gives an invalid QVariant, so callers can tell it
    // from a real zero.
    EXPECT_FALSE(line->namedProperty(QStringLiteral("Left")).isValid());
    EXPECT_EQ(line->p2(), QPointF(40, 0));

    // An interval alone doesn't start a timer; it runs only once it is enabled as well.
    EXPECT_TRUE(timer->setNamedProperty(QStringLiteral("Interval"), 1000));
    EXPECT_FALSE(timer->isRunning());
    EXPECT_TRUE(timer->setNamedProperty(QStringLiteral("Enabled"), true));
    EXPECT_TRUE(timer->isRunning());
    EXPECT_FALSE(timer->hasFont());
}

TEST(Forms, PolygonShapedButtonsTakeClicksOnlyInside)
{
    Form form(QStringLiteral("frmTest"));
    // At the design size the factor is 1 and the offsets are 0, so the window points clicked below
    // are design points too.
    form.resize(1024, 768);
    Control *button = form.addControl(ControlKind::Image, QStringLiteral("light_a"));
    button->setBox(QRectF(100, 100, 80, 60));
    // Corners are relative to the control's box, not to the form.
    button->setMaskPolygon(QPolygonF({QPointF(5, 5), QPointF(75, 5), QPointF(64, 55), QPointF(5, 55)}));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QSignalSpy clicks(button, &Control::clicked);

    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, QPoint(110, 130)); // inside
    EXPECT_EQ(clicks.count(), 1);
    // This is (75, 50) within the 80 x 60 box. The slant runs from (75, 5) to (64, 55), so at y =
    // 50 the edge is at x = 75 - 11 * 45 / 50 = 65.1 and the point lies outside it.
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, QPoint(175, 150)); // right of the slant
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(button->containsDesignPoint(QPointF(10, 10)));
    EXPECT_FALSE(button->containsDesignPoint(QPointF(74, 54)));
}

TEST(Forms, MappingMovesWidgetsAndKeepsDesignValues)
{
    Form form(QStringLiteral("frmTest"));
    Control *label = form.addControl(ControlKind::Label, QStringLiteral("always_Time"));
    label->setBox(QRectF(540, 640, 482, 25));
    label->setFont(QStringLiteral("Arial"), 15.75);
    form.resize(1920, 1080);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_DOUBLE_EQ(form.mapping().factor, 1.40625);
    // 540 * 1.40625 = 759.375 rounds to 759, and the left bar of 240 puts the widget at 999.
    EXPECT_EQ(label->widget()->geometry().left(), 240 + int(std::lround(540 * 1.40625)));
    EXPECT_EQ(label->left(), 540); // the design value is untouched
    // Points become pixels at 96 per inch before scaling: 15.75 * 4 / 3 = 21, then 21 * 1.40625 =
    // 29.53, rounded to 30.
    EXPECT_EQ(label->widget()->font().pixelSize(), int(std::lround(15.75 * 4 / 3 * 1.40625)));
    EXPECT_EQ(form.toDesign(QPointF(240, 0)), QPointF(0, 0));
}

TEST(Forms, ImagesTakeTheirPicturesNaturalSizeAndSurfacesAreRetained)
{
    Form form(QStringLiteral("frmTest"));
    Control *image = form.addControl(ControlKind::Image, QStringLiteral("cmd_Exit"));
    image->setBox(QRectF(2, 738, 10, 10));
    QPixmap pic(77, 27);
    pic.fill(Qt::blue);
    image->setPicture(pic);
    // The picture replaces the 10 x 10 size and leaves the position alone. Clearing it later
    // doesn't bring the old size back.
    EXPECT_EQ(image->box(), QRectF(2, 738, 77, 27));
    image->clearPicture();
    EXPECT_TRUE(image->picture().isNull());
    EXPECT_EQ(image->box().size(), QSizeF(77, 27));

    Control *box = form.addControl(ControlKind::PictureBox, QStringLiteral("light_label"));
    box->setBox(QRectF(0, 0, 39, 61));
    box->paintOnSurface([](QPainter &p) { p.fillRect(QRectF(0, 0, 10, 10), Qt::black); });
    box->paintOnSurface([](QPainter &p) { p.fillRect(QRectF(20, 20, 10, 10), Qt::black); });
    // The bounds cover both squares, so the second call added to the first. Had it replaced it,
    // they would start at (20, 20).
    EXPECT_EQ(box->surface().boundingRect(), QRect(0, 0, 30, 30));
    box->clearSurface();
    EXPECT_EQ(box->surface().size(), 0u);
}

TEST(Forms, FittedPicturesKeepTheirShapeBarsFillAndDragsReportDesignPixels)
{
    // At twice the design size (2048 x 1536, factor 2).
    Form form(QStringLiteral("frmTest"));
    Control *cover = form.addControl(ControlKind::PictureBox, QStringLiteral("picCover"));
    cover->setBox(QRectF(0, 0, 200, 100));
    QPixmap wide(400, 100); // four to one, in a box of two to one
    wide.fill(Qt::red);
    cover->setPicture(wide);
    cover->setPictureFit(true);
    Control *bar = form.addControl(ControlKind::Label, QStringLiteral("barPosition"));
    bar->setBox(QRectF(0, 200, 100, 20));
    bar->setBackColor(Qt::white);
    bar->setBackOpaque(true);
    bar->setBorderColor(Qt::blue);
    bar->setLevel(0.25);
    form.resize(2048, 1536);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_DOUBLE_EQ(form.mapping().factor, 2);

    // The picture fills the width, centred in the height (400 x 100 device
    // pixels of 400 x 200), and the box keeps its size.
    const QImage shown = cover->widget()->grab().toImage();
    EXPECT_EQ(cover->box().size(), QSizeF(200, 100));
    EXPECT_EQ(shown.pixelColor(200, 100), QColor(Qt::red));
    // The picture covers y 50 to 150 of the 200 device pixels. This point near the left edge shows
    // that it spans the full width; y = 20 and y = 180 fall in the empty strips.
    EXPECT_EQ(shown.pixelColor(5, 60), QColor(Qt::red));
    EXPECT_NE(shown.pixelColor(200, 20), QColor(Qt::red));
    EXPECT_NE(shown.pixelColor(200, 180), QColor(Qt::red));

    // A quarter of the bar is filled, the rest is its back.
    const QImage filled = bar->widget()->grab().toImage();
    // The bar is 200 x 40 device pixels, so a level of 0.25 fills the first 50: x = 20 is filled
    // and x = 60 is not.
    EXPECT_EQ(filled.pixelColor(20, 20), QColor(Qt::blue));
    EXPECT_EQ(filled.pixelColor(60, 20), QColor(Qt::white));
    bar->setLevel(3.0); // beyond the end: full
    EXPECT_EQ(*bar->level(), 1.0);

    // A finger's press, moves and release, in design pixels.
    std::vector<QPointF> points;
    QObject::connect(bar, &Control::dragged, [&](QPointF at) { points.push_back(at); });
    QSignalSpy released(bar, &Control::released);
    QWidget *w = bar->widget();
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(20, 10));
    // A move has no button of its own; the left one is passed as held down, which marks the move
    // as part of a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 10), w->mapToGlobal(QPointF(100, 10)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(300, 10));
    // Device positions are halved by the factor of 2. The release at 300 gives 150, past the bar's
    // width of 100, so drag points are not clamped to the control and a handler must expect values
    // outside it.
    EXPECT_EQ(points, (std::vector<QPointF>{QPointF(10, 5), QPointF(50, 5), QPointF(150, 5)}));
    EXPECT_EQ(released.count(), 1);
}

TEST(Forms, BackgroundCarriesOnIntoTheBars)
{
    Form form(QStringLiteral("frmTest"));
    QImage picture(1024, 768, QImage::Format_RGB32);
    picture.fill(QColor(20, 30, 40));
    for (int y = 0; y < 768; ++y) {
        // The edge columns differ from the middle, so a bar's colour shows which part of the
        // picture it came from.
        picture.setPixelColor(0, y, QColor(200, 0, 0));    // left edge
        picture.setPixelColor(1023, y, QColor(0, 200, 0)); // right edge
    }
    form.setBackgroundPicture(QPixmap::fromImage(picture));
    form.resize(1280, 800); // 1024 x 768 at 800/768, bars of 107 px each side
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QImage shot = form.grab().toImage();
    // x = 20 and x = 1260 lie in the bars, outside the scaled design, and take the colour of the
    // nearest edge column.
    EXPECT_EQ(shot.pixelColor(20, 400), QColor(200, 0, 0));
    EXPECT_EQ(shot.pixelColor(1260, 400), QColor(0, 200, 0));
    EXPECT_EQ(shot.pixelColor(640, 400), QColor(20, 30, 40));

    // A picture smaller than the design leaves the bars in the view's colour.
    form.setBackgroundPicture(QPixmap::fromImage(picture.copy(0, 0, 500, 500)));
    const QImage small = form.grab().toImage();
    EXPECT_EQ(small.pixelColor(20, 400), form.backgroundColor());
}
