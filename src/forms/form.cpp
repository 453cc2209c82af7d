// Forms: creation order, control arrays, the design-to-screen mapping and
// the view's background.
#include "forms/form.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

namespace keystrel::forms {

// Keeps a view's controls in two parallel lists, one that owns them and one that records creation
// order, and finds, clones and removes them by name and index. A resize derives a new
// design-to-screen mapping, has each control reapply itself and then emits mappingChanged;
// painting places the picture and the bars with that same mapping. Lookups that return one control
// scan in creation order, so among duplicates the earliest wins. The pointers handed out do not
// own: they end with removeElement or with the form.
Form::Form(const QString &formName, QWidget *parent) : QWidget(parent), m_formName(formName)
{
    setObjectName(formName);
    // Tools tell the views apart by it; their window titles are all one.
    setAccessibleDescription(formName);
    // paintEvent fills the whole rectangle itself, so Qt need not erase first. A paintEvent that
    // left pixels untouched would show stale content there.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(kDesignWidth, kDesignHeight);
    m_mapping = DesignMapping::forScreen(kDesignWidth, kDesignHeight);
}

Form::~Form()
{
    // Controls own their widgets; drop them before QWidget deletes its children.
    m_order.clear();
    m_owned.clear();
}

Control *Form::addControl(ControlKind kind, const QString &name, int index)
{
    auto c = std::make_unique<Control>(this, kind, name, index);
    Control *raw = c.get();
    m_owned.push_back(std::move(c));
    m_order.push_back(raw);
    return raw;
}

Control *Form::control(const QString &name, int index) const
{
    for (Control *c : m_order)
        if (c->index() == index && c->name() == name)
            return c;
    return nullptr;
}

Control *Form::gc(const QString &name) const
{
    for (Control *c : m_order)
        if (c->name() == name)
            return c;
    return nullptr;
}

std::vector<Control *> Form::elements(const QString &name) const
{
    std::vector<Control *> out;
    for (Control *c : m_order)
        if (c->name() == name)
            out.push_back(c);
    // m_order follows creation, so elements created as 0, 5, 2 come out as 0, 2, 5.
    std::sort(out.begin(), out.end(), [](Control *a, Control *b) { return a->index() < b->index(); });
    return out;
}

Control *Form::createElement(const QString &name, int index)
{
    if (Control *existing = control(name, index))
        return existing;
    // Element 0 is the template of the array: without it there is no kind or look to copy, and the
    // caller gets null.
    Control *first = control(name, 0);
    if (!first)
        return nullptr;
    Control *c = addControl(first->kind(), name, index);
    c->copyLookFrom(*first);
    c->setVisible(false);
    return c;
}

void Form::removeElement(const QString &name, int index)
{
    // Element 0 stays, because createElement clones from it.
    if (index == 0)
        return;
    Control *c = control(name, index);
    if (!c)
        return;
    // The raw pointer goes first: erasing from m_owned destroys the control, and m_order would be
    // left with a dangling entry. Both searches succeed because addControl puts each control in
    // both lists.
    m_order.erase(std::find(m_order.begin(), m_order.end(), c));
    auto it = std::find_if(m_owned.begin(), m_owned.end(), [c](const auto &p) { return p.get() == c; });
    m_owned.erase(it);
}

void Form::setBackgroundColor(const QColor &c)
{
    m_backColor = c;
    update();
}

void Form::setBackgroundPicture(const QPixmap &p)
{
    m_background = p;
    update();
}

QPointF Form::toDesign(QPointF screen) const
{
    // The inverse of DesignMapping::x and y. On a 1920 x 1080 form the factor is 1.40625 and
    // offsetX is 240, so screen x 240 gives 0 and 1680 gives 1024. Points over the bars fall
    // outside the design range. The factor is 1 for an empty size, so that case does not divide by
    // zero.
    return QPointF((screen.x() - m_mapping.offsetX) / m_mapping.factor,
                   (screen.y() - m_mapping.offsetY) / m_mapping.factor);
}

void Form::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    DesignMapping next = DesignMapping::forScreen(width(), height());
    if (next.factor == m_mapping.factor && next.offsetX == m_mapping.offsetX && next.offsetY == m_mapping.offsetY)
        return;
    // Stored before the controls reapply, so mapping() already returns the new values; the signal
    // comes last, when the controls have been updated too.
    m_mapping = next;
    for (Control *c : m_order)
        c->applyAll();
    emit mappingChanged();
}

void Form::extendBackgroundIntoBars(QPainter &p)
{
    // A picture that covers the whole design carries on into the bars beside
    // it (its edge stretched), so a panel of another shape shows no seam.
    const QSizeF natural = QSizeF(m_background.size()) / m_background.devicePixelRatio();
    if (natural.width() < kDesignWidth || natural.height() < kDesignHeight)
        return;
    const double scale = m_background.devicePixelRatio();
    const double f = m_mapping.factor;
    const double w = kDesignWidth * f, h = kDesignHeight * f;
    // Source rectangles count the pixmap's own pixels, not logical ones: at a device pixel ratio
    // of 2 the design is 2048 pixels wide, and its last column starts at 2047.
    const double srcW = kDesignWidth * scale, srcH = kDesignHeight * scale;
    // The factor fits one direction exactly, so bars appear either at the sides or at top and
    // bottom. Offsets under one pixel are skipped.
    if (m_mapping.offsetX >= 1) {
        p.drawPixmap(QRectF(0, m_mapping.offsetY, m_mapping.offsetX, h), m_background, QRectF(0, 0, 1, srcH));
        p.drawPixmap(QRectF(m_mapping.offsetX + w, m_mapping.offsetY, width() - m_mapping.offsetX - w, h),
                     m_background, QRectF(srcW - 1, 0, 1, srcH));
    }
    if (m_mapping.offsetY >= 1) {
        p.drawPixmap(QRectF(m_mapping.offsetX, 0, w, m_mapping.offsetY), m_background, QRectF(0, 0, srcW, 1));
        p.drawPixmap(QRectF(m_mapping.offsetX, m_mapping.offsetY + h, w, height() - m_mapping.offsetY - h),
                     m_background, QRectF(0, srcH - 1, srcW, 1));
    }
}

void Form::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_backColor);
    if (!m_background.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QSizeF natural = QSizeF(m_background.size()) / m_background.devicePixelRatio() * m_mapping.factor;
        QRectF target(QPointF(m_mapping.offsetX, m_mapping.offsetY), natural);
        // The picture never spills over the bars beside the design area.
        p.setClipRect(QRectF(m_mapping.offsetX, m_mapping.offsetY, kDesignWidth * m_mapping.factor,
                             kDesignHeight * m_mapping.factor));
        p.drawPixmap(target, m_background, QRectF(m_background.rect()));
        // The bars lie outside the clip, so it has to be lifted before they are drawn.
        p.setClipping(false);
        extendBackgroundIntoBars(p);
    }
    if (!m_painted) {
        m_painted = true;
        emit firstPainted();
    }
}

} // namespace keystrel::forms
