// The widget that paints the drawn control kinds (labels, images, lines,
// shapes, frames, picture boxes, picture buttons) from their control's
// properties and turns presses (finger, Enter or Space) into the control's
// signals.
#pragma once

#include <QPixmap>
#include <QPointF>
#include <QWidget>

class QPainter;

namespace keystrel::forms {

class Control;

class ControlWidget : public QWidget
{
    Q_OBJECT
public:
    ControlWidget(Control *control, QWidget *parent);

    Control *control() const { return m_control; }
    bool isDown() const { return m_down; }

    // A line's end points in widget pixels, set with its geometry.
    QPointF m_lineFrom, m_lineTo;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    void paintFace(QPainter &painter);
    void paintFocusRing(QPainter &painter);
    // A fitted picture, scaled once per picture and size: smooth scaling
    // of a large picture is too slow for every paint.
    const QPixmap &fittedPicture(QSize size);
    // Design pixels from the control's corner.
    QPointF designPoint(QPointF widgetPoint) const;

    Control *m_control;
    bool m_down = false;
    QPixmap m_fitted;
    qint64 m_fittedKey = 0;
};

} // namespace keystrel::forms
