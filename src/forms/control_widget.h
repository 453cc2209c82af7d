// The widget that paints the drawn control kinds (labels, images, lines,
// shapes, frames, picture boxes, picture buttons) from their control's
// properties and turns presses into the control's signals.
#pragma once

#include <QPointF>
#include <QWidget>

namespace keystrel::forms {

class Control;

class ControlWidget : public QWidget
{
public:
    ControlWidget(Control *control, QWidget *parent);

    // A line's end points in widget pixels, set with its geometry.
    QPointF m_lineFrom, m_lineTo;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    Control *m_control;
    bool m_down = false;
};

} // namespace keystrel::forms
