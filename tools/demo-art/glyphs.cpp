// Simple vector glyphs of the demo artwork, drawn in box-relative units so
// the same shape serves a 40 px navigation tile and a 24 px transport key.
#include "glyphs.h"

#include "painting.h"

#include <QPainter>
#include <QPainterPath>

#include <iterator>

namespace keystrel::art::glyph {

namespace {

// Point at fractions (fx, fy) of the box.
QPointF at(const QRectF &box, qreal fx, qreal fy)
{
    // Fractions are not clamped, so values outside 0 to 1 land outside the box. For a 40 px box at
    // (10, 20), the fractions (0.5, 0.25) give (30, 30).
    return {box.left() + fx * box.width(), box.top() + fy * box.height()};
}

// Round caps reach half the width beyond a line's end points, so glyphs keep those points away
// from the box edge by at least that much where the stroke has to stay inside.
QPen roundPen(const QColor &colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Points to the right, with its tip halfway between top and bottom; a glyph that points left has
// to mirror the painter, as previous does.
QPolygonF triangle(const QRectF &box, qreal left, qreal right, qreal top, qreal bottom)
{
    return QPolygonF({at(box, left, top), at(box, right, (top + bottom) / 2), at(box, left, bottom)});
}

// fillPath uses neither the painter's pen nor its brush, so callers need no save and restore
// around it. The radius is in painter units, not a fraction of the box.
void fillRounded(QPainter &painter, const QPolygonF &shape, qreal radius, const QColor &colour)
{
    painter.fillPath(roundedPolygon(shape, radius), colour);
}

} // namespace

void bulb(QPainter &painter, const QRectF &box, const QColor &colour)
{
    // Strokes and radii scale with the width alone while points use both sides, so the glass is
    // joined properly to its neck only in a square box.
    const qreal s = box.width();
    const QPointF centre = at(box, 0.5, 0.38);
    const qreal r = 0.28 * s;
    QPainterPath glass;
    // Angles are degrees counter-clockwise from three o'clock. The arc starts at the lower right
    // and sweeps 280 degrees to the lower left, leaving 80 degrees open at the bottom for the
    // neck. Moving to the start first avoids a stray line from the path's origin.
    glass.arcMoveTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -50);
    glass.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -50, 280);
    glass.lineTo(at(box, 0.39, 0.70));
    glass.lineTo(at(box, 0.61, 0.70));
    // Closing draws the right side of the neck, from (0.61, 0.70) back to the start of the arc.
    glass.closeSubpath();

    painter.save();
    // A copy takes the reduced alpha, so the outline and the base lines keep the colour as given.
    QColor inner = colour;
    inner.setAlpha(70);
    painter.fillPath(glass, inner);
    painter.setPen(roundPen(colour, 0.075 * s));
    painter.drawPath(glass);
    painter.drawLine(at(box, 0.39, 0.80), at(box, 0.61, 0.80));
    painter.drawLine(at(box, 0.43, 0.90), at(box, 0.57, 0.90));
    painter.restore();
}

void note(QPainter &painter, const QRectF &box, const QColor &colour)
{
    const qreal s = box.width();
    painter.save();
    // Two beamed quavers; heads tilted like engraved ones.
    for (const QPointF head : {at(box, 0.30, 0.78), at(box, 0.74, 0.68)}) {
        painter.save();
        // The ellipse is centred on the origin, so moving there before rotating tilts each head
        // about its own centre; the negative angle lifts its right side.
        painter.translate(head);
        painter.rotate(-22);
        QPainterPath ellipse;
        ellipse.addEllipse(QPointF(), 0.15 * s, 0.105 * s);
        painter.fillPath(ellipse, colour);
        painter.restore();
    }
    const qreal stem = 0.075 * s;
    // Two corners with the same x give a rectangle without width, which the adjustment widens by
    // half a stem to each side: 3 px in all for a 40 px box.
    painter.fillRect(QRectF(at(box, 0.43, 0.20), at(box, 0.43, 0.78)).adjusted(-stem / 2, 0, stem / 2, 0),
                     colour);
    painter.fillRect(QRectF(at(box, 0.87, 0.10), at(box, 0.87, 0.68)).adjusted(-stem / 2, 0, stem / 2, 0),
                     colour);
    // The 0.0375 is half the stem's 0.075, so the beam ends flush with the outer stem edges. It
    // also covers the stem tops, at 0.20 on the left and 0.10 on the right.
    const QPolygonF beam({at(box, 0.43 - 0.0375, 0.14), at(box, 0.87 + 0.0375, 0.04),
                          at(box, 0.87 + 0.0375, 0.20), at(box, 0.43 - 0.0375, 0.30)});
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedPolygon(beam, 0.02 * s), colour);
    painter.restore();
}

void globe(QPainter &painter, const QRectF &box, const QColor &colour)
{
    const qreal s = box.width();
    // The inset of 0.08 leaves room for the outer half of the ring's stroke, 0.035.
    const QRectF ball = box.adjusted(0.08 * s, 0.08 * s, -0.08 * s, -0.08 * s);
    painter.save();
    painter.setPen(roundPen(colour, 0.07 * s));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ball);
    // Set only after the ring is drawn, because it would cut off the outer half of that stroke.
    // The lines below span the ball's full width, and this clip trims them to the circle.
    painter.setClipRegion(QRegion(ball.toAlignedRect(), QRegion::Ellipse));
    painter.setPen(roundPen(colour, 0.055 * s));
    const qreal meridian = 0.22 * s;
    painter.drawEllipse(QRectF(ball.center().x() - meridian, ball.top(), 2 * meridian, ball.height()));
    painter.drawLine(QPointF(ball.center().x(), ball.top()), QPointF(ball.center().x(), ball.bottom()));
    painter.drawLine(QPointF(ball.left(), ball.center().y()), QPointF(ball.right(), ball.center().y()));
    const qreal offset = 0.22 * s;
    painter.drawLine(QPointF(ball.left(), ball.center().y() - offset),
                     QPointF(ball.right(), ball.center().y() - offset));
    painter.drawLine(QPointF(ball.left(), ball.center().y() + offset),
                     QPointF(ball.right(), ball.center().y() + offset));
    painter.restore();
}

void screenPlay(QPainter &painter, const QRectF &box, const QColor &colour)
{
    const qreal s = box.width();
    painter.save();
    painter.setPen(roundPen(colour, 0.07 * s));
    painter.setBrush(Qt::NoBrush);
    const QRectF screen(at(box, 0.06, 0.14), at(box, 0.94, 0.72));
    painter.drawRoundedRect(screen, 0.08 * s, 0.08 * s);
    painter.drawLine(at(box, 0.34, 0.88), at(box, 0.66, 0.88));
    // The stand starts on the frame's lower edge at 0.72 and meets the foot at 0.88.
    painter.drawLine(at(box, 0.5, 0.72), at(box, 0.5, 0.88));
    // The triangle's middle, (0.31 + 0.55) / 2 = 0.43, matches the middle of the screen, (0.14 +
    // 0.72) / 2.
    fillRounded(painter, triangle(box, 0.42, 0.63, 0.31, 0.55), 0.025 * s, colour);
    painter.restore();
}

void power(QPainter &painter, const QRectF &box, const QColor &colour)
{
    const qreal s = box.width();
    painter.save();
    painter.setPen(roundPen(colour, 0.13 * s));
    painter.setBrush(Qt::NoBrush);
    // In a square box the insets leave a square of 0.72, so the arc is circular. drawArc counts in
    // sixteenths of a degree: from 125 it sweeps 290 degrees to 55, a gap of 70 degrees centred on
    // the top.
    const QRectF ring = box.adjusted(0.14 * s, 0.18 * s, -0.14 * s, -0.10 * s);
    // Open at the top, where the stroke comes down into the ring.
    painter.drawArc(ring, 125 * 16, 290 * 16);
    painter.drawLine(at(box, 0.5, 0.08), at(box, 0.5, 0.46));
    painter.restore();
}

void play(QPainter &painter, const QRectF &box, const QColor &colour)
{
    // Set right of centre because a triangle's weight lies near its flat side: the mean of its
    // corners is at 0.46, while its outline spans 0.26 to 0.86.
    fillRounded(painter, triangle(box, 0.26, 0.86, 0.12, 0.88), 0.06 * box.width(), colour);
}

void pause(QPainter &painter, const QRectF &box, const QColor &colour)
{
    const qreal s = box.width();
    painter.save();
    // Without this, the caller's pen would outline the bars and make them wider.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(at(box, 0.22, 0.14), at(box, 0.42, 0.86)), 0.05 * s, 0.05 * s);
    painter.drawRoundedRect(QRectF(at(box, 0.58, 0.14), at(box, 0.78, 0.86)), 0.05 * s, 0.05 * s);
    painter.restore();
}

void next(QPainter &painter, const QRectF &box, const QColor &colour)
{
    const qreal s = box.width();
    // The shapes overlap, the triangles from 0.46 to 0.52 and the bar over the second tip, so they
    // read as one sign. A translucent colour would show these overlaps darker.
    fillRounded(painter, triangle(box, 0.14, 0.52, 0.18, 0.82), 0.04 * s, colour);
    fillRounded(painter, triangle(box, 0.46, 0.84, 0.18, 0.82), 0.04 * s, colour);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(at(box, 0.80, 0.18), at(box, 0.92, 0.82)), 0.03 * s, 0.03 * s);
    painter.restore();
}

void previous(QPainter &painter, const QRectF &box, const QColor &colour)
{
    // The mirror image of next, so the pair is exactly symmetric.
    painter.save();
    // Together with the flip this maps x to left + right - x. For a box from 10 to 50, x = 10
    // becomes 50 and the glyph stays inside the same box.
    painter.translate(box.left() + box.right(), 0);
    painter.scale(-1, 1);
    next(painter, box, colour);
    painter.restore();
}

void spectrum(QPainter &painter, const QRectF &box, const QColor &colour)
{
    const qreal s = box.width();
    static constexpr qreal heights[] = {0.42, 0.74, 0.94, 0.60, 0.36};
    const int count = static_cast<int>(std::size(heights));
    // Five bars share the width from 0.06 to 0.94, so the pitch is 0.176; each bar takes 70
    // percent of it and is centred in its share.
    const qreal pitch = 0.88 / count;
    const qreal barWidth = pitch * 0.7;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (int i = 0; i < count; ++i) {
        const qreal left = 0.06 + i * pitch + (pitch - barWidth) / 2;
        // Bars stand on a common foot at 0.94, so a height above 0.94 would leave the box at the
        // top.
        painter.drawRoundedRect(QRectF(at(box, left, 0.94 - heights[i]), at(box, left + barWidth, 0.94)),
                                barWidth * s / 2.5, barWidth * s / 2.5);
    }
    painter.restore();
}

void songList(QPainter &painter, const QRectF &box, const QColor &colour)
{
    const qreal s = box.width();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (int i = 0; i < 3; ++i) {
        // Rows start at 0.22, 0.50 and 0.78. The bar is inset by 0.02 to share the dot's middle at
        // y + 0.08, and its radius of 0.06 is half its height, giving fully round ends.
        const qreal y = 0.22 + i * 0.28;
        painter.drawEllipse(QRectF(at(box, 0.06, y), at(box, 0.22, y + 0.16)));
        painter.drawRoundedRect(QRectF(at(box, 0.32, y + 0.02), at(box, 0.94, y + 0.14)), s * 0.06, s * 0.06);
    }
    painter.restore();
}

void speaker(QPainter &painter, const QRectF &box, const QColor &colour, SpeakerMark mark)
{
    const qreal s = box.width();
    // The body is the same for every mark and ends at 0.48, so keys that differ only in their mark
    // line up.
    const QPolygonF body({at(box, 0.06, 0.36), at(box, 0.24, 0.36), at(box, 0.48, 0.14), at(box, 0.48, 0.86),
                          at(box, 0.24, 0.64), at(box, 0.06, 0.64)});
    fillRounded(painter, body, 0.04 * s, colour);
    painter.save();
    painter.setPen(roundPen(colour, 0.085 * s));
    // A new mark needs its own case here; without one just the body would be drawn.
    switch (mark) {
    case SpeakerMark::None:
        break;
    case SpeakerMark::Cross:
        painter.drawLine(at(box, 0.64, 0.36), at(box, 0.92, 0.64));
        painter.drawLine(at(box, 0.64, 0.64), at(box, 0.92, 0.36));
        break;
    case SpeakerMark::Minus:
        painter.drawLine(at(box, 0.62, 0.5), at(box, 0.94, 0.5));
        break;
    case SpeakerMark::Plus:
        painter.drawLine(at(box, 0.62, 0.5), at(box, 0.94, 0.5));
        painter.drawLine(at(box, 0.78, 0.34), at(box, 0.78, 0.66));
        break;
    }
    painter.restore();
}

} // namespace keystrel::art::glyph
