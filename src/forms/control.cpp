// Controls and the widgets that show them. Labels, images, lines, shapes,
// frames and picture boxes are painted here from the control's properties;
// buttons, lists, text boxes, check and option boxes are Qt's own widgets
// with the properties pushed onto them.
#include "forms/control.h"
#include "forms/form.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cmath>

namespace keystrel::forms {

QColor toQColor(unsigned rgb24)
{
    return QColor(int(rgb24 & 0xff), int((rgb24 >> 8) & 0xff), int((rgb24 >> 16) & 0xff));
}

unsigned fromQColor(const QColor &c)
{
    return unsigned(c.red()) | (unsigned(c.green()) << 8) | (unsigned(c.blue()) << 16);
}

// The painted control kinds.
class ControlWidget : public QWidget
{
public:
    ControlWidget(Control *control, QWidget *parent) : QWidget(parent), m_control(control)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        if (control->kind() == ControlKind::Line || control->kind() == ControlKind::RoundedRect)
            setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ControlProps &p = m_control->props();
        const double f = m_control->form()->mapping().factor;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QRectF r(0, 0, width(), height());

        switch (m_control->kind()) {
        case ControlKind::Line: {
            QPen pen(p.borderColor, std::max(1.0, p.borderWidth * f));
            painter.setPen(pen);
            painter.drawLine(m_lineFrom, m_lineTo);
            return;
        }
        case ControlKind::RoundedRect: {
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
        if (!p.picture.isNull()) {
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
            if (p.mask)
                for (const QPointF &pt : *p.mask)
                    outline << QPointF(pt.x() * f, pt.y() * f);
            else
                outline = QPolygonF(r.adjusted(w, w, -w, -w));
            painter.setPen(QPen(p.fore, w));
            painter.setBrush(p.backOpaque ? QBrush(p.back.lighter(112)) : QBrush(Qt::NoBrush));
            painter.drawPolygon(outline);
            painter.setFont(font());
            painter.drawText(outline.boundingRect(), Qt::AlignCenter, p.caption);
            if (m_down)
                painter.fillRect(r, QColor(0, 0, 0, 70));
            return;
        }
        const bool pictureOnly = m_control->kind() == ControlKind::PictureButton;
        if (!p.caption.isEmpty() && m_control->kind() != ControlKind::Image && !pictureOnly) {
            painter.setPen(p.fore);
            painter.setFont(font());
            if (m_control->kind() == ControlKind::Frame) {
                QRectF title(8 * f, 0, r.width() - 16 * f, painter.fontMetrics().height());
                painter.drawText(title, Qt::AlignLeft | Qt::AlignTop, p.caption);
            } else {
                painter.drawText(r, int(p.alignment) | Qt::TextWordWrap, p.caption);
            }
        }
        if (p.border != BorderStyle::None) {
            const double w = std::max(1.0, p.borderWidth * f);
            painter.setPen(QPen(p.borderColor, w));
            painter.setBrush(Qt::NoBrush);
            double top = 0;
            if (m_control->kind() == ControlKind::Frame)
                top = painter.fontMetrics().height() / 2.0;
            painter.drawRect(r.adjusted(w / 2, top + w / 2, -w / 2, -w / 2));
        }
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        if (!m_control->isEnabled())
            return;
        m_down = true;
        update();
        m_control->emitPressed();
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (!m_down)
            return;
        m_down = false;
        update();
        m_control->emitReleased(rect().contains(e->position().toPoint()));
        e->accept();
    }

public:
    QPointF m_lineFrom, m_lineTo;

private:
    Control *m_control;
    bool m_down = false;
};

Control::Control(Form *form, ControlKind kind, QString name, int index)
    : QObject(form), m_form(form), m_kind(kind), m_name(std::move(name)), m_index(index)
{
    QWidget *w = nullptr;
    switch (kind) {
    case ControlKind::Timer:
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &Control::timeout);
        return;
    case ControlKind::PushButton: {
        auto *b = new QPushButton(form);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, &Control::clicked);
        connect(b, &QPushButton::pressed, this, &Control::pressed);
        connect(b, &QPushButton::released, this, &Control::released);
        m_props.backOpaque = true;
        w = b;
        break;
    }
    case ControlKind::ListBox: {
        auto *l = new QListWidget(form);
        connect(l, &QListWidget::itemClicked, this, &Control::clicked);
        m_props.backOpaque = true;
        m_props.back = Qt::white;
        m_props.border = BorderStyle::Fixed;
        w = l;
        break;
    }
    case ControlKind::TextBox: {
        auto *t = new QLineEdit(form);
        m_props.backOpaque = true;
        m_props.back = Qt::white;
        m_props.border = BorderStyle::Fixed;
        w = t;
        break;
    }
    case ControlKind::CheckBox: {
        auto *c = new QCheckBox(form);
        connect(c, &QCheckBox::clicked, this, &Control::clicked);
        w = c;
        break;
    }
    case ControlKind::OptionButton: {
        auto *o = new QRadioButton(form);
        connect(o, &QRadioButton::clicked, this, &Control::clicked);
        w = o;
        break;
    }
    default:
        w = new ControlWidget(this, form);
        break;
    }
    if (kind == ControlKind::Line)
        m_props.border = BorderStyle::Fixed;
    if (kind == ControlKind::PictureButton)
        m_props.backOpaque = true;
    m_widget = w;
    w->setObjectName(m_name);
    applyAll();
    w->show();
    // Shapes and lines are decoration: they lie beneath every other control.
    if (kind == ControlKind::Line || kind == ControlKind::RoundedRect)
        w->lower();
}

Control::~Control()
{
    delete m_widget.data();
}

bool Control::hasFont() const
{
    switch (m_kind) {
    case ControlKind::Label:
    case ControlKind::PushButton:
    case ControlKind::PictureButton:
    case ControlKind::ListBox:
    case ControlKind::TextBox:
    case ControlKind::CheckBox:
    case ControlKind::OptionButton:
    case ControlKind::Frame:
    case ControlKind::PictureBox:
        return true;
    default:
        return false;
    }
}

bool Control::hasPicture() const
{
    switch (m_kind) {
    case ControlKind::Image:
    case ControlKind::PictureButton:
    case ControlKind::PushButton:
    case ControlKind::PictureBox:
    case ControlKind::Label:
        return true;
    default:
        return false;
    }
}

bool Control::hasBorder() const
{
    return m_kind != ControlKind::Timer && m_kind != ControlKind::Image && m_kind != ControlKind::CheckBox &&
           m_kind != ControlKind::OptionButton;
}

bool Control::hasBackColor() const
{
    return m_kind != ControlKind::Timer && m_kind != ControlKind::Line && m_kind != ControlKind::Image;
}

void Control::move(double x, double y)
{
    if (!hasBox())
        return;
    m_props.box.moveTo(x, y);
    applyGeometry();
}

void Control::resize(double w, double h)
{
    if (!hasBox())
        return;
    m_props.box.setSize(QSizeF(std::max(0.0, w), std::max(0.0, h)));
    applyGeometry();
}

void Control::setBox(const QRectF &box)
{
    m_props.box = box;
    applyGeometry();
}

void Control::setEnds(QPointF p1, QPointF p2)
{
    m_props.p1 = p1;
    m_props.p2 = p2;
    applyGeometry();
}

void Control::setFont(const QString &face, double size, bool bold, bool italic)
{
    m_props.fontFace = face;
    m_props.fontSize = size;
    m_props.bold = bold;
    m_props.italic = italic;
    applyLook();
}

void Control::setFontFace(const QString &face)
{
    m_props.fontFace = face;
    applyLook();
}

void Control::setFontSize(double size)
{
    m_props.fontSize = std::max(1.0, size);
    applyLook();
}

void Control::setBold(bool bold)
{
    m_props.bold = bold;
    applyLook();
}

void Control::setForeColor(const QColor &c)
{
    m_props.fore = c;
    applyLook();
}

void Control::setBackColor(const QColor &c)
{
    m_props.back = c;
    applyLook();
}

void Control::setBackOpaque(bool opaque)
{
    m_props.backOpaque = opaque;
    applyLook();
}

void Control::setBorderStyle(BorderStyle s)
{
    m_props.border = s;
    applyLook();
}

void Control::setBorderColor(const QColor &c)
{
    m_props.borderColor = c;
    applyLook();
}

void Control::setBorderWidth(double w)
{
    m_props.borderWidth = w;
    applyGeometry();
}

void Control::setCornerRadius(double r)
{
    m_props.cornerRadius = r;
    applyLook();
}

void Control::setPicture(const QPixmap &p)
{
    m_props.picture = p;
    if (m_kind == ControlKind::Image && !p.isNull()) {
        QSizeF natural = QSizeF(p.size()) / p.devicePixelRatio();
        m_props.box.setSize(natural);
        applyGeometry();
    }
    applyLook();
}

void Control::clearPicture()
{
    m_props.picture = QPixmap();
    applyLook();
}

QString Control::caption() const
{
    if (auto *t = lineEdit())
        return t->text();
    return m_props.caption;
}

void Control::setCaption(const QString &text)
{
    m_props.caption = text;
    applyLook();
}

void Control::setAlignment(Qt::Alignment a)
{
    m_props.alignment = a;
    applyLook();
}

void Control::setVisible(bool v)
{
    m_props.visible = v;
    if (m_widget)
        m_widget->setVisible(v);
}

void Control::setEnabled(bool e)
{
    m_props.enabled = e;
    if (m_widget)
        m_widget->setEnabled(e);
    if (m_timer) {
        if (e && m_props.interval > 0)
            m_timer->start(m_props.interval);
        else
            m_timer->stop();
    }
}

void Control::setMaskPolygon(const QPolygonF &polygon)
{
    m_props.mask = polygon;
    applyGeometry();
}

void Control::clearMask()
{
    m_props.mask.reset();
    if (m_widget)
        m_widget->clearMask();
}

bool Control::containsDesignPoint(QPointF p) const
{
    if (!QRectF(QPointF(0, 0), m_props.box.size()).contains(p))
        return false;
    return !m_props.mask || m_props.mask->containsPoint(p, Qt::OddEvenFill);
}

void Control::setInterval(int ms)
{
    m_props.interval = ms;
    if (m_timer)
        m_timer->setInterval(ms);
}

bool Control::isRunning() const
{
    return m_timer && m_timer->isActive();
}

void Control::start()
{
    if (m_timer && m_props.interval > 0)
        m_timer->start(m_props.interval);
    m_props.enabled = true;
}

void Control::stop()
{
    if (m_timer)
        m_timer->stop();
    m_props.enabled = false;
}

void Control::paintOnSurface(const std::function<void(QPainter &)> &draw)
{
    QPicture next;
    {
        QPainter p(&next);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        if (m_surface.size() > 0)
            p.drawPicture(0, 0, m_surface);
        draw(p);
    }
    m_surface = next;
    if (m_widget)
        m_widget->update();
}

void Control::clearSurface()
{
    m_surface = QPicture();
    if (m_widget)
        m_widget->update();
}

QListWidget *Control::listWidget() const
{
    return qobject_cast<QListWidget *>(m_widget.data());
}

QLineEdit *Control::lineEdit() const
{
    return qobject_cast<QLineEdit *>(m_widget.data());
}

void Control::copyLookFrom(const Control &other)
{
    // Everything but visibility, as a new array element takes it (the tag too).
    const bool visible = m_props.visible;
    m_props = other.m_props;
    m_props.visible = visible;
    if (auto *mine = lineEdit(); mine && other.lineEdit())
        mine->setText(other.lineEdit()->text());
    applyAll();
}

void Control::emitReleased(bool inside)
{
    emit released();
    if (inside)
        emit clicked();
}

void Control::applyAll()
{
    applyGeometry();
    applyLook();
    if (m_widget) {
        m_widget->setVisible(m_props.visible);
        m_widget->setEnabled(m_props.enabled);
    }
}

void Control::applyGeometry()
{
    if (!m_widget)
        return;
    const DesignMapping &m = m_form->mapping();
    if (m_kind == ControlKind::Line) {
        const double pad = std::max(1.0, m_props.borderWidth) + 1;
        QRectF bounds = QRectF(m_props.p1, m_props.p2).normalized().adjusted(-pad, -pad, pad, pad);
        QRect screen(QPoint(m.edgeX(bounds.left()), m.edgeY(bounds.top())),
                     QPoint(m.edgeX(bounds.right()) - 1, m.edgeY(bounds.bottom()) - 1));
        m_widget->setGeometry(screen);
        auto *cw = static_cast<ControlWidget *>(m_widget.data());
        cw->m_lineFrom = QPointF(m.x(m_props.p1.x()) - screen.left(), m.y(m_props.p1.y()) - screen.top());
        cw->m_lineTo = QPointF(m.x(m_props.p2.x()) - screen.left(), m.y(m_props.p2.y()) - screen.top());
        m_widget->update();
        return;
    }
    const QRectF &b = m_props.box;
    QRect screen(QPoint(m.edgeX(b.left()), m.edgeY(b.top())),
                 QPoint(m.edgeX(b.right()) - 1, m.edgeY(b.bottom()) - 1));
    if (b.width() <= 0 || b.height() <= 0)
        screen.setSize(QSize(0, 0));
    m_widget->setGeometry(screen);
    if (m_props.mask) {
        QPolygonF scaled;
        for (const QPointF &pt : *m_props.mask)
            scaled << QPointF(pt.x() * m.factor, pt.y() * m.factor);
        m_widget->setMask(QRegion(scaled.toPolygon(), Qt::OddEvenFill));
    }
    m_widget->update();
}

void Control::applyLook()
{
    if (!m_widget)
        return;
    const double f = m_form->mapping().factor;
    if (hasFont() || m_kind == ControlKind::Image) { // images use it for the caption of a missing picture
        QFont font(m_props.fontFace);
        // Points at the classic 96 dots per inch, then the view's factor.
        font.setPixelSize(std::max(1, int(std::lround(m_props.fontSize * 96.0 / 72.0 * f))));
        font.setBold(m_props.bold);
        font.setItalic(m_props.italic);
        m_widget->setFont(font);
    }
    QPalette pal = m_widget->palette();
    pal.setColor(QPalette::WindowText, m_props.fore);
    pal.setColor(QPalette::Text, m_props.fore);
    pal.setColor(QPalette::ButtonText, m_props.fore);
    if (m_props.backOpaque) {
        pal.setColor(QPalette::Button, m_props.back);
        pal.setColor(QPalette::Base, m_props.back);
        pal.setColor(QPalette::Window, m_props.back);
    }
    m_widget->setPalette(pal);

    if (auto *b = qobject_cast<QPushButton *>(m_widget.data())) {
        b->setText(m_props.caption);
        b->setFlat(!m_props.backOpaque);
        if (!m_props.picture.isNull()) {
            b->setIcon(QIcon(m_props.picture));
            b->setIconSize((QSizeF(m_props.picture.size()) / m_props.picture.devicePixelRatio() * f).toSize());
        } else {
            b->setIcon(QIcon());
        }
    } else if (auto *c = qobject_cast<QCheckBox *>(m_widget.data())) {
        c->setText(m_props.caption);
    } else if (auto *o = qobject_cast<QRadioButton *>(m_widget.data())) {
        o->setText(m_props.caption);
    } else if (auto *t = qobject_cast<QLineEdit *>(m_widget.data())) {
        t->setFrame(m_props.border != BorderStyle::None);
    } else if (auto *l = qobject_cast<QListWidget *>(m_widget.data())) {
        l->setFrameShape(m_props.border == BorderStyle::None ? QFrame::NoFrame : QFrame::StyledPanel);
    }
    m_widget->update();
}

namespace {

bool equalsName(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

} // namespace

QVariant Control::property(const QString &n) const
{
    if (hasBox()) {
        if (equalsName(n, "Left"))
            return left();
        if (equalsName(n, "Top"))
            return top();
        if (equalsName(n, "Width"))
            return width();
        if (equalsName(n, "Height"))
            return height();
    }
    if (isLine()) {
        if (equalsName(n, "X1"))
            return p1().x();
        if (equalsName(n, "Y1"))
            return p1().y();
        if (equalsName(n, "X2"))
            return p2().x();
        if (equalsName(n, "Y2"))
            return p2().y();
    }
    if (hasFont()) {
        if (equalsName(n, "FontName"))
            return fontFace();
        if (equalsName(n, "FontSize"))
            return fontSize();
        if (equalsName(n, "FontBold"))
            return m_props.bold;
        if (equalsName(n, "ForeColor"))
            return fromQColor(foreColor());
    }
    if (hasBackColor()) {
        if (equalsName(n, "BackColor"))
            return fromQColor(backColor());
        if (equalsName(n, "BackStyle"))
            return m_props.backOpaque ? 1 : 0;
    }
    if (hasBorder()) {
        if (equalsName(n, "BorderColor"))
            return fromQColor(borderColor());
        if (equalsName(n, "BorderStyle"))
            return m_props.border == BorderStyle::None ? 0 : 1;
    }
    if (equalsName(n, "Caption") || equalsName(n, "Text"))
        return isTimer() || isLine() ? QVariant() : QVariant(caption());
    if (equalsName(n, "Visible"))
        return isVisible();
    if (equalsName(n, "Enabled"))
        return isTimer() ? isRunning() : isEnabled();
    if (equalsName(n, "Tag"))
        return tag();
    if (isTimer() && equalsName(n, "Interval"))
        return interval();
    return {};
}

bool Control::setProperty(const QString &n, const QVariant &v)
{
    if (!property(n).isValid())
        return false;
    bool ok = true;
    bool numeric = false;
    const double number = v.toDouble(&numeric);
    static const char *const numericNames[] = {"Left", "Top", "Width", "Height", "X1", "Y1", "X2", "Y2",
                                               "FontSize", "ForeColor", "BackColor", "BackStyle",
                                               "BorderColor", "BorderStyle", "Interval"};
    for (const char *name : numericNames)
        if (equalsName(n, name) && !numeric)
            return false; // a value that is not a number changes nothing
    auto num = [&] { return number; };
    if (equalsName(n, "Left"))
        move(num(), top());
    else if (equalsName(n, "Top"))
        move(left(), num());
    else if (equalsName(n, "Width"))
        resize(num(), height());
    else if (equalsName(n, "Height"))
        resize(width(), num());
    else if (equalsName(n, "X1"))
        setEnds(QPointF(num(), p1().y()), p2());
    else if (equalsName(n, "Y1"))
        setEnds(QPointF(p1().x(), num()), p2());
    else if (equalsName(n, "X2"))
        setEnds(p1(), QPointF(num(), p2().y()));
    else if (equalsName(n, "Y2"))
        setEnds(p1(), QPointF(p2().x(), num()));
    else if (equalsName(n, "FontName"))
        setFontFace(v.toString());
    else if (equalsName(n, "FontSize"))
        setFontSize(num());
    else if (equalsName(n, "FontBold"))
        setBold(v.toBool());
    else if (equalsName(n, "ForeColor"))
        setForeColor(toQColor(v.toUInt(&ok)));
    else if (equalsName(n, "BackColor"))
        setBackColor(toQColor(v.toUInt(&ok)));
    else if (equalsName(n, "BackStyle"))
        setBackOpaque(v.toInt(&ok) != 0);
    else if (equalsName(n, "BorderColor"))
        setBorderColor(toQColor(v.toUInt(&ok)));
    else if (equalsName(n, "BorderStyle"))
        setBorderStyle(v.toInt(&ok) == 0 ? BorderStyle::None : BorderStyle::Fixed);
    else if (equalsName(n, "Caption") || equalsName(n, "Text")) {
        if (auto *t = lineEdit())
            t->setText(v.toString());
        setCaption(v.toString());
    } else if (equalsName(n, "Visible"))
        setVisible(v.toBool());
    else if (equalsName(n, "Enabled"))
        isTimer() ? (v.toBool() ? start() : stop()) : setEnabled(v.toBool());
    else if (equalsName(n, "Tag"))
        setTag(v.toString());
    else if (equalsName(n, "Interval"))
        setInterval(v.toInt(&ok));
    return ok;
}

} // namespace keystrel::forms
