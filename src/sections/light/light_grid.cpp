// The light grid: the buttons' tags, places, shapes and rotated labels, built
// from the settings at every entry, and which controls the section shows.
#include "sections/light/light_section.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "common/text_rules.h"
#include "forms/form.h"
#include "forms/setting_text.h"
#include "sections/light/light_layout.h"
#include "servers/house_link.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>
#include <utility>

namespace keystrel::light {

using forms::Control;

namespace {

const QColor kIconBack(218, 218, 218);

Box boxOf(const Control &c)
{
    return {c.left(), c.top(), c.width(), c.height()};
}

void moveTo(Control &c, const Box &b)
{
    c.move(b.x, b.y);
}

QPolygonF polygonOf(const skin::Polygon4 &p)
{
    QPolygonF poly;
    for (const auto &[x, y] : p)
        poly << QPointF(x, y);
    return poly;
}

} // namespace

// Rebuilds the grid from the settings. The buttons are read first, PlaceButtons then makes and
// places their controls, and the loop after it fills in pictures, tags, names and label text.
// Visibility is settled later by ControlOff, which goes by the tags set here, so it has to run
// afterwards. m_ctx.mutableSkin must be set, as it is used without a check.
void LightSection::LoadTags()
{
    const std::string &ini = m_ctx.iniPath;
    namespace O = keys::options;
    // The address as the settings have it now: the same one keeps the
    // binding and what the server announced.
    m_link->bind(ini);
    m_labelFont = ReadSetting(ini, O::kSection, O::kDefaultLabelFont, O::kDefaultLabelFontDefault);
    if (m_ctx.setFullScreen)
        m_ctx.setFullScreen(ReadSetting(ini, O::kSection, O::kFullScreen, O::kFullScreenDefault) == "1");

    m_grid = readGridSettings(m_read);
    skin::SkinState &skin = *m_ctx.mutableSkin;
    // The result is written back to the skin and is the input at the next entry. With no size from
    // the skin and 40 in the settings, "40" is stored here, and a later change of that key has no
    // effect while the stored value starts with a number other than 0.
    skin.defaultImageWidth = defaultImageWidth(m_read, skin.defaultImageWidth);
    skin.defaultImageHeight = defaultImageHeight(m_read, skin.defaultImageHeight);
    if (auto file = defaultButtonPicture(m_read, true, skin.onPictureTaken)) {
        skin.onButtonPicture = loadPicture(m_ctx.imagesPath + *file);
        // Set as soon as a file name was used, whether or not the picture could be loaded, so the
        // next entry does not load it again.
        skin.onPictureTaken = true;
    }
    if (auto file = defaultButtonPicture(m_read, false, skin.offPictureTaken)) {
        skin.offButtonPicture = loadPicture(m_ctx.imagesPath + *file);
        skin.offPictureTaken = true;
    }

    // Index 0 unused, like the control arrays.
    std::vector<ButtonSettings> buttons(static_cast<std::size_t>(m_grid.count) + 1);
    for (int i = 1; i <= m_grid.count; ++i)
        buttons[static_cast<std::size_t>(i)] = readButton(m_read, i);
    m_commands.assign(buttons.size(), {});
    // Has to come before the loop: it creates the controls that the loop looks up, and a button
    // whose controls are not found is skipped.
    PlaceButtons(buttons);

    const int fontSizeMod = skin.fontSizeOffset;
    for (int i = 1; i <= m_grid.count; ++i) {
        Control *a = element("light_a", i), *b = element("light_b", i), *icon = element("light_icon", i),
                *label = element("light_Label", i);
        if (!a || !b || !icon || !label)
            continue;
        const ButtonSettings &button = buttons[static_cast<std::size_t>(i)];
        auto picture = [&](const std::optional<std::string> &own, const QPixmap &fallback) {
            if (!own)
                return fallback;
            QPixmap pic = loadPicture(m_ctx.imagesPath + *own);
            return pic.isNull() ? fallback : pic; // an unreadable picture falls back to the default
        };
        a->setPicture(picture(button.onPicture, skin.onButtonPicture));
        // The tag carries the command and also decides visibility: ControlOff shows a light
        // control only when its tag is not kErr.
        a->setTag(forms::fromSettingText(button.onCommand));
        b->setPicture(picture(button.offPicture, skin.offButtonPicture));
        b->setTag(forms::fromSettingText(button.offCommand));
        icon->setTag(forms::fromSettingText(button.statusKey));
        m_commands[static_cast<std::size_t>(i)] = {QByteArray::fromStdString(button.onCommand),
                                                   QByteArray::fromStdString(button.offCommand),
                                                   QByteArray::fromStdString(button.deviceCode),
                                                   forms::lineFromSettingText(button.labelLine2.empty()
                                                           ? button.labelLine1
                                                           : button.labelLine1 + " " + button.labelLine2),
                                                   std::nullopt, false};
        label->setTag(forms::fromSettingText(button.offCommand));
        // What assistive tools call the parts; the label box by its lines.
        const QString light = QStringLiteral("Light %1").arg(i);
        a->setAccessibleName(light + QStringLiteral(" on"));
        b->setAccessibleName(light + QStringLiteral(" off"));
        icon->setAccessibleName(light + QStringLiteral(" status"));
        // With both lines empty the joined text is a single space; simplified() removes it, so the
        // test below falls back to the plain "Light" name with the number.
        const QString lines = forms::fromSettingText(button.labelLine1 + " " + button.labelLine2).simplified();
        label->setAccessibleName(lines.isEmpty() ? light : lines);
        // Cleared first, so that the two lines are not painted over those of an earlier entry.
        label->clearSurface();
        const QString face = forms::fromSettingText(m_labelFont);
        const double height = 14 + fontSizeMod;
        // -1 for y asks for centring along the box. The first line starts at x 1 and the second
        // just past the middle; both are bold at 14 pixels plus the skin's offset, so an offset of
        // 2 gives 16.
        DrawLabelText(*label, forms::fromSettingText(button.labelLine1), 1, -1, face, height, 700);
        DrawLabelText(*label, forms::fromSettingText(button.labelLine2), secondLineX(label->width(), fontSizeMod),
                      -1, face, height, 700);
    }
    // Buttons left from an earlier, larger count are hidden by their tag.
    for (const char *name : {"light_a", "light_b", "light_icon", "light_Label", "light_status"})
        for (Control *c : m_window.elements(QString::fromLatin1(name)))
            if (c->index() > m_grid.count)
                c->setTag(kErr);

    if (Control *notice = element("light_notice", 0)) {
        const bool tooMany = m_grid.configuredCount > kMaxButtons;
        notice->setTag(tooMany ? QString() : kErr);
        notice->setCaption(tooMany ? QStringLiteral("Showing the first %1 of %2 buttons: the column holds %1.")
                                         .arg(kMaxButtons)
                                         .arg(m_grid.configuredCount)
                                   : QString());
    }

    for (int n = 0; n < 2; ++n) {
        const std::string command = ReadSetting(ini, "Section1",
                                                n == 0 ? keys::section::kInfoCustom1 : keys::section::kInfoCustom2,
                                                keys::section::kInfoCustomDefault);
        m_infoCommands[n] = QByteArray::fromStdString(command);
        if (Control *line = m_window.control(n == 0 ? QStringLiteral("always_Custom1") : QStringLiteral("always_Custom2")))
            line->setTag(forms::fromSettingText(command));
    }
}

// The labels form a chain: a button without a place of its own goes below the label before it,
// starting from the one at index 0, so the loop must run upwards. Controls made at an earlier
// entry keep their connections and are only moved.
void LightSection::PlaceButtons(const std::vector<ButtonSettings> &buttons)
{
    const skin::SkinState &skin = *m_ctx.skin;
    // Without a skin the buttons still need room: the skin's default spacing.
    const int buttonWidth = skin.paths.active() ? skin.lightButtonWidth : 80;
    for (int i = 1; i < static_cast<int>(buttons.size()); ++i) {
        for (const char *name : {"light_a", "light_b"}) {
            // Asked before createElement, because afterwards the control exists either way.
            // Connecting again at each entry would make one click send its command several times.
            const bool existed = element(name, i) != nullptr;
            Control *c = m_window.createElement(QString::fromLatin1(name), i);
            if (c && !existed) {
                const bool on = name[6] == 'a';
                connect(c, &Control::clicked, this, [this, i, on] {
                    // A long press sets m_held and opens the level panel; the click that comes
                    // with its release is swallowed here, once, so that holding a button does not
                    // also switch the light.
                    if (!std::exchange(m_held, false))
                        SetDevice(i, on);
                });
                connect(c, &Control::pressed, this, [this, i] { buttonPressed(i); });
                connect(c, &Control::released, m_hold, &QTimer::stop);
            }
        }
        const bool iconExisted = element("light_icon", i) != nullptr;
        Control *icon = m_window.createElement(QStringLiteral("light_icon"), i);
        // Watched, not connected: without the extensions the picture stays
        // the plain picture it always was, to the keyboard and the tools.
        if (icon && !iconExisted && icon->widget())
            icon->widget()->installEventFilter(this);
        Control *label = m_window.createElement(QStringLiteral("light_Label"), i);
        m_window.createElement(QStringLiteral("light_status"), i);
        const bool levelExisted = element("light_level", i) != nullptr;
        Control *level = m_window.createElement(QStringLiteral("light_level"), i);
        if (level && !levelExisted) {
            if (level->widget())
                level->widget()->setAttribute(Qt::WA_TransparentForMouseEvents);
            level->setAccessibleName(QStringLiteral("Light %1 level").arg(i));
        }
        Control *a = element("light_a", i), *b = element("light_b", i);
        Control *previous = element("light_Label", i - 1);
        if (!a || !b || !icon || !label || !previous)
            continue;
        // The label moves first, since placeButton is given its new box and lines up the other
        // parts with it.
        moveTo(*label, placeLabel(buttons[static_cast<std::size_t>(i)].posXY, boxOf(*previous), boxOf(*label)));
        ButtonPlaces places = placeButton(boxOf(*label), boxOf(*a), boxOf(*b), boxOf(*icon), buttonWidth);
        moveTo(*a, places.on);
        moveTo(*b, places.off);
        moveTo(*icon, places.icon);
        placeLevel(i);
        for (Control *c : {label, a, b, icon})
            c->setVisible(true);
    }
}

// The button pairs share two shapes, one for on and one for off. Runs after LoadTags, which makes
// the elements and sets the count.
void LightSection::ShapeButtons()
{
    const skin::SkinState &skin = *m_ctx.skin;
    auto polygon = [&](const std::vector<std::string> &xs, const std::vector<std::string> &ys, const char *defX,
                       const char *defY) {
        // No skin, or a list of fewer than four points: the default shape.
        std::optional<skin::Polygon4> p;
        if (skin.regionsRead)
            p = skin::regionPolygon(xs, ys);
        if (!p)
            p = skin::regionPolygon(splitCommas(defX), splitCommas(defY));
        // The default lists have to hold four points or more: their result is used here without
        // another check.
        return polygonOf(*p);
    };
    const QPolygonF on = polygon(skin.onXRegion, skin.onYRegion, skin::kDefaultOnXRegion, skin::kDefaultOnYRegion);
    const QPolygonF off =
        polygon(skin.offXRegion, skin.offYRegion, skin::kDefaultOffXRegion, skin::kDefaultOffYRegion);
    for (int i = 1; i <= m_grid.count; ++i) {
        if (Control *a = element("light_a", i))
            a->setMaskPolygon(on);
        if (Control *b = element("light_b", i))
            b->setMaskPolygon(off);
    }
}

// Sets the visibility of the whole window for this section: light controls are hidden and come
// back only with a usable tag and the prefix, the Timer controls are left as they are, and
// everything else is shown.
void LightSection::ControlOff(const QString &prefix)
{
    for (Control *c : m_window.controls()) {
        const QString &name = c->name();
        if (name.left(5).toLower() == QLatin1String("light"))
            c->setVisible(false);
        else if (!name.startsWith(QLatin1String("Timer")))
            c->setVisible(true);
        // Undoes the hiding above. With the prefix "light", a light_a that has a command is shown,
        // while a template or a light_notice with the tag kErr stays hidden.
        if (c->tag() != kErr && name.startsWith(prefix))
            c->setVisible(true);
        if (name.startsWith(QLatin1String("light_icon")))
            blankIcon(*c);
    }
}

void LightSection::blankIcon(Control &icon)
{
    icon.clearPicture();
    icon.setBackColor(kIconBack);
    icon.setBackOpaque(true);
}

void LightSection::DrawLabelText(Control &box, const QString &text, double x, double y, const QString &face,
                                 double height, int weight)
{
    QFont font(face);
    // A strongly negative font offset could give 0 or less, which Qt does not accept as a pixel
    // size: 14 - 20 becomes 1.
    font.setPixelSize(std::max(1, int(std::lround(height))));
    font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    // Centre in the font the text is drawn with, so the lines really sit in
    // the middle of the box.
    const QFontMetricsF metrics(font);
    if (x < 0)
        x = centredX(box.width(), metrics.height());
    // The turned text runs upwards from y, so its start lies below the middle by half its length:
    // a box of 61 and a text of 41 give 51, and the text ends at 10.
    if (y < 0)
        y = centredY(box.height(), metrics.horizontalAdvance(text));
    const QColor colour = box.foreColor();
    box.paintOnSurface([&](QPainter &p) {
        p.save();
        p.setFont(font);
        p.setPen(colour);
        // Turned 90 degrees to read from bottom to top; (x, y) is the text's
        // top-left corner before the turn.
        p.translate(x, y);
        p.rotate(-90);
        // drawText places the baseline, so the ascent is added to bring the top of the line to x.
        p.drawText(QPointF(0, metrics.ascent()), text);
        p.restore();
    });
}

} // namespace keystrel::light
