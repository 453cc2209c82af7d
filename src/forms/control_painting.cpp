// Painting of the drawn control kinds: everything they show comes from the
// control's properties at the form's current factor, so a skin change or a
// new screen size only needs a repaint.
#include "forms/control.h"
#include "forms/control_widget.h"
#include "forms/form.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace keystrel::forms {

ControlWidget::ControlWidget(Control *control, QWidget *parent) : QWidget(parent), m_control(control)
{
    // Qt does not clear the background before a paint, so whatever paintFace leaves uncovered
    // shows what lies beneath the control.
    setAttribute(Qt::WA_NoSystemBackground);
    // Lines and rounded rectangles let presses through to the widget below them, so one laid over
    // a button does not block it.
    if (control->kind() == ControlKind::Line || control->kind() == ControlKind::RoundedRect)
        setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ControlWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The ring goes on last, so it lies over the face.
    paintFace(painter);
    paintFocusRing(painter);
}

// Paints from the bottom up: back, level fill, picture, pressed shade, surface, then caption and
// border. Later steps cover earlier ones, so their order matters. Lines, rounded rectangles and
// the two faces drawn without a picture return early and never reach the common caption and border
// code.
void ControlWidget::paintFace(QPainter &painter)
{
    const ControlProps &p = m_control->props();
    // Sizes in the properties are design pixels; times f they become widget pixels.
    const double f = m_control->form()->mapping().factor;
    const QRectF r(0, 0, width(), height());

    switch (m_control->kind()) {
    case ControlKind::Line: {
        // A thin line never fades out on a small screen: width 1 at factor 0.5 would be 0.5 and is
        // raised to 1.
        QPen pen(p.borderColor, std::max(1.0, p.borderWidth * f));
        painter.setPen(pen);
        painter.drawLine(m_lineFrom, m_lineTo);
        return;
    }
    case ControlKind::RoundedRect: {
        // A pen straddles its path, so the shape moves in by half the pen width to keep the
        // outline inside the widget. Width 4 at factor 1 gives an inset of 2.
        const double inset = std::max(1.0, p.borderWidth * f) / 2;
        QRectF shape = r.adjusted(inset, inset, -inset, -inset);
        painter.setBrush(p.backOpaque ? QBrush(p.back) : Qt::NoBrush);
        painter.setPen(p.border == BorderStyle::None ? QPen(Qt::NoPen)
                                                     : QPen(p.borderColor, std::max(1.0, p.borderWidth * f)));
        painter.drawRoundedRect(shape, p.cornerRadius * f, p.cornerRadius * f);
        return;
    }
    default:
        break;
    }

    if (p.backOpaque)
        painter.fillRect(r, p.back);
    if (p.level) {
        // Over a transparent control the fill lets what lies beneath show.
        painter.save();
        if (!p.backOpaque)
            painter.setOpacity(0.45);
        // The level is a share of the width, filled from the left: 0.25 on a control 200 wide
        // fills 50.
        painter.fillRect(QRectF(0, 0, r.width() * *p.level, r.height()), p.borderColor);
        painter.restore();
    }
    if (!p.picture.isNull() && p.pictureFit) {
        const QPixmap &fitted = fittedPicture(size());
        // The fitted picture is counted in device pixels, while the painter works in widget
        // pixels. At a ratio of 2, a picture 300 pixels wide takes up 150 here, and the centring
        // needs that figure.
        const QSizeF shown = QSizeF(fitted.size()) / fitted.devicePixelRatio();
        painter.drawPixmap(
            QPointF((r.width() - shown.width()) / 2, (r.height() - shown.height()) / 2), fitted);
    } else if (!p.picture.isNull()) {
        // Pictures are drawn at their natural size in design pixels; a
        // picture button centres its picture.
        QSizeF natural = QSizeF(p.picture.size()) / p.picture.devicePixelRatio() * f;
        QPointF at(0, 0);
        if (m_control->kind() == ControlKind::PictureButton)
            at = QPointF((r.width() - natural.width()) / 2, (r.height() - natural.height()) / 2);
        painter.drawPixmap(QRectF(at, natural), p.picture, QRectF(p.picture.rect()));
    }
    if (m_control->kind() == ControlKind::PictureButton && m_down)
        painter.fillRect(r, QColor(0, 0, 0, 70)); // pressed
    // The surface is recorded in design pixels and scaled only now, so a new factor needs no
    // redrawing by whoever painted on it.
    if (m_control->kind() == ControlKind::PictureBox && m_control->surface().size() > 0) {
        painter.save();
        painter.scale(f, f);
        painter.drawPicture(0, 0, m_control->surface());
        painter.restore();
    }
    if (m_control->kind() == ControlKind::Image && p.picture.isNull() && !p.caption.isEmpty()) {
        // An image whose picture is missing stays usable: an outlined tile
        // with its caption.
        const double w = std::max(1.0, f);
        painter.setPen(QPen(p.fore, w));
        painter.setBrush(QColor(255, 255, 255, 60));
        painter.drawRoundedRect(r.adjusted(w, w, -w, -w), 8 * f, 8 * f);
        painter.setFont(font());
        painter.drawText(r, Qt::AlignCenter, p.caption);
        return;
    }
    if (m_control->kind() == ControlKind::PictureButton && p.picture.isNull()) {
        // Without a picture the button still shows its face: its outline
        // (the clip polygon where it has one) and its caption in the middle.
        const double w = std::max(1.0, 2 * f);
        QPolygonF outline;
        // The polygon's points are design pixels from the control's corner and need the factor as
        // well.
        if (p.mask)
            for (const QPointF &pt : *p.mask)
                outline << QPointF(pt.x() * f, pt.y() * f);
        else
            outline = QPolygonF(r.adjusted(w, w, -w, -w));
        painter.setPen(QPen(p.fore, w));
        // The face is a little brighter than the back filled in above, so the button stands out
        // from its own rectangle.
        painter.setBrush(p.backOpaque ? QBrush(p.back.lighter(112)) : QBrush(Qt::NoBrush));
        painter.drawPolygon(outline);
        painter.setFont(font());
        painter.drawText(outline.boundingRect(), Qt::AlignCenter, p.caption);
        if (m_down)
            painter.fillRect(r, QColor(0, 0, 0, 70));
        return;
    }
    // A picture button that gets this far has a picture, which takes the place of its caption. An
    // image shows its caption only in the tile above.
    const bool pictureOnly = m_control->kind() == ControlKind::PictureButton;
    if (!p.caption.isEmpty() && m_control->kind() != ControlKind::Image && !pictureOnly) {
        painter.setPen(p.fore);
        painter.setFont(font());
        if (m_control->kind() == ControlKind::Frame) {
            // The title keeps 8 design pixels free on each side, hence 16 off the width, and is
            // one text line high.
            QRectF title(8 * f, 0, r.width() - 16 * f, painter.fontMetrics().height());
            painter.drawText(title, Qt::AlignLeft | Qt::AlignTop, p.caption);
        } else {
            painter.drawText(r, int(p.alignment) | Qt::TextWordWrap, p.caption);
        }
    }
    // A level is filled with the border colour, so a control that has one gets no outline.
    if (p.border != BorderStyle::None && !p.level) {
        const double w = std::max(1.0, p.borderWidth * f);
        painter.setPen(QPen(p.borderColor, w));
        painter.setBrush(Qt::NoBrush);
        double top = 0;
        // A frame's top edge sits at half the height of its title line: with a font 20 high, it
        // starts 10 down.
        if (m_control->kind() == ControlKind::Frame)
            top = painter.fontMetrics().height() / 2.0;
        painter.drawRect(r.adjusted(w / 2, top + w / 2, -w / 2, -w / 2));
    }
}

const QPixmap &ControlWidget::fittedPicture(QSize size)
{
    const QPixmap &source = m_control->props().picture;
    // Fitting is done in device pixels to stay sharp on dense screens. A 100 by 50 widget at ratio
    // 2 offers 200 by 100, so a square picture of 400 becomes 100 by 100.
    const QSize device = size * devicePixelRatioF();
    const QSize wanted = source.size().scaled(device, Qt::KeepAspectRatio);
    // The key kept is the source's, since a scaled copy has a key of its own. A new picture or a
    // new target size scales again; the returned reference shows the new result after that.
    if (m_fittedKey != source.cacheKey() || m_fitted.size() != wanted) {
        m_fitted = source.size() == wanted
            ? source
            : source.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Pixmaps share their data until changed, so setting the ratio here leaves the control's
        // own picture as it was.
        m_fitted.setDevicePixelRatio(devicePixelRatioF());
        m_fittedKey = source.cacheKey();
    }
    return m_fitted;
}

QPointF ControlWidget::designPoint(QPointF widgetPoint) const
{
    const double f = m_control->form()->mapping().factor;
    // At factor 2 the widget point (50, 30) is (25, 15) in design pixels. A factor of zero would
    // divide by zero, so the point then passes unchanged.
    return f > 0 ? widgetPoint / f : widgetPoint;
}

void ControlWidget::mousePressEvent(QMouseEvent *e)
{
    if (!m_control->isEnabled())
        return;
    m_down = true;
    update();
    // The press is reported before its position, so a listener sees the press begin and then gets
    // the first point without waiting for a move.
    m_control->emitPressed();
    m_control->emitDragged(designPoint(e->position()));
    e->accept();
}

void ControlWidget::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_down) {
        QWidget::mouseMoveEvent(e);
        return;
    }
    m_control->emitDragged(designPoint(e->position()));
    e->accept();
}

void ControlWidget::mouseReleaseEvent(QMouseEvent *e)
{
    if (!m_down)
        return;
    // Cleared before the signals go out, so a handler that asks isDown() already sees the button
    // up.
    m_down = false;
    update();
    m_control->emitDragged(designPoint(e->position()));
    // Qt keeps sending the mouse to the pressed widget, so a release can arrive from outside it.
    // The flag tells whether the finger was still on the control.
    m_control->emitReleased(rect().contains(e->position().toPoint()));
    e->accept();
}

// Adds to what is already drawn: the old recording is replayed into a new one, then draw paints on
// top in design pixels. Without a widget the recording is still kept.
void Control::paintOnSurface(const std::function<void(QPainter &)> &draw)
{
    QPicture next;
    {
        QPainter p(&next);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        if (m_surface.size() > 0)
            p.drawPicture(0, 0, m_surface);
        // The painter must be gone before the recording is copied, since its end completes the
        // picture; the inner block sees to that.
        draw(p);
    }
    m_surface = next;
    if (m_widget)
        m_widget->update();
}

void Control::clearSurface()
{
    // An empty picture has size 0, which makes paintFace skip the surface.
    m_surface = QPicture();
    if (m_widget)
        m_widget->update();
}

} // namespace keystrel::forms
