// One named control of a form: its kind, its properties in design pixels, and
// the Qt widget (or timer) that shows it. Skinning, capture and the sections
// work on controls through this class, never on Qt's object tree.
#pragma once

#include "forms/design_mapping.h"

#include <QColor>
#include <QObject>
#include <QPicture>
#include <QPixmap>
#include <QPolygonF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

class QAbstractItemModel;
class QPainter;
class QTimer;
class QWidget;
class QListView;
class QListWidget;
class QLineEdit;

namespace keystrel::forms {

class Form;

enum class ControlKind {
    Label,
    PushButton,
    PictureButton,
    Image,
    ListBox,
    TextBox,
    CheckBox,
    OptionButton,
    Frame,
    Line,
    RoundedRect,
    PictureBox,
    Timer,
};

enum class BorderStyle { None, Fixed };

// How a list box selects: one row, or a click toggles a row.
enum class ListSelection { Single, Multi };

// The look of a control. Cloning an array element copies this whole.
struct ControlProps
{
    QRectF box;                   // left, top, width, height
    QPointF p1, p2;               // end points of a line control
    QString fontFace = QStringLiteral("MS Sans Serif");
    double fontSize = 8.25;       // points
    bool bold = false;
    bool italic = false;
    QColor fore = Qt::black;
    QColor back = QColor(192, 192, 192);
    bool backOpaque = false;
    BorderStyle border = BorderStyle::None;
    QColor borderColor = Qt::black;
    double borderWidth = 1;
    double cornerRadius = 12;     // rounded rectangles
    QPixmap picture;
    QString caption;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    bool visible = true;
    bool enabled = true;
    QString tag;
    int interval = 0;             // timers, milliseconds
    std::optional<QPolygonF> mask; // clip polygon relative to the control
    // The picture scaled to fit the box, its shape kept, centred (a cover);
    // otherwise it is drawn at its natural size.
    bool pictureFit = false;
    // A bar: how much of the box, from the left, is filled in the border
    // colour (0 to 1); none for a control that is not a bar.
    std::optional<double> level;
};

class Control : public QObject
{
    Q_OBJECT
public:
    Control(Form *form, ControlKind kind, QString name, int index);
    ~Control() override;

    Form *form() const { return m_form; }
    const QString &name() const { return m_name; }
    int index() const { return m_index; }
    ControlKind kind() const { return m_kind; }
    bool isLine() const { return m_kind == ControlKind::Line; }
    bool isTimer() const { return m_kind == ControlKind::Timer; }
    const ControlProps &props() const { return m_props; }

    // What a kind has: a skin step on a property the control lacks does nothing.
    bool hasFont() const;
    bool hasBox() const { return !isLine() && !isTimer(); }
    bool hasPicture() const;
    bool hasBorder() const;
    bool hasBackColor() const;
    bool hasForeColor() const { return hasFont(); }

    // Geometry, in design pixels.
    double left() const { return m_props.box.left(); }
    double top() const { return m_props.box.top(); }
    double width() const { return m_props.box.width(); }
    double height() const { return m_props.box.height(); }
    QRectF box() const { return m_props.box; }
    void move(double x, double y);
    void resize(double w, double h);
    void setBox(const QRectF &box);
    QPointF p1() const { return m_props.p1; }
    QPointF p2() const { return m_props.p2; }
    void setEnds(QPointF p1, QPointF p2);

    // Look.
    QString fontFace() const { return m_props.fontFace; }
    double fontSize() const { return m_props.fontSize; }
    void setFont(const QString &face, double size, bool bold = false, bool italic = false);
    void setFontFace(const QString &face);
    void setFontSize(double size);
    void setBold(bool bold);
    QColor foreColor() const { return m_props.fore; }
    void setForeColor(const QColor &c);
    QColor backColor() const { return m_props.back; }
    bool backOpaque() const { return m_props.backOpaque; }
    void setBackColor(const QColor &c);
    void setBackOpaque(bool opaque);
    BorderStyle borderStyle() const { return m_props.border; }
    void setBorderStyle(BorderStyle s);
    QColor borderColor() const { return m_props.borderColor; }
    void setBorderColor(const QColor &c);
    void setBorderWidth(double w);
    void setCornerRadius(double r);
    const QPixmap &picture() const { return m_props.picture; }
    // An image control takes the natural size of its picture.
    void setPicture(const QPixmap &p);
    void clearPicture();
    bool pictureFit() const { return m_props.pictureFit; }
    void setPictureFit(bool fit);
    std::optional<double> level() const { return m_props.level; }
    void setLevel(std::optional<double> level);
    QString caption() const;
    void setCaption(const QString &text);
    void setAlignment(Qt::Alignment a);
    bool isVisible() const { return m_props.visible; }
    void setVisible(bool v);
    bool isEnabled() const { return m_props.enabled; }
    void setEnabled(bool e);
    QString tag() const { return m_props.tag; }
    void setTag(const QString &t) { m_props.tag = t; }

    // Polygon clip: drawn and clicked only inside (odd-even fill).
    void setMaskPolygon(const QPolygonF &polygon);
    void clearMask();
    bool containsDesignPoint(QPointF pointInControl) const;

    // What assistive tools and automation call the control: the name given
    // here, else its caption (not a text box's or list's content), else a
    // readable form of the control's name ("chkRandomPlay" gives "Random
    // Play", element 3 of "light_icon" gives "Icon 3"). A change is
    // announced to the tools.
    void setAccessibleName(const QString &name);
    QString accessibleName() const;
    // A control that shows a level reports it as a value from 0 to maximum;
    // a change is announced.
    void setAccessibleValue(int value, int maximum);
    std::optional<int> accessibleValue() const { return m_accessibleValue; }
    int accessibleMaximum() const { return m_accessibleMaximum; }
    // A drawn control with a drag handler and a value: a slider to the tools.
    bool isSlider() const { return m_hasDragHandler && m_accessibleValue.has_value(); }
    // Whether the control answers presses: buttons, check and option boxes,
    // lists, text boxes, and drawn controls with a click handler.
    bool isInteractive() const;
    // Presses and releases the control as a finger does; for keyboards and
    // assistive tools.
    void press();
    // Tab visits lower ranks first, creation order within a rank.
    void setTabRank(int rank) { m_tabRank = rank; }
    int tabRank() const { return m_tabRank; }

    // Timers: the interval and whether it runs.
    int interval() const { return m_props.interval; }
    void setInterval(int ms);
    bool isRunning() const;
    void start();
    void stop();

    // Picture boxes: a retained surface that painting adds to, kept as drawing
    // commands so it stays sharp at any screen size.
    void paintOnSurface(const std::function<void(QPainter &)> &draw);
    void clearSurface();
    const QPicture &surface() const { return m_surface; }

    // Properties by name ("Left", "Top", "Width", "Height", "X1", "Y1", "X2",
    // "Y2", "FontName", "FontSize", "FontBold", "ForeColor", "BackColor",
    // "BackStyle", "BorderColor", "BorderStyle", "Caption", "Text", "Visible",
    // "Enabled", "Tag", "Interval"). Names are compared without case. An
    // unknown name or a property the kind lacks gives an invalid QVariant, or
    // false from setNamedProperty. (Named apart from QObject's own dynamic
    // properties, which mean something else.)
    QVariant namedProperty(const QString &name) const;
    bool setNamedProperty(const QString &name, const QVariant &value);

    QWidget *widget() const { return m_widget; }
    // A list box in item mode (one item per row, for short lists); null in
    // model mode and for other kinds.
    QListWidget *listWidget() const;
    QLineEdit *lineEdit() const;
    QTimer *timer() const { return m_timer; }

    // List boxes in model mode: a view over a model the caller keeps alive,
    // rows of one height, so a list of any length costs only the rows on
    // screen. The first call turns an item-mode list box into a model-mode
    // one for good (its items go); null leaves the view empty. Not for other
    // kinds.
    void setListModel(QAbstractItemModel *model);
    QAbstractItemModel *listModel() const;
    // The list box's view in either mode (an item list is a view too).
    QListView *listView() const;
    // In model mode a row is selected by a click (press and release on the
    // same row, not a scroll, not a hold); in item mode the list selects as
    // Qt's list widget does, single or multi.
    void setListSelection(ListSelection mode);
    ListSelection listSelection() const { return m_listSelection; }
    // Selected rows in ascending order; -1 from selectedRow when none.
    std::vector<int> selectedRows() const;
    int selectedRow() const;
    bool isRowSelected(int row) const;
    void setRowSelected(int row, bool selected);
    void clearSelection();
    // How long a press stays put before it counts as held.
    static constexpr int kHoldMs = 600;
    // Copies look and size from another control (array elements clone element 0).
    void copyLookFrom(const Control &other);

    // Re-applies everything to the widget at the form's current mapping.
    void applyAll();

signals:
    void clicked();
    void pressed();
    void released();
    void timeout();
    // List boxes, with the row under the finger.
    void rowClicked(int row);
    void rowDoubleClicked(int row);
    void rowHeld(int row);
    void rowRightReleased(int row);
    // A finger on a drawn control, at its press and as it moves while down,
    // in design pixels from the control's top-left corner.
    void dragged(QPointF at);
    // An assistive tool set the value of a control that takes drags.
    void valueSet(int value);

protected:
    void connectNotify(const QMetaMethod &signal) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class ControlWidget;
    void applyAccessibleName();
    QListView *createListBox(bool modelMode);
    void applyListSelection(QListView *view) const;
    void applyGeometry();
    void applyLook();
    void emitPressed() { emit pressed(); }
    void emitDragged(QPointF at) { emit dragged(at); }
    void emitReleased(bool inside);

    Form *m_form;
    ControlKind m_kind;
    QString m_name;
    int m_index;
    ControlProps m_props;
    QPicture m_surface;
    QPointer<QWidget> m_widget;
    QTimer *m_timer = nullptr;
    ListSelection m_listSelection = ListSelection::Single;
    QString m_accessibleName;
    std::optional<int> m_accessibleValue;
    int m_accessibleMaximum = 0;
    int m_tabRank = 0;
    bool m_hasClickHandler = false;
    bool m_hasDragHandler = false;
};

// The readable name of a control without a caption of its own.
QString readableControlName(const QString &name, int index);

QColor toQColor(unsigned rgb24);
unsigned fromQColor(const QColor &c);

} // namespace keystrel::forms
