// Properties by name, as skins and settings name them: each maps onto the
// typed setter, and a name the control's kind lacks is refused.
#include "forms/control.h"

#include <QLineEdit>

namespace keystrel::forms {

// Red is in the lowest byte and blue in the highest, the reverse of the usual web order: 0xFF8000
// gives red 0, green 128, blue 255. Bits above the 24th are ignored.
QColor toQColor(unsigned rgb24)
{
    return QColor(int(rgb24 & 0xff), int((rgb24 >> 8) & 0xff), int((rgb24 >> 16) & 0xff));
}

// The inverse of toQColor; transparency is dropped, as the number has no room for it.
unsigned fromQColor(const QColor &c)
{
    return unsigned(c.red()) | (unsigned(c.green()) << 8) | (unsigned(c.blue()) << 16);
}

namespace {

bool equalsName(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// An invalid QVariant means that this kind of control has no such property. setNamedProperty asks
// here first, so a new name must be added in both methods or setting it is refused.
QVariant Control::namedProperty(const QString &n) const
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
        // Colours leave as numbers in the byte order of fromQColor, and the setter reads them back
        // the same way.
        if (equalsName(n, "ForeColor"))
            return fromQColor(foreColor());
    }
    if (hasBackColor()) {
        if (equalsName(n, "BackColor"))
            return fromQColor(backColor());
        // Reads as 1 or 0, though the setter takes any number other than 0 as opaque.
        if (equalsName(n, "BackStyle"))
            return m_props.backOpaque ? 1 : 0;
    }
    if (hasBorder()) {
        if (equalsName(n, "BorderColor"))
            return fromQColor(borderColor());
        if (equalsName(n, "BorderStyle"))
            return m_props.border == BorderStyle::None ? 0 : 1;
    }
    // Both names mean the same text. An empty caption is still a valid QVariant, so a control
    // without text can be given some.
    if (equalsName(n, "Caption") || equalsName(n, "Text"))
        return isTimer() || isLine() ? QVariant() : QVariant(caption());
    if (equalsName(n, "Visible"))
        return isVisible();
    // For a timer, enabled means running, and setting it starts or stops the timer.
    if (equalsName(n, "Enabled"))
        return isTimer() ? isRunning() : isEnabled();
    if (equalsName(n, "Tag"))
        return tag();
    if (isTimer() && equalsName(n, "Interval"))
        return interval();
    return {};
}

bool Control::setNamedProperty(const QString &n, const QVariant &v)
{
    // The current value is read only to learn whether the name exists for this kind. Past this
    // point the branches below need not check the kind again, except where one name acts
    // differently on a timer.
    if (!namedProperty(n).isValid())
        return false;
    bool ok = true;
    bool numeric = false;
    // Text that spells a number counts too: "12.5" gives 12.5, while "wide" leaves numeric false.
    const double number = v.toDouble(&numeric);
    // The names whose values must be numbers. They are checked before any setter runs; a new
    // numeric property belongs in this list as well as in the chain below.
    static const char *const numericNames[] = {"Left", "Top", "Width", "Height", "X1", "Y1", "X2", "Y2",
                                               "FontSize", "ForeColor", "BackColor", "BackStyle",
                                               "BorderColor", "BorderStyle", "Interval"};
    for (const char *name : numericNames)
        if (equalsName(n, name) && !numeric)
            return false; // a value that is not a number changes nothing
    auto num = [&] { return number; };
    // Position, size and line ends are set in pairs, so each branch passes the current value of
    // the other half. Setting Left to 40 on a control at (10, 20) moves it to (40, 20).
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
        // A control with a line edit gets the text there as well as in its caption.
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
    // Only the whole-number conversions for colours, styles and the interval can clear ok; the
    // other branches leave it true.
    return ok;
}


} // namespace keystrel::forms
