// A form: a top-level view made of named controls in creation order, designed
// at 1024 x 768 and mapped onto the screen with one uniform factor.
#pragma once

#include "forms/control.h"
#include "forms/design_mapping.h"

#include <QPixmap>

class QPainter;
#include <QWidget>
#include <memory>
#include <vector>

namespace keystrel::forms {

class Form : public QWidget
{
    Q_OBJECT
public:
    explicit Form(const QString &formName, QWidget *parent = nullptr);
    ~Form() override;

    const QString &formName() const { return m_formName; }

    // Adds a control at the end of the creation order.
    Control *addControl(ControlKind kind, const QString &name, int index = 0);
    // All controls in creation order.
    const std::vector<Control *> &controls() const { return m_order; }
    // The control of that name and index, or null.
    Control *control(const QString &name, int index = 0) const;
    // The first control whose name equals the text, or null.
    Control *gc(const QString &name) const;
    // Elements of a control array in index order.
    std::vector<Control *> elements(const QString &name) const;
    // A new array element cloned from element 0 (look and size), hidden. When
    // the element exists already it is returned as it is.
    Control *createElement(const QString &name, int index);
    // Removes an array element other than 0.
    void removeElement(const QString &name, int index);

    void setBackgroundColor(const QColor &c);
    QColor backgroundColor() const { return m_backColor; }
    // Drawn at its natural size from the view's top-left corner.
    void setBackgroundPicture(const QPixmap &p);
    const QPixmap &backgroundPicture() const { return m_background; }

    const DesignMapping &mapping() const { return m_mapping; }
    // Screen point of the form to design point.
    QPointF toDesign(QPointF screen) const;

signals:
    void mappingChanged();
    // The form has been painted for the first time.
    void firstPainted();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    // Tab and Shift+Tab walk the view's controls (control_access.cpp).
    bool focusNextPrevChild(bool next) override;

private:
    void extendBackgroundIntoBars(QPainter &p);

    QString m_formName;
    std::vector<std::unique_ptr<Control>> m_owned;
    std::vector<Control *> m_order;
    QColor m_backColor = QColor(192, 192, 192);
    QPixmap m_background;
    DesignMapping m_mapping;
    bool m_painted = false;
};

} // namespace keystrel::forms
