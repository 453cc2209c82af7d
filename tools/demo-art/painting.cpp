// Drawing helpers of the demo artwork.
#include "painting.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <vector>

namespace keystrel::art {

namespace {

// Builds inset and rounded outlines from polygons and paints shadows, bevelled surfaces and
// centred text with them. insetPolygon and roundedPolygon only compute, while the paint functions
// restore the painter's state before returning; prepare is the exception, as its hints are meant
// to stay. A shape's shadow has to be painted before its surface, or it would darken the surface.
QPointF unit(QPointF v)
{
    const qreal length = std::hypot(v.x(), v.y());
    return length > 0 ? v / length : QPointF();
}

// Three box passes approximate a Gaussian; done by hand so the result does
// not depend on any effect framework.
void boxBlurAlpha(QImage &image, int radius)
{
    // A radius of zero leaves the image untouched, colours included; any larger one turns every
    // pixel black and keeps only blurred alpha.
    if (radius <= 0)
        return;
    const int w = image.width();
    const int h = image.height();
    // Holds the old alpha of one row or column, because pixels are overwritten while later windows
    // still need their former values.
    std::vector<int> line(static_cast<size_t>(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            // Swaps the roles of row and column, so one loop serves both directions.
            auto at = [&](int i) -> QRgb & {
                return reinterpret_cast<QRgb *>(image.scanLine(horizontal ? o : i))[horizontal ? i : o];
            };
            for (int i = 0; i < inner; ++i)
                line[static_cast<size_t>(i)] = qAlpha(at(i));
            int sum = 0;
            // The window for the first pixel; positions outside the image count as zero, so alpha
            // fades towards the borders.
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < inner) ? line[static_cast<size_t>(i)] : 0;
            for (int i = 0; i < inner; ++i) {
                // With radius 2, a lone alpha of 255 becomes 51 on five pixels. Division rounds
                // down, and black with any alpha is valid premultiplied data.
                const int a = sum / (2 * radius + 1);
                at(i) = qRgba(0, 0, 0, a);
                // Slides the window without summing again: with radius 2 at i = 5 it covers 3 to
                // 7, so 3 leaves and 8 enters.
                const int leaving = i - radius;
                const int entering = i + radius + 1;
                if (leaving >= 0)
                    sum -= line[static_cast<size_t>(leaving)];
                if (entering < inner)
                    sum += line[static_cast<size_t>(entering)];
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

} // namespace

// The mean of the corners, not the centre of area, so a repeated closing point would count twice.
// An empty polygon gives (0, 0).
QPointF centroid(const QPolygonF &polygon)
{
    QPointF sum;
    for (const QPointF &p : polygon)
        sum += p;
    return sum / std::max<qsizetype>(polygon.size(), 1);
}

QImage newCanvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // QImage leaves new pixels undefined, so the canvas must be cleared before painting with
    // transparency.
    image.fill(Qt::transparent);
    return image;
}

void prepare(QPainter &painter)
{
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                           | QPainter::SmoothPixmapTransform);
}

QPolygonF insetPolygon(const QPolygonF &polygon, qreal distance)
{
    const qsizetype n = polygon.size();
    if (n < 3)
        return polygon;
    const QPointF middle = centroid(polygon);
    std::vector<QLineF> edges;
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF a = polygon[i];
        const QPointF b = polygon[(i + 1) % n];
        QPointF normal = unit(QPointF(-(b.y() - a.y()), b.x() - a.x()));
        const QPointF towardsMiddle = middle - (a + b) / 2;
        // The side on which the normal falls depends on the winding, so it is turned towards the
        // middle; both directions then shrink. For a square from 0 to 10 and a distance of 2, the
        // first corner moves to (2, 2).
        if (normal.x() * towardsMiddle.x() + normal.y() * towardsMiddle.y() < 0)
            normal = -normal;
        edges.emplace_back(a + normal * distance, b + normal * distance);
    }
    QPolygonF result;
    for (qsizetype i = 0; i < n; ++i) {
        // Edge i starts at corner i, so that corner is rebuilt where edges i - 1 and i meet, and
        // the order of corners is kept.
        const QLineF &before = edges[static_cast<size_t>((i + n - 1) % n)];
        const QLineF &after = edges[static_cast<size_t>(i)];
        QPointF corner;
        // Parallel neighbours, such as two halves of one straight side, have no crossing; the
        // moved start point serves instead.
        if (before.intersects(after, &corner) == QLineF::NoIntersection)
            corner = after.p1();
        result << corner;
    }
    return result;
}

QPainterPath roundedPolygon(const QPolygonF &polygon, qreal radius)
{
    QPainterPath path;
    const qsizetype n = polygon.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF vertex = polygon[i];
        const QPointF previous = polygon[(i + n - 1) % n];
        const QPointF next = polygon[(i + 1) % n];
        const qreal toPrevious = std::hypot(previous.x() - vertex.x(), previous.y() - vertex.y());
        const qreal toNext = std::hypot(next.x() - vertex.x(), next.y() - vertex.y());
        // Half a side at most, so curves at both its ends cannot overlap: a 10 px side with radius
        // 8 gets 5 at each end. This is the distance cut from the corner, not the radius of a true
        // arc.
        const qreal r = std::min({radius, toPrevious / 2, toNext / 2});
        const QPointF entry = vertex + unit(previous - vertex) * r;
        const QPointF exit = vertex + unit(next - vertex) * r;
        if (i == 0)
            path.moveTo(entry);
        else
            path.lineTo(entry);
        path.quadTo(vertex, exit);
    }
    path.closeSubpath();
    return path;
}

void paintShadow(QPainter &painter, const QPainterPath &shape, qreal offsetY, int blurRadius, int alpha)
{
    const QRect device = painter.viewport();
    QImage shadow = newCanvas(device.width(), device.height());
    {
        QPainter p(&shadow);
        prepare(p);
        // The offset follows the painter's scale, while the blur radius counts device pixels.
        p.setTransform(painter.worldTransform());
        p.translate(0, offsetY);
        p.fillPath(shape, QColor(0, 0, 0, alpha));
    }
    // The inner painter has ended by now, so the pixels can be changed directly.
    boxBlurAlpha(shadow, blurRadius);
    painter.save();
    // The shadow is already in device pixels; keeping the transform would apply it twice.
    painter.resetTransform();
    painter.drawImage(device.topLeft(), shadow);
    painter.restore();
}

void paintSurface(QPainter &painter, const QPainterPath &shape, const Surface &surface)
{
    const QRectF box = shape.boundingRect();
    painter.save();

    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, surface.top);
    fill.setColorAt(1, surface.bottom);
    painter.fillPath(shape, fill);

    // Bevel: a bright rim fading out towards the middle, a dark rim at the foot.
    painter.setClipPath(shape);
    QLinearGradient rim(box.topLeft(), box.bottomLeft());
    rim.setColorAt(0, QColor(255, 255, 255, 70));
    rim.setColorAt(0.45, QColor(255, 255, 255, 0));
    rim.setColorAt(0.7, QColor(0, 0, 0, 0));
    rim.setColorAt(1, QColor(0, 0, 0, 70));
    painter.setPen(QPen(QBrush(rim), 2.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    // The clip kept only the inner half of the 2.5 px rim. It is lifted so the border gets its
    // full width, centred on the outline.
    painter.setClipping(false);

    painter.setPen(QPen(surface.border, 1));
    painter.drawPath(shape);
    painter.restore();
}

void drawCentredText(QPainter &painter, QPointF centre, const QString &text, const QFont &font,
                     const QColor &colour)
{
    // Serves for measuring only. With the baseline at 0, ink from -20 to 0 has its centre at -10,
    // so the text is drawn 10 below the wanted centre.
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF ink = path.boundingRect();
    const QFontMetricsF metrics(font);
    // Centre the advance box horizontally and the ink box vertically: the
    // advance keeps letter spacing honest, the ink keeps capitals centred.
    const qreal x = centre.x() - metrics.horizontalAdvance(text) / 2;
    const qreal y = centre.y() - ink.center().y();
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QPointF(x, y), text);
    painter.restore();
}

} // namespace keystrel::art
