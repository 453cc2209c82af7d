// Drawing helpers of the demo artwork: canvases, rounded polygons, soft
// shadows, bevelled surfaces and centred text.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QString>

class QPainter;

namespace keystrel::art {

// A fully transparent canvas of the given size.
QImage newCanvas(int width, int height);

// Turns on every smoothing the pictures rely on.
void prepare(QPainter &painter);

// The mean of the polygon's corners.
QPointF centroid(const QPolygonF &polygon);

// The convex polygon moved inwards by distance on every edge.
QPolygonF insetPolygon(const QPolygonF &polygon, qreal distance);

// A closed path along the polygon with each corner rounded off.
QPainterPath roundedPolygon(const QPolygonF &polygon, qreal radius);

// Paints a blurred shadow of shape, shifted down by offsetY.
void paintShadow(QPainter &painter, const QPainterPath &shape, qreal offsetY, int blurRadius, int alpha);

struct Surface
{
    QColor top;
    QColor bottom;
    QColor border;
};

// Fills shape with a vertical gradient, then adds a light upper bevel, a
// darker lower edge and a thin border, so flat fills still read as buttons.
void paintSurface(QPainter &painter, const QPainterPath &shape, const Surface &surface);

// Draws text centred on the point, using the font's real ink box so that
// capitals sit visually in the middle.
void drawCentredText(QPainter &painter, QPointF centre, const QString &text, const QFont &font,
                     const QColor &colour);

} // namespace keystrel::art
