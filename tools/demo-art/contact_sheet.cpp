// A review sheet of the demo artwork. The upper part mimics the light view
// at design size (navigation images, exit image, light buttons clipped to
// their polygons as the panel clips them); the lower part shows the small
// pictures enlarged, on a checkerboard that reveals their transparency, and
// thumbnails of the per-view backgrounds.
#include "contact_sheet.h"

#include "painting.h"
#include "palette.h"

#include <QFileInfo>
#include <QPainter>

namespace keystrel::art {

namespace {

// Composes one tall opaque image from the painted pictures. contactSheet makes the canvas and a
// Sheet lookup, then hands one painter through mockView, enlarged and backgrounds, which fill
// bands stacked from top to bottom. Pictures are found by bare file name, and a name that is not
// in the list leaves a gap instead of stopping the run. Positions are fixed pixel numbers, so a
// change to a band's height must be carried into the sums in contactSheet.
constexpr int sheetWidth = 1024;
constexpr int lightButtonWidth = 72;
// Has to hold the rows that enlarged places by hand: the last checkerboard ends at 330 + 180 =
// 510, which leaves 10 px below it.
constexpr int enlargedHeight = 520;

// Borrows the list by reference and copies no vector, so the list must outlive the Sheet;
// contactSheet keeps both within one call.
class Sheet
{
public:
    explicit Sheet(const std::vector<Picture> &pictures) : m_pictures(pictures) { }

    QImage picture(const char *fileName) const { return picture(QString::fromLatin1(fileName)); }
    // Searches linearly and compares with case. The folder is ignored, so if two folders held the
    // same file name, the earlier entry would win.
    QImage picture(const QString &fileName) const
    {
        for (const Picture &p : m_pictures) {
            if (QFileInfo(p.path).fileName() == fileName)
                return p.image;
        }
        // QPainter draws nothing for a null image, so callers need no check of their own.
        return {};
    }

    // Draws the picture twice its size with its top-left corner at the point.
    void drawDouble(QPainter &painter, QPointF at, const QString &fileName) const
    {
        painter.save();
        // Translating before scaling keeps the point in sheet pixels; in the opposite order x = 20
        // would land at 40.
        painter.translate(at);
        painter.scale(2, 2);
        painter.drawImage(0, 0, picture(fileName));
        painter.restore();
    }

private:
    const std::vector<Picture> &m_pictures;
};

// Tiles of 8 px start at the area's own corner, and the last ones are trimmed to it: a height of
// 132 gives 16 full rows and one of 4 px.
void checkerboard(QPainter &painter, const QRect &area)
{
    for (int y = area.top(); y < area.bottom(); y += 8) {
        for (int x = area.left(); x < area.right(); x += 8) {
            const bool dark = ((x - area.left()) / 8 + (y - area.top()) / 8) % 2;
            painter.fillRect(QRect(x, y, 8, 8).intersected(area), dark ? QColor(90, 90, 90) : QColor(120, 120, 120));
        }
    }
}

// The point is the left end of the baseline, not a top corner. Font and pen stay changed
// afterwards, so text drawn later must set its own.
void label(QPainter &painter, QPointF at, const QString &text)
{
    painter.setFont(plainFont(12, QFont::Normal));
    painter.setPen(palette::textSecondary);
    painter.drawText(at, text);
}

// Upward-reading label lines as the light grid draws them into its label box.
void rotatedLines(QPainter &painter, const QRect &box, const QString &first, const QString &second)
{
    painter.save();
    painter.setFont(plainFont(14));
    painter.setPen(palette::textPrimary);
    for (const auto &[text, x] : {std::pair{first, box.left() + 1}, std::pair{second, box.left() + 20}}) {
        const qreal width = painter.fontMetrics().horizontalAdvance(text);
        painter.save();
        // After the turn by -90 degrees the letters' tops face left, so the baseline sits one
        // ascent right of x. Text runs upward from its start, hence the sum: with a box 61 high
        // and text 41 wide it starts at top + 51 and ends at top + 10, leaving 10 px at both ends.
        painter.translate(x + painter.fontMetrics().ascent(), box.top() + (box.height() + width) / 2);
        painter.rotate(-90);
        painter.drawText(QPointF(0, 0), text);
        painter.restore();
    }
    painter.restore();
}

void lightPair(QPainter &painter, const Sheet &sheet, QPoint on, int scale)
{
    // The slanted edges run parallel once the off half is moved by 72: at the top the gap is 72 +
    // 16 - 75 = 13, at the bottom 72 + 5 - 64 = 13.
    const QPolygon onShape({{5, 5}, {75, 5}, {64, 55}, {5, 55}});
    const QPolygon offShape({{16, 5}, {75, 5}, {75, 55}, {5, 55}});
    painter.save();
    painter.translate(on);
    painter.scale(scale, scale);
    painter.setClipRegion(QRegion(onShape, Qt::OddEvenFill));
    painter.drawImage(0, 0, sheet.picture("button_on.png"));
    painter.translate(lightButtonWidth, 0);
    // Replaces the first clip instead of narrowing it. The region is read in the moved and scaled
    // coordinates, so the same polygon serves both scales.
    painter.setClipRegion(QRegion(offShape, Qt::OddEvenFill));
    painter.drawImage(0, 0, sheet.picture("button_off.png"));
    painter.restore();
}

void mockView(QPainter &painter, const Sheet &sheet)
{
    // Must come first, as the rest of the view is painted over it.
    painter.drawImage(0, 0, sheet.picture("background.png"));

    painter.setFont(captionFont(27, QFont::Bold));
    painter.setPen(palette::textPrimary);
    painter.drawText(QRect(4, 4, 190, 40), Qt::AlignCenter, QStringLiteral("Lights"));
    painter.setFont(captionFont(21, QFont::DemiBold));
    painter.setPen(palette::textSecondary);
    painter.drawText(QRect(250, 16, 640, 25), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Outside 14 °C"));
    painter.drawText(QRect(250, 16, 768, 25), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Alarm off"));
    painter.drawText(QRect(5, 640, 514, 25), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Jan-05-2024"));
    painter.drawText(QRect(540, 640, 482, 25), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("09:07:30 PM"));

    painter.save();
    QColor frame = palette::tileBorder;
    frame.setAlpha(120);
    painter.setPen(QPen(frame, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRect(36, 102, 976, 524), 16, 16);
    painter.restore();

    // Runs parallel to names, five entries each, both indexed by the row number below.
    const char *const states[] = {"light_on.png", "light_off.png", "light_unknown.png", "light_on.png",
                                  "light_off.png"};
    const QString names[][2] = {{QStringLiteral("Hall"), QStringLiteral("Lamp")}, {QStringLiteral("Porch"), QStringLiteral("Light")}, {QStringLiteral("Garage"), QStringLiteral("Door")}, {QStringLiteral("Desk"), QStringLiteral("Lamp")},
                                {QStringLiteral("Garden"), QStringLiteral("Path")}};
    for (int i = 0; i < 5; ++i) {
        // Rows step by 64 with boxes 61 high, so 3 px stay free between labels.
        const QRect box(58, 128 + i * 64, 39, 61);
        rotatedLines(painter, box, names[i][0], names[i][1]);
        // QRect::right() is left + width - 1, so the 1 leads to the first column past the box: 58
        // + 39 = 97.
        const QPoint on(box.right() + 1, box.top());
        lightPair(painter, sheet, on, 1);
        // The off polygon ends 75 px into its half, so 80 leaves 5 px before the status image.
        painter.drawImage(on.x() + lightButtonWidth + 80, box.top() + 18, sheet.picture(states[i]));
    }

    const char *const keys[] = {"previous.png", "play.png", "pause.png", "next.png", "visualization.png"};
    for (int i = 0; i < 5; ++i)
        painter.drawImage(560 + i * 66, 330, sheet.picture(keys[i]));
    // Starting at 626 = 560 + 66 puts the three volume keys under the second to fourth transport
    // keys.
    const char *const volume[] = {"mute.png", "vol_down.png", "vol_up.png"};
    for (int i = 0; i < 3; ++i)
        painter.drawImage(626 + i * 66, 420, sheet.picture(volume[i]));

    painter.drawImage(113, 679, sheet.picture("nav_light.png"));
    painter.drawImage(345, 680, sheet.picture("nav_music.png"));
    painter.drawImage(577, 679, sheet.picture("nav_web.png"));
    painter.drawImage(796, 679, sheet.picture("nav_media.png"));
    painter.drawImage(2, 738, sheet.picture("exit.png"));
}

void enlarged(QPainter &painter, const Sheet &sheet, int top)
{
    painter.fillRect(QRect(0, top, sheetWidth, enlargedHeight), QColor(40, 40, 40));
    checkerboard(painter, QRect(10, top + 10, 390, 132));
    sheet.drawDouble(painter, QPointF(20, top + 20), QStringLiteral("button_on.png"));
    sheet.drawDouble(painter, QPointF(200, top + 20), QStringLiteral("button_off.png"));
    label(painter, QPointF(20, top + 155), QStringLiteral("button_on / button_off, 2x"));

    painter.fillRect(QRect(410, top + 10, 330, 150), QColor(20, 26, 36));
    // At double size the pair reaches 420 + 2 * (72 + 75) = 714, inside the dark panel that ends
    // at 740.
    lightPair(painter, sheet, QPoint(420, top + 20), 2);
    label(painter, QPointF(420, top + 155), QStringLiteral("pair at LightButtonWidth 72, 2x"));

    const char *const states[] = {"light_on.png", "light_off.png", "light_unknown.png"};
    // Each status image appears on plain light grey and again on a checkerboard. Panels 84 wide at
    // a step of 88 leave 4 px between them.
    for (int i = 0; i < 3; ++i) {
        painter.fillRect(QRect(750 + i * 88, top + 10, 84, 70), QColor(0xDA, 0xDA, 0xDA));
        checkerboard(painter, QRect(750 + i * 88, top + 84, 84, 70));
        sheet.drawDouble(painter, QPointF(767 + i * 88, top + 20), QString::fromLatin1(states[i]));
        sheet.drawDouble(painter, QPointF(767 + i * 88, top + 94), QString::fromLatin1(states[i]));
    }

    const char *const keys[] = {"previous.png", "play.png", "pause.png", "next.png",
                                "visualization.png", "mute.png", "vol_down.png", "vol_up.png"};
    checkerboard(painter, QRect(10, top + 170, 1004, 150));
    for (int i = 0; i < 8; ++i)
        sheet.drawDouble(painter, QPointF(20 + i * 124, top + 178), QString::fromLatin1(keys[i]));

    checkerboard(painter, QRect(10, top + 330, 1004, 180));
    const char *const tiles[] = {"nav_light.png", "nav_media.png"};
    for (int i = 0; i < 2; ++i)
        sheet.drawDouble(painter, QPointF(20 + i * 370, top + 338), QString::fromLatin1(tiles[i]));
    sheet.drawDouble(painter, QPointF(800, top + 338), QStringLiteral("exit.png"));
}

void backgrounds(QPainter &painter, const Sheet &sheet, int top)
{
    const char *const names[] = {"background.png", "background_music.png", "background_web.png",
                                 "background_media.png"};
    // Four thumbnails of 256 px fill the 1024 px sheet exactly. The whole picture is scaled into
    // its rectangle, and the label goes on afterwards so it stays visible.
    for (int i = 0; i < 4; ++i) {
        painter.drawImage(QRect(i * 256, top, 256, 192), sheet.picture(names[i]));
        label(painter, QPointF(i * 256 + 6, top + 16), QString::fromLatin1(names[i]));
    }
}

} // namespace

QImage contactSheet(const std::vector<Picture> &pictures)
{
    const Sheet sheet(pictures);
    // The final 192 is the thumbnail height used in backgrounds; the two must change together.
    QImage image(sheetWidth, viewHeight + enlargedHeight + 192, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it is filled before anything is drawn.
    image.fill(Qt::black);
    QPainter painter(&image);
    // Smooth scaling matters here, since pictures are both doubled and shrunk; the save and
    // restore pairs in the helpers leave these hints in force.
    prepare(painter);
    mockView(painter, sheet);
    enlarged(painter, sheet, viewHeight);
    backgrounds(painter, sheet, viewHeight + enlargedHeight);
    return image;
}

} // namespace keystrel::art
