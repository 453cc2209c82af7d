// Paints the Slate skin and the light status images. Sizes and shapes follow
// the panel's default layout: the navigation images, exit image and music
// keys take their picture's natural size, and the light buttons are clipped
// to the skin's default on/off polygons, so each face is drawn inside them.
#include "artwork.h"

#include "covers.h"
#include "glyphs.h"
#include "painting.h"
#include "palette.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <functional>

namespace keystrel::art {

namespace {

using GlyphPainter = std::function<void(QPainter &, const QRectF &, const QColor &)>;

// The navigation images sit from y 679 down; the band and its accent line
// frame them.
constexpr int bandTop = 678;

// Both folders are relative to the programDir given to writePictures. File names are appended
// directly, so the closing slash has to stay.
const QString skinDir = QStringLiteral("skin/Slate/");
const QString imagesDir = QStringLiteral("images/");

// Default light button polygons, relative to the 80 x 60 button box.
const QPolygonF onPolygon({{5, 5}, {75, 5}, {64, 55}, {5, 55}});
// onPolygon turned by half a circle about the box centre (40, 30): its corner (64, 55) becomes
// (16, 5). The slanted sides of the two are therefore parallel, each running 11 pixels left over
// 50 rows.
const QPolygonF offPolygon({{16, 5}, {75, 5}, {75, 55}, {5, 55}});

// Accent is the face of the ON button and of the Primary music key, tile that of the navigation,
// exit and Plain keys, neutral that of the OFF button.
const Surface accentSurface{palette::accentLight, palette::accentDeep, QColor(3, 105, 161)};
const Surface tileSurface{palette::tileTop, palette::tileBottom, palette::tileBorder};
const Surface neutralSurface{palette::neutralTop, palette::neutralBottom, QColor(51, 65, 85)};

// In pixels of the background picture. The centre may lie outside it, and the glow has faded to
// nothing at the radius.
struct Glow
{
    QPointF centre;
    qreal radius;
};

// Gives a at t = 0 and b at t = 1. t is not clamped, so callers keep it within that range.
qreal mix(qreal a, qreal b, qreal t)
{
    return a + (b - a) * t;
}

// Each view gets the same slate base with its faint accent glow in another
// corner, away from the title, date and information lines.
QImage background(const Glow &glow)
{
    // Computed per pixel in floating point and ordered-dithered, because an
    // 8-bit gradient this dark shows visible steps across 678 rows.
    static constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // RGB32 stores one 32-bit QRgb per pixel, which the cast of scanLine below relies on; another
    // format would need other pixel writes.
    QImage image(viewWidth, viewHeight, QImage::Format_RGB32);
    const QColor &accent = palette::accent;
    for (int y = 0; y < viewHeight; ++y) {
        const bool inBand = y >= bandTop;
        const QColor &from = inBand ? palette::bandTop : palette::backgroundTop;
        const QColor &to = inBand ? palette::bandBottom : palette::backgroundBottom;
        // The gradient starts again at 0 on the band's first row, so the area above and the band
        // each run through their own pair of colours.
        const qreal t = inBand ? qreal(y - bandTop) / (viewHeight - bandTop) : qreal(y) / bandTop;
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < viewWidth; ++x) {
            qreal r = mix(from.red(), to.red(), t);
            qreal g = mix(from.green(), to.green(), t);
            qreal b = mix(from.blue(), to.blue(), t);
            if (!inBand) {
                const qreal d = std::hypot(x - glow.centre.x(), y - glow.centre.y()) / glow.radius;
                // The accent's share is 7.5 % at the centre and about 1.6 % at half the radius.
                // The test for d < 1 also keeps pow from a negative base, which with a fractional
                // exponent would give NaN.
                const qreal k = d < 1 ? 0.075 * std::pow(1 - d, 2.2) : 0;
                r += (accent.red() - r) * k;
                g += (accent.green() - g) * k;
                b += (accent.blue() - b) * k;
            }
            // Soft vignette keeps the eye on the middle of the panel.
            const qreal vx = (x - viewWidth / 2.0) / (viewWidth / 2.0);
            const qreal vy = (y - viewHeight / 2.0) / (viewHeight / 2.0);
            // vx and vy run from -1 to 1, so a corner gives 0.5 * 2 = 1 and a shade of 0.84, the
            // middle of an edge about 0.92, and the centre stays at 1.
            const qreal shade = 1 - 0.16 * std::min<qreal>(1, 0.5 * (vx * vx + vy * vy));
            // Runs from -0.47 to +0.47 in sixteen even steps that average zero, so dithering
            // leaves the mean brightness of an area as it was.
            const qreal dither = (bayer[y % 4][x % 4] + 0.5) / 16 - 0.5;
            // A value of 20.3 becomes 21 in the five of sixteen cells where the dither reaches
            // 0.2, and 20 in the others, so the eye sees a level in between.
            auto channel = [&](qreal v) { return std::clamp(int(std::floor(v * shade + 0.5 + dither)), 0, 255); };
            line[x] = qRgb(channel(r), channel(g), channel(b));
        }
    }

    QPainter painter(&image);
    prepare(painter);
    // Accent line above the band, fading out towards both edges.
    QLinearGradient line(0, 0, viewWidth, 0);
    // The same accent as the strong stops with alpha 0, so only the opacity changes along the
    // line, not the hue.
    QColor clear = palette::accent;
    clear.setAlpha(0);
    QColor strong = palette::accent;
    strong.setAlpha(190);
    line.setColorAt(0, clear);
    line.setColorAt(0.22, strong);
    line.setColorAt(0.78, strong);
    line.setColorAt(1, clear);
    // The accent takes rows 676 and 677, just above the band; the faint white highlight below
    // takes the band's first row, 678.
    painter.fillRect(QRectF(0, bandTop - 2, viewWidth, 2), line);
    painter.fillRect(QRectF(0, bandTop, viewWidth, 1), QColor(255, 255, 255, 14));
    return image;
}

// The square that glyph painters draw in, given by its centre rather than its corner.
QRectF glyphBox(QPointF centre, qreal size)
{
    return {centre.x() - size / 2, centre.y() - size / 2, size, size};
}

// A rounded tile lifted off the background by a soft shadow.
void raisedTile(QPainter &painter, const QRectF &tile, qreal radius, qreal lift, const Surface &surface)
{
    QPainterPath shape;
    shape.addRoundedRect(tile, radius, radius);
    // The shadow goes first so that the surface covers the part of it under the tile.
    paintShadow(painter, shape, lift, int(lift), 145);
    paintSurface(painter, shape, surface);
}

// Lays out [mark][gap][caption] centred in the tile, draws the caption and
// returns the centre of the mark for the caller to fill.
QPointF captionBeside(QPainter &painter, const QRectF &tile, qreal markWidth, qreal gap, const QString &caption,
                      const QFont &font)
{
    const qreal captionWidth = QFontMetricsF(font).horizontalAdvance(caption);
    // For the exit tile, centre x 38.5, mark 13 and gap 6, a caption 30 wide makes 49 in all: left
    // is 14, the caption's centre 48 and the mark's centre 20.5.
    const qreal left = tile.center().x() - (markWidth + gap + captionWidth) / 2;
    drawCentredText(painter, QPointF(left + markWidth + gap + captionWidth / 2, tile.center().y()), caption, font,
                    palette::textPrimary);
    return {left + markWidth / 2, tile.center().y()};
}

QImage navigationTile(int width, int height, const GlyphPainter &glyph, const QString &caption)
{
    QImage image = newCanvas(width, height);
    QPainter painter(&image);
    prepare(painter);
    // Leaves 3 pixels at the sides, 2 above and 5 below, where the shadow needs more room.
    const QRectF tile(3, 2, width - 6, height - 7);
    raisedTile(painter, tile, 14, 2, tileSurface);

    // 11 pixels stay free above and below the disc. A picture 79 high has a tile of 72, a disc of
    // 50 and a glyph box of 33.
    const qreal disc = tile.height() - 22;
    const QPointF discCentre = captionBeside(painter, tile, disc, 12, caption, captionFont(23));
    QColor halo = palette::accent;
    halo.setAlpha(38);
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(discCentre, disc / 2, disc / 2);
    glyph(painter, glyphBox(discCentre, disc * 0.66), palette::accent);
    return image;
}

QImage exitTile()
{
    QImage image = newCanvas(77, 27);
    QPainter painter(&image);
    prepare(painter);
    // The picture is only 27 high, so the margins are tighter than on a navigation tile: 1.5 at
    // the top and sides, 2.5 below.
    const QRectF tile(1.5, 1.5, 74, 23);
    raisedTile(painter, tile, 8, 1, tileSurface);
    const qreal icon = 13;
    const QPointF iconCentre = captionBeside(painter, tile, icon, 6, QStringLiteral("Exit"), captionFont(14));
    glyph::power(painter, glyphBox(iconCentre, icon), palette::textSecondary);
    return image;
}

// Polygon and picture share the 80 x 60 button box, so the polygon's coordinates are used without
// any offset.
QImage lightButton(const QPolygonF &polygon, const Surface &surface, const QString &caption,
                   const QColor &captionColour)
{
    QImage image = newCanvas(80, 60);
    QPainter painter(&image);
    prepare(painter);
    // Kept a pixel inside the clip polygon so the mask never cuts the
    // antialiased rim.
    const QPolygonF face = insetPolygon(polygon, 1);
    paintSurface(painter, roundedPolygon(face, 6), surface);
    // The slanted side shifts the middle of the face away from the box centre, to the left for ON
    // and to the right for OFF, so the caption is centred on the face itself.
    drawCentredText(painter, centroid(face), caption, captionFont(19, QFont::Bold), captionColour);
    return image;
}

enum class KeyStyle { Plain, Primary };

QImage musicKey(KeyStyle style, const GlyphPainter &glyph)
{
    QImage image = newCanvas(60, 66);
    QPainter painter(&image);
    prepare(painter);
    // The key's centre is (30, 31.5), above the picture's middle at 33, because 6 pixels are left
    // below for the shadow and 3 on the other sides.
    const QRectF key(3, 3, 54, 57);
    const bool primary = style == KeyStyle::Primary;
    raisedTile(painter, key, 16, 2, primary ? accentSurface : tileSurface);
    glyph(painter, glyphBox(key.center(), 26), primary ? palette::textOnAccent : palette::textPrimary);
    return image;
}

// Binds the mark so that the speaker glyph fits GlyphPainter. The mark is captured by value
// because the returned function outlives this call.
GlyphPainter speakerWith(glyph::SpeakerMark mark)
{
    return [mark](QPainter &p, const QRectF &box, const QColor &colour) { glyph::speaker(p, box, colour, mark); };
}

// Status images sit on a dark disc of their own, so they read both on the
// slate background and on the light grey of the status view.
QImage statusImage(const std::function<void(QPainter &, QPointF)> &core)
{
    QImage image = newCanvas(25, 25);
    QPainter painter(&image);
    prepare(painter);
    // The middle of a 25 pixel picture. Radius 11.5 plus half the pen's width reaches 12, which
    // keeps the rim half a pixel inside the edge.
    const QPointF centre(12.5, 12.5);
    painter.setPen(QPen(palette::tileBorder, 1));
    painter.setBrush(QColor(15, 23, 42));
    painter.drawEllipse(centre, 11.5, 11.5);
    // The painter still has the disc's pen and brush here, so each core sets its own before
    // drawing.
    core(painter, centre);
    return image;
}

QImage lightOn()
{
    return statusImage([](QPainter &painter, QPointF centre) {
        // The last stop is fully transparent at radius 10, the same radius as the ellipse, so the
        // lamp melts into the dark disc without a visible edge.
        QRadialGradient lamp(centre, 10);
        QColor fade = palette::accent;
        fade.setAlpha(0);
        lamp.setColorAt(0, Qt::white);
        lamp.setColorAt(0.3, palette::accentLight);
        lamp.setColorAt(0.65, palette::accent);
        lamp.setColorAt(1, fade);
        painter.setPen(Qt::NoPen);
        painter.setBrush(lamp);
        painter.drawEllipse(centre, 10, 10);
    });
}

QImage lightOff()
{
    return statusImage([](QPainter &painter, QPointF centre) {
        painter.setPen(QPen(palette::neutralBottom, 1.2));
        painter.setBrush(QColor(45, 56, 74));
        painter.drawEllipse(centre, 6, 6);
    });
}

// Fills the whole disc with the neutral gradient instead of using statusImage, but keeps its size
// and radius, so the three status images are interchangeable in place.
QImage lightUnknown()
{
    QImage image = newCanvas(25, 25);
    QPainter painter(&image);
    prepare(painter);
    const QPointF centre(12.5, 12.5);
    // Spans the disc from top to bottom: 12.5 less and plus the radius of 11.5.
    QLinearGradient fill(0, 1, 0, 24);
    fill.setColorAt(0, palette::neutralTop);
    fill.setColorAt(1, palette::neutralBottom);
    painter.setPen(QPen(QColor(51, 65, 85), 1));
    painter.setBrush(fill);
    painter.drawEllipse(centre, 11.5, 11.5);
    drawCentredText(painter, centre, QStringLiteral("?"), plainFont(16), palette::textPrimary);
    return image;
}

} // namespace

// Paints everything in memory and touches no file; writePictures stores the result. Each path is
// relative to the program folder.
std::vector<Picture> paintPictures()
{
    using namespace glyph;

    std::vector<Picture> pictures;
    auto add = [&](const QString &path, QImage image) { pictures.push_back({path, std::move(image)}); };
    add(skinDir + QLatin1String("background.png"), background({{900, 170}, 560}));
    add(skinDir + QLatin1String("background_music.png"), background({{110, 200}, 560}));
    // This centre lies 120 pixels above the picture, so only the lower part of the glow shows,
    // fading out by y 500.
    add(skinDir + QLatin1String("background_web.png"), background({{512, -120}, 620}));
    // The radius would carry this glow into the band, but background() adds it only above bandTop.
    add(skinDir + QLatin1String("background_media.png"), background({{930, 560}, 560}));
    add(skinDir + QLatin1String("nav_light.png"), navigationTile(179, 79, bulb, QStringLiteral("Lights")));
    add(skinDir + QLatin1String("nav_music.png"), navigationTile(173, 76, note, QStringLiteral("Music")));
    add(skinDir + QLatin1String("nav_web.png"), navigationTile(159, 78, globe, QStringLiteral("Web")));
    add(skinDir + QLatin1String("nav_media.png"), navigationTile(170, 77, screenPlay, QStringLiteral("Media")));
    add(skinDir + QLatin1String("exit.png"), exitTile());
    add(skinDir + QLatin1String("button_on.png"), lightButton(onPolygon, accentSurface, QStringLiteral("ON"), palette::textOnAccent));
    add(skinDir + QLatin1String("button_off.png"),
        lightButton(offPolygon, neutralSurface, QStringLiteral("OFF"), palette::textPrimary));
    add(skinDir + QLatin1String("play.png"), musicKey(KeyStyle::Primary, play));
    // Qualified because POSIX has a global pause() too, which would make the bare name ambiguous
    // wherever its header is included.
    add(skinDir + QLatin1String("pause.png"), musicKey(KeyStyle::Plain, glyph::pause));
    add(skinDir + QLatin1String("next.png"), musicKey(KeyStyle::Plain, next));
    add(skinDir + QLatin1String("previous.png"), musicKey(KeyStyle::Plain, previous));
    add(skinDir + QLatin1String("visualization.png"), musicKey(KeyStyle::Plain, spectrum));
    add(skinDir + QLatin1String("mute.png"), musicKey(KeyStyle::Plain, speakerWith(SpeakerMark::Cross)));
    add(skinDir + QLatin1String("vol_down.png"), musicKey(KeyStyle::Plain, speakerWith(SpeakerMark::Minus)));
    add(skinDir + QLatin1String("vol_up.png"), musicKey(KeyStyle::Plain, speakerWith(SpeakerMark::Plus)));
    add(skinDir + QLatin1String("all_songs.png"), musicKey(KeyStyle::Plain, songList));
    add(imagesDir + QLatin1String("light_on.png"), lightOn());
    add(imagesDir + QLatin1String("light_off.png"), lightOff());
    add(imagesDir + QLatin1String("light_unknown.png"), lightUnknown());
    // Taken by non-const reference so that each cover can be moved into the list.
    for (Picture &cover : paintCovers())
        pictures.push_back(std::move(cover));
    return pictures;
}

QString skinReadme()
{
    return QStringLiteral(
        "Slate skin of the Keystrel demo\n"
        "\n"
        "The pictures in this folder and the light status images in ../../images\n"
        "were generated by keystrel-demo-art (tools/demo-art in the Keystrel\n"
        "sources). They are drawn by the project itself; to change them, edit the\n"
        "generator and run it again:\n"
        "\n"
        "    keystrel-demo-art PROGRAM_FOLDER\n");
}

// Stops at the first failure and leaves the files written so far in place. error may be null and
// is set only on failure; existing files of the same name are replaced.
bool writePictures(const QString &programDir, const std::vector<Picture> &pictures, QString *error)
{
    const QDir root(programDir);
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    for (const Picture &picture : pictures) {
        const QString path = root.filePath(picture.path);
        const QString folder = QFileInfo(path).absolutePath();
        // mkpath also succeeds for a folder that already exists, so it can be called for each
        // picture.
        if (!QDir().mkpath(folder))
            return fail(QStringLiteral("cannot create folder %1").arg(folder));
        // The format is given outright, so it does not depend on the file name's ending.
        if (!picture.image.save(path, "PNG"))
            return fail(QStringLiteral("cannot write %1").arg(path));
    }
    const QString readmePath = root.filePath(skinDir + QLatin1String("README.txt"));
    // Created here as well, since the list passed in may be empty or hold nothing for the skin
    // folder.
    if (!QDir().mkpath(QFileInfo(readmePath).absolutePath()))
        return fail(QStringLiteral("cannot create folder %1").arg(QFileInfo(readmePath).absolutePath()));
    QFile readme(readmePath);
    const QByteArray text = skinReadme().toUtf8();
    // Compares bytes, hence the UTF-8 array and not the string's length. The flush brings out
    // errors such as a full disk while they can still be reported; on closing they would go
    // unnoticed.
    if (!readme.open(QIODevice::WriteOnly | QIODevice::Truncate) || readme.write(text) != text.size()
        || !readme.flush())
        return fail(QStringLiteral("cannot write %1").arg(readmePath));
    return true;
}

} // namespace keystrel::art
