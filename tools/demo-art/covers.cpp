// Album covers of the demo: a diagonal wash in the album's two colours, soft
// rings around a bright centre, and the title across the lower third.
#include "covers.h"

#include "painting.h"
#include "palette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace keystrel::art {

namespace {

struct Album
{
    const char *name;
    const char *title;
    QColor from;
    QColor to;
    QPointF centre; // of the rings, as a fraction of the edge
};

const Album albums[] = {
    { "harbour", "Harbour Lights", QColor(14, 116, 144), QColor(8, 30, 66), { 0.70, 0.32 } },
    { "meadow", "Meadow Songs", QColor(101, 163, 13), QColor(20, 83, 45), { 0.30, 0.30 } },
    { "ember", "Ember", QColor(234, 88, 12), QColor(127, 29, 29), { 0.50, 0.36 } },
    { "night", "Night Drive", QColor(109, 40, 217), QColor(15, 23, 42), { 0.26, 0.40 } },
};

QImage cover(const Album &album)
{
    QImage image(coverSize, coverSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(album.to);
    QPainter painter(&image);
    prepare(painter);
    const qreal edge = coverSize;

    QLinearGradient wash(0, 0, edge, edge);
    wash.setColorAt(0, album.from);
    wash.setColorAt(1, album.to);
    painter.fillRect(image.rect(), wash);

    const QPointF centre(album.centre.x() * edge, album.centre.y() * edge);
    QRadialGradient glow(centre, edge * 0.45);
    glow.setColorAt(0, QColor(255, 255, 255, 150));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(centre, edge * 0.45, edge * 0.45);

    painter.setBrush(Qt::NoBrush);
    for (int ring = 1; ring <= 5; ++ring) {
        painter.setPen(QPen(QColor(255, 255, 255, 90 - ring * 14), 3));
        const qreal r = edge * 0.08 * ring;
        painter.drawEllipse(centre, r, r);
    }

    // A dark band keeps the title readable over any colouring.
    const QRectF band(0, edge * 0.70, edge, edge * 0.20);
    painter.fillRect(band, QColor(0, 0, 0, 110));
    drawCentredText(
        painter, band.center(), QString::fromLatin1(album.title), captionFont(44), palette::textPrimary);
    drawCentredText(painter, QPointF(edge / 2, edge * 0.95), QStringLiteral("KEYSTREL DEMO"), captionFont(16),
        palette::textSecondary);
    return image;
}

} // namespace

std::vector<Picture> paintCovers()
{
    std::vector<Picture> pictures;
    for (const Album &album : albums)
        pictures.push_back({ QStringLiteral("covers/%1.png").arg(QLatin1String(album.name)), cover(album) });
    return pictures;
}

} // namespace keystrel::art
