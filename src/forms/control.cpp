// Controls: what each kind has, the typed setters, and pushing the design
// values onto the Qt widget at the form's mapping. Buttons, lists, text
// boxes, check and option boxes are Qt's own widgets with the properties
// pushed onto them; the other kinds are painted (control_painting.cpp).
#include "forms/control.h"
#include "forms/control_widget.h"
#include "forms/form.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace keystrel::forms {

// Each control keeps its values in m_props, in design pixels, and that copy is what the getters
// answer from, apart from a text box's text. Setters store the value first and then push it on:
// applyGeometry handles position, size and mask through the form's mapping, applyLook handles
// font, colours, text and frame. The constructor picks the widget or timer for the kind, wires its
// signals to the control's own and applies the defaults. When the form's mapping changes, applyAll
// must run again, since pixel values are worked out only at the moment of pushing. A timer has no
// widget, so the push methods return early for it.
Control::Control(Form *form, ControlKind kind, QString name, int index)
    : QObject(form), m_form(form), m_kind(kind), m_name(std::move(name)), m_index(index)
{
    QWidget *w = nullptr;
    switch (kind) {
    case ControlKind::Timer:
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &Control::timeout);
        // Leaves m_widget null, which the methods below test for; the QTimer is a child of the
        // control and goes with it.
        return;
    case ControlKind::PushButton: {
        auto *b = new QPushButton(form);
        // Routes the button's key presses through eventFilter, which turns Enter into a click.
        b->installEventFilter(this);
        connect(b, &QPushButton::clicked, this, &Control::clicked);
        connect(b, &QPushButton::pressed, this, &Control::pressed);
        connect(b, &QPushButton::released, this, &Control::released);
        m_props.backOpaque = true;
        w = b;
        break;
    }
    case ControlKind::ListBox:
        m_props.backOpaque = true;
        m_props.back = Qt::white;
        m_props.border = BorderStyle::Fixed;
        w = createListBox(false);
        break;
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
    // Must come before applyAll, which does nothing while m_widget is null.
    m_widget = w;
    w->setObjectName(m_name);
    applyAll();
    w->show();
    // Shapes and lines are decoration: they lie beneath every other control.
    if (kind == ControlKind::Line || kind == ControlKind::RoundedRect)
        w->lower();
}

// The widget is a child of the form, not of the control, so it is deleted here. If the form has
// already destroyed it, the QPointer reads null and the delete does nothing.
Control::~Control()
{
    delete m_widget.data();
}

// Also answers hasForeColor. The setters do not consult it, so a caller that wants unsupported
// properties ignored has to ask first.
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

// Keeps the size. Lines and timers are passed over: a line's place is held in its end points and
// changes through setEnds.
void Control::move(double x, double y)
{
    if (!hasBox())
        return;
    m_props.box.moveTo(x, y);
    applyGeometry();
}

// Keeps the top-left corner. Negative sizes become 0, and a box with either side at 0 is shown as
// an empty widget.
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

// Stores all four values before a single applyLook, so the widget never gets a half-changed font.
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

// Goes through applyGeometry because a line's widget is padded by the border width; that path ends
// in a repaint, which serves the other kinds.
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
        // Converts device pixels to design pixels: a 200 x 100 picture with a pixel ratio of 2
        // gives a box of 100 x 50. A null picture leaves the box as it was.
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

void Control::setPictureFit(bool fit)
{
    m_props.pictureFit = fit;
    applyLook();
}

void Control::setLevel(std::optional<double> level)
{
    if (level)
        level = std::clamp(*level, 0.0, 1.0);
    if (level == m_props.level)
        return;
    m_props.level = level;
    if (m_widget)
        m_widget->update();
}

// What the user types lives only in the line edit, so a text box is asked directly;
// m_props.caption would not follow the typing.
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

// The stored flag is the control's own wish, so isVisible can be true while the form itself is
// hidden.
void Control::setVisible(bool v)
{
    m_props.visible = v;
    if (m_widget)
        m_widget->setVisible(v);
}

// For a timer, enabling means running, but only with an interval above 0, since a QTimer at 0
// would fire on every pass of the event loop. Enabling one that already runs starts its interval
// afresh.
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

// The widget's mask is removed here directly because applyGeometry only ever sets a mask and
// leaves an existing one alone when the property is empty.
void Control::clearMask()
{
    m_props.mask.reset();
    if (m_widget)
        m_widget->clearMask();
}

// The point is relative to the control's top-left corner. The box is tested first, so a mask
// reaching beyond it adds no clickable area; an empty box contains nothing.
bool Control::containsDesignPoint(QPointF p) const
{
    if (!QRectF(QPointF(0, 0), m_props.box.size()).contains(p))
        return false;
    return !m_props.mask || m_props.mask->containsPoint(p, Qt::OddEvenFill);
}

// Changes the period of a running timer but does not start a stopped one; that takes start or
// setEnabled.
void Control::setInterval(int ms)
{
    m_props.interval = ms;
    if (m_timer)
        m_timer->setInterval(ms);
}

// Asks the QTimer rather than the enabled flag, as a timer can be enabled with an interval of 0
// and still not run.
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

QLineEdit *Control::lineEdit() const
{
    return qobject_cast<QLineEdit *>(m_widget.data());
}

void Control::copyLookFrom(const Control &other)
{
    // Everything but visibility, as a new array element takes it (the tag too).
    const bool visible = m_props.visible;
    // This takes box, end points and interval too, so the copy lies exactly over its source until
    // it is moved. The drawn surface, accessible name and tab rank are separate members and stay
    // as they were.
    m_props = other.m_props;
    m_props.visible = visible;
    if (auto *mine = lineEdit(); mine && other.lineEdit())
        mine->setText(other.lineEdit()->text());
    applyAll();
}

// Released comes before clicked, the order Qt's own buttons use. Pass false when the press ended
// elsewhere or was broken off, and no click follows.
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
        // Room for the stroke, without which a level line would have a widget of no height. With
        // width 1 the pad is 2, so a line from (10,20) to (60,20) gets bounds from (8,18) to
        // (62,22).
        const double pad = std::max(1.0, m_props.borderWidth) + 1;
        QRectF bounds = QRectF(m_props.p1, m_props.p2).normalized().adjusted(-pad, -pad, pad, pad);
        QRect screen(QPoint(m.edgeX(bounds.left()), m.edgeY(bounds.top())),
                     QPoint(m.edgeX(bounds.right()) - 1, m.edgeY(bounds.bottom()) - 1));
        m_widget->setGeometry(screen);
        auto *cw = static_cast<ControlWidget *>(m_widget.data());
        // The ends are made relative to the widget's corner, where its painting starts. They come
        // from p1 and p2, not the normalized bounds, which would lose which way the line slopes.
        cw->m_lineFrom = QPointF(m.x(m_props.p1.x()) - screen.left(), m.y(m_props.p1.y()) - screen.top());
        cw->m_lineTo = QPointF(m.x(m_props.p2.x()) - screen.left(), m.y(m_props.p2.y()) - screen.top());
        m_widget->update();
        return;
    }
    const QRectF &b = m_props.box;
    // Both edges are mapped instead of one edge and a width, so controls that share a design edge
    // meet on the same pixel. QRect's right and bottom are inclusive, hence the -1.
    QRect screen(QPoint(m.edgeX(b.left()), m.edgeY(b.top())),
                 QPoint(m.edgeX(b.right()) - 1, m.edgeY(b.bottom()) - 1));
    if (b.width() <= 0 || b.height() <= 0)
        screen.setSize(QSize(0, 0));
    m_widget->setGeometry(screen);
    if (m_props.mask) {
        // A widget mask counts from the widget's own corner, so points are scaled but not shifted:
        // at factor 1.5, (10,20) becomes (15,30).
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
        // The default 8.25 points gives 11 pixels at factor 1 and 22 at factor 2. The floor of 1
        // is needed because Qt rejects a pixel size of 0.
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
    // Three roles are set because widgets differ in which they fill with: buttons use Button, text
    // boxes and lists Base, plain widgets Window.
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
            // Natural size times the view's factor, in place of the style's small default: a 64 x
            // 32 picture with ratio 2 at factor 1.5 shows at 48 x 24.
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
    } else if (auto *l = qobject_cast<QListView *>(m_widget.data())) {
        l->setFrameShape(m_props.border == BorderStyle::None ? QFrame::NoFrame : QFrame::StyledPanel);
    }
    // The caption may serve as the accessible name, so a new caption has to reach assistive tools
    // from here.
    applyAccessibleName();
    m_widget->update();
}

} // namespace keystrel::forms
