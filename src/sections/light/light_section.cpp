// Light section entry, device states, the poll and the event panel.
#include "sections/light/light_section.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "common/text_rules.h"
#include "forms/form.h"
#include "forms/setting_text.h"
#include "sections/light/light_layout.h"
#include "serverlink/command_channel.h"

#include <QFontMetricsF>
#include <QListWidget>
#include <QPainter>

namespace keystrel::light {

using forms::Control;
using forms::ControlKind;
namespace K = keys::lights;

namespace {

const QString kErr = QStringLiteral("err");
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

QPixmap loadPicture(const std::string &path)
{
    return QPixmap(QString::fromStdString(path));
}

} // namespace

LightSection::LightSection(forms::Form &window, CommandChannel &channel, Context context, Control *pollTimer)
    : QObject(&window), m_window(window), m_channel(&channel), m_ctx(std::move(context)), m_poll(pollTimer)
{
    addControls();
    if (m_poll)
        connect(m_poll, &Control::timeout, this, [this] { pollTick(); });
}

LightSection::~LightSection()
{
    m_closing = true;
}

void LightSection::close()
{
    m_closing = true;
    m_pollActive = false;
    if (m_poll)
        m_poll->stop();
}

bool LightSection::alive(const QPointer<LightSection> &self) const
{
    return self && !self->m_closing && self->m_channel;
}

Control *LightSection::element(const char *name, int index) const
{
    return m_window.control(QString::fromLatin1(name), index);
}

std::string LightSection::read(const std::string &key, const std::string &def) const
{
    return ReadSetting(m_ctx.iniPath, K::kSection, key, def);
}

QByteArray LightSection::hostBaseUrl() const
{
    return m_channel ? m_channel->baseUrl() : QByteArray();
}

void LightSection::addControls()
{
    auto add = [this](ControlKind kind, const char *name, QRectF box, const QString &tag) {
        Control *c = m_window.addControl(kind, QString::fromLatin1(name));
        c->setBox(box);
        c->setTag(tag);
        c->setVisible(false);
        return c;
    };
    Control *label = add(ControlKind::PictureBox, "light_Label", QRectF(58, 128, 39, 61), kErr);
    label->setFont(QStringLiteral("Arial"), 8.25);
    for (const char *name : {"light_a", "light_b"}) {
        Control *b = add(ControlKind::PictureButton, name, QRectF(name[6] == 'a' ? 100 : 160, 128, 80, 60), kErr);
        b->setBackColor(QColor(192, 192, 192));
        b->setBackOpaque(true);
        b->setFont(QStringLiteral("Arial"), 9.75, true);
        // Shown only while the button has no picture, so a grid without
        // pictures is still usable.
        b->setCaption(name[6] == 'a' ? QStringLiteral("On") : QStringLiteral("Off"));
    }
    Control *icon = add(ControlKind::Label, "light_icon", QRectF(244, 138, 31, 41), kErr);
    icon->setBackColor(kIconBack);
    icon->setBackOpaque(true);
    Control *status = add(ControlKind::TextBox, "light_status", QRectF(66, 150, 23, 19), kErr);
    status->setNamedProperty(QStringLiteral("Text"), QStringLiteral("Unknown"));

    Control *heading = add(ControlKind::Label, "light_column_label", QRectF(81, 85, 150, 29), QString());
    heading->setBackColor(QColor(192, 192, 255));
    heading->setBackOpaque(true);
    heading->setForeColor(QColor(0, 0, 128));
    heading->setBorderStyle(forms::BorderStyle::Fixed);
    heading->setAlignment(Qt::AlignCenter);
    heading->setFont(QStringLiteral("Century Gothic"), 15.75, true);

    Control *border = add(ControlKind::RoundedRect, "light_border", QRectF(36, 102, 976, 524), QString());
    border->setBorderStyle(forms::BorderStyle::Fixed);
    border->setBorderColor(QColor(192, 192, 255));
    border->setBorderWidth(2);
    border->setBackOpaque(false);

    Control *events = add(ControlKind::ListBox, "light_lstEvent", QRectF(38, 490, 444, 132), kErr);
    events->setBackColor(QColor(192, 192, 192));
    events->setFont(QStringLiteral("Arial"), 9.75);
    Control *execute = add(ControlKind::PushButton, "light_cmdExecuteEvent", QRectF(490, 489, 94, 44), kErr);
    execute->setCaption(QStringLiteral("Execute Event"));
    Control *update = add(ControlKind::PushButton, "light_MessageCommand", QRectF(490, 536, 94, 44), kErr);
    update->setCaption(QStringLiteral("Update Status"));
    connect(execute, &Control::clicked, this, [this, events] {
        QListWidgetItem *item = events->listWidget() ? events->listWidget()->currentItem() : nullptr;
        // The event's name goes back exactly as the server sent it.
        if (item && !m_closing && m_channel)
            m_channel->SendCmd("ev" + item->data(Qt::UserRole).toByteArray());
    });
    connect(update, &Control::clicked, this, [this] { UpdateHSStatus(); });

    // Said where a user looks when the settings ask for more buttons than the column holds.
    Control *notice = add(ControlKind::Label, "light_notice", QRectF(48, 600, 952, 20), kErr);
    notice->setFont(QStringLiteral("Arial"), 9.75, true);
    notice->setForeColor(QColor(128, 0, 0));
    notice->setAlignment(Qt::AlignRight);
}

QCoro::Task<> LightSection::enter()
{
    if (m_closing || !m_channel)
        co_return;
    ++m_generation;
    LoadTags();
    const skin::SkinState &skin = *m_ctx.skin;
    if (skin.paths.active()) {
        const std::string bg = ReadSetting(skin.paths.file, "Section1", "Background", "");
        if (!bg.empty()) {
            QPixmap pic = loadPicture(skin::skinFilePath(skin.paths, bg));
            if (!pic.isNull())
                m_window.setBackgroundPicture(pic);
        }
    }
    ShapeButtons();
    if (Control *title = m_window.control(QStringLiteral("always_lblControl")))
        title->setCaption(forms::fromSettingText(
            ReadSetting(m_ctx.iniPath, "Section1", keys::section::kMainLabel, "Section 1")));
    if (Control *heading = element("light_column_label", 0))
        heading->setCaption(
            forms::fromSettingText(ReadSetting(m_ctx.iniPath, "Section1", keys::section::kColumn1, "Column 1")));
    ControlOff(QStringLiteral("light"));
    co_await UpdateHSStatus();
}

void LightSection::LoadTags()
{
    const std::string &ini = m_ctx.iniPath;
    namespace O = keys::options;
    const std::string host = ReadSetting(ini, O::kSection, O::kHostName, "err");
    const std::string port = ReadSetting(ini, O::kSection, O::kHostPort, "8888");
    m_channel->setBaseUrl(QByteArray::fromStdString("http://" + host + ":" + port + "/"));
    m_labelFont = ReadSetting(ini, O::kSection, O::kDefaultLabelFont, "Arial");
    if (m_ctx.setFullScreen)
        m_ctx.setFullScreen(ReadSetting(ini, O::kSection, O::kFullScreen, "1") == "1");

    m_defaultOnImage = read(K::kDefaultOn, "light_on.gif");
    m_defaultOffImage = read(K::kDefaultOff, "light_off.gif");
    m_defaultUnknownImage = read(K::kDefaultUnknown, "light_unknown.gif");

    skin::SkinState &skin = *m_ctx.mutableSkin;
    if (leadingNumber(skin.defaultImageWidth) == 0)
        skin.defaultImageWidth = read(K::kDefaultWidth, "25");
    if (leadingNumber(skin.defaultImageHeight) == 0)
        skin.defaultImageHeight = read(K::kDefaultHeight, "25");
    if (std::string v = read(K::kDefaultOnButton, "err"); v != "err" && !skin.onPictureTaken) {
        skin.onButtonPicture = loadPicture(m_ctx.imagesPath + v);
        skin.onPictureTaken = true;
    }
    if (std::string v = read(K::kDefaultOffButton, "err"); v != "err" && !skin.offPictureTaken) {
        skin.offButtonPicture = loadPicture(m_ctx.imagesPath + v);
        skin.offPictureTaken = true;
    }

    m_configuredCount = light::buttonCount(read(K::kButtonCount, "0"));
    m_buttonCount = std::min(m_configuredCount, kMaxButtons);
    m_commands.assign(static_cast<std::size_t>(m_buttonCount) + 1, {});
    PlaceButtons(m_buttonCount);

    const int fontSizeMod = skin.fontSizeOffset;
    for (int i = 1; i <= m_buttonCount; ++i) {
        Control *a = element("light_a", i), *b = element("light_b", i), *icon = element("light_icon", i),
                *label = element("light_Label", i);
        if (!a || !b || !icon || !label)
            continue;
        auto picture = [&](const char *key, const QPixmap &fallback) {
            const std::string name = read(K::buttonKey(i, key), "err");
            if (name == "err")
                return fallback;
            QPixmap own = loadPicture(m_ctx.imagesPath + name);
            return own.isNull() ? fallback : own; // an unreadable picture falls back to the default
        };
        a->setPicture(picture(K::kAImage, skin.onButtonPicture));
        const std::string onCommand = read(K::buttonKey(i, K::kACode), "err");
        a->setTag(forms::fromSettingText(onCommand));
        b->setPicture(picture(K::kBImage, skin.offButtonPicture));
        const std::string offCommand = read(K::buttonKey(i, K::kBCode), "err");
        b->setTag(forms::fromSettingText(offCommand));
        icon->setTag(forms::fromSettingText(statusKey(offCommand)));
        m_commands[static_cast<std::size_t>(i)] = {QByteArray::fromStdString(onCommand),
                                                   QByteArray::fromStdString(offCommand),
                                                   QByteArray::fromStdString(deviceCode(statusKey(offCommand)))};
        label->setTag(forms::fromSettingText(offCommand));
        label->clearSurface();
        const QString face = forms::fromSettingText(m_labelFont);
        const double height = 14 + fontSizeMod;
        DrawLabelText(*label, forms::fromSettingText(read(K::buttonKey(i, K::kLabelLine1), "")), 1, -1, face,
                      height, 700);
        DrawLabelText(*label, forms::fromSettingText(read(K::buttonKey(i, K::kLabelLine2), "")),
                      secondLineX(label->width(), fontSizeMod), -1, face, height, 700);
    }
    // Buttons left from an earlier, larger count are hidden by their tag.
    for (const char *name : {"light_a", "light_b", "light_icon", "light_Label", "light_status"})
        for (Control *c : m_window.elements(QString::fromLatin1(name)))
            if (c->index() > m_buttonCount)
                c->setTag(kErr);

    if (Control *notice = element("light_notice", 0)) {
        const bool tooMany = m_configuredCount > kMaxButtons;
        notice->setTag(tooMany ? QString() : kErr);
        notice->setCaption(tooMany ? QStringLiteral("Showing the first %1 of %2 buttons: the column holds %1.")
                                         .arg(kMaxButtons)
                                         .arg(m_configuredCount)
                                   : QString());
    }

    for (int n = 0; n < 2; ++n) {
        const std::string command = ReadSetting(ini, "Section1", n == 0 ? keys::section::kInfoCustom1 : keys::section::kInfoCustom2, "err");
        m_infoCommands[n] = QByteArray::fromStdString(command);
        if (Control *line = m_window.control(n == 0 ? QStringLiteral("always_Custom1") : QStringLiteral("always_Custom2")))
            line->setTag(forms::fromSettingText(command));
    }
}

void LightSection::PlaceButtons(int count)
{
    const skin::SkinState &skin = *m_ctx.skin;
    // Without a skin the buttons still need room: the skin's default spacing.
    const int buttonWidth = skin.paths.active() ? skin.lightButtonWidth : 80;
    for (int i = 1; i <= count; ++i) {
        for (const char *name : {"light_a", "light_b"}) {
            const bool existed = element(name, i) != nullptr;
            Control *c = m_window.createElement(QString::fromLatin1(name), i);
            if (c && !existed) {
                const bool on = name[6] == 'a';
                connect(c, &Control::clicked, this, [this, i, on] { SetDevice(i, on); });
            }
        }
        Control *icon = m_window.createElement(QStringLiteral("light_icon"), i);
        Control *label = m_window.createElement(QStringLiteral("light_Label"), i);
        m_window.createElement(QStringLiteral("light_status"), i);
        Control *a = element("light_a", i), *b = element("light_b", i);
        Control *previous = element("light_Label", i - 1);
        if (!a || !b || !icon || !label || !previous)
            continue;
        moveTo(*label, placeLabel(read(K::buttonKey(i, K::kPosXY), "err"), boxOf(*previous), boxOf(*label)));
        ButtonPlaces places = placeButton(boxOf(*label), boxOf(*a), boxOf(*b), boxOf(*icon), buttonWidth);
        moveTo(*a, places.on);
        moveTo(*b, places.off);
        moveTo(*icon, places.icon);
        for (Control *c : {label, a, b, icon})
            c->setVisible(true);
    }
}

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
        return polygonOf(*p);
    };
    const QPolygonF on = polygon(skin.onXRegion, skin.onYRegion, skin::kDefaultOnXRegion, skin::kDefaultOnYRegion);
    const QPolygonF off =
        polygon(skin.offXRegion, skin.offYRegion, skin::kDefaultOffXRegion, skin::kDefaultOffYRegion);
    for (int i = 1; i <= m_buttonCount; ++i) {
        if (Control *a = element("light_a", i))
            a->setMaskPolygon(on);
        if (Control *b = element("light_b", i))
            b->setMaskPolygon(off);
    }
}

void LightSection::ControlOff(const QString &prefix)
{
    for (Control *c : m_window.controls()) {
        const QString &name = c->name();
        if (name.left(5).toLower() == QLatin1String("light"))
            c->setVisible(false);
        else if (!name.startsWith(QLatin1String("Timer")))
            c->setVisible(true);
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
    font.setPixelSize(std::max(1, int(std::lround(height))));
    font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    // Centre in the font the text is drawn with, so the lines really sit in
    // the middle of the box.
    const QFontMetricsF metrics(font);
    if (x < 0)
        x = centredX(box.width(), metrics.height());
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
        p.drawText(QPointF(0, metrics.ascent()), text);
        p.restore();
    });
}

QCoro::Task<> LightSection::UpdateHSStatus()
{
    QPointer<LightSection> self(this);
    const int generation = m_generation;
    for (int i = 1; i <= m_buttonCount; ++i) {
        Control *icon = element("light_icon", i);
        Control *status = element("light_status", i);
        if (!icon || !status)
            continue;
        if (hasStatus(icon->tag().toStdString())) {
            icon->setVisible(true);
            co_await OneDeviceSet(i, QByteArray());
            if (!alive(self) || self->m_generation != generation)
                co_return; // gone, or a newer entry asks for the states now
        } else {
            status->setNamedProperty(QStringLiteral("Text"), kErr);
            icon->setVisible(false);
        }
    }
    emit statusUpdated();
}

QCoro::Task<> LightSection::OneDeviceSet(int i, QByteArray state)
{
    QPointer<LightSection> self(this);
    if (!alive(self) || i < 1 || i > m_buttonCount)
        co_return;
    const int generation = m_generation;
    if (state.isEmpty()) {
        QPointer<CommandChannel> channel = m_channel;
        state = co_await channel->StatusCode(m_commands[static_cast<std::size_t>(i)].deviceCode);
        // An answer about a grid that has been rebuilt since is not shown:
        // button i may now be another device, or not be there at all.
        if (!alive(self) || self->m_generation != generation)
            co_return;
    }
    showState(i, state);
}

void LightSection::showState(int i, const QByteArray &state)
{
    Control *icon = element("light_icon", i);
    Control *status = element("light_status", i);
    if (!icon || !status)
        return;
    status->setNamedProperty(QStringLiteral("Text"), forms::fromSettingText(state.toStdString()));
    if (state != "on" && state != "off" && state != "unknown") {
        icon->setVisible(false);
        return;
    }
    const skin::SkinState &skin = *m_ctx.skin;
    const int width = imageSize(read(K::buttonKey(i, K::kImageWidth), skin.defaultImageWidth), 25);
    const int height = imageSize(read(K::buttonKey(i, K::kImageHeight), skin.defaultImageHeight), 25);
    icon->resize(width + 4, height + 4);
    std::string file;
    if (state == "on")
        file = read(K::buttonKey(i, K::kImageOn), m_defaultOnImage);
    else if (state == "off")
        file = read(K::buttonKey(i, K::kImageOff), m_defaultOffImage);
    else
        file = read(K::buttonKey(i, K::kImageUnknown), m_defaultUnknownImage);
    blankIcon(*icon);
    QPixmap pic = loadPicture(m_ctx.imagesPath + file);
    if (!pic.isNull())
        icon->setPicture(pic);
}

QCoro::Task<> LightSection::SetDevice(int i, bool on)
{
    QPointer<LightSection> self(this);
    if (!alive(self) || i < 1 || i > m_buttonCount)
        co_return;
    const int generation = m_generation;
    // Plain locals, not temporaries inside the co_await expressions: the
    // compiler mishandles conditional temporaries there.
    const QByteArray command = on ? m_commands[static_cast<std::size_t>(i)].on : m_commands[static_cast<std::size_t>(i)].off;
    const QByteArray state(on ? "on" : "off");
    QPointer<CommandChannel> channel = m_channel;
    co_await channel->QueryServer(command);
    if (!alive(self) || self->m_generation != generation)
        co_return;
    co_await OneDeviceSet(i, state);
}

QCoro::Task<> LightSection::LoadDeviceLists()
{
    QPointer<LightSection> self(this);
    if (!alive(self))
        co_return;
    QPointer<CommandChannel> channel = m_channel;
    const int devices = countOf((co_await channel->SendCmd("device:count")).toStdString());
    if (!alive(self))
        co_return;
    const int events = countOf((co_await channel->SendCmd("et:count")).toStdString());
    for (int i = 1; i <= devices; ++i) {
        for (const char *what : {"device:name:", "device:code:", "device:location:"}) {
            if (!alive(self))
                co_return;
            co_await channel->SendCmd(what + QByteArray::number(i));
        }
    }
    if (!alive(self))
        co_return;
    Control *list = element("light_lstEvent", 0);
    if (list && list->listWidget())
        list->listWidget()->clear();
    for (int i = 1; i <= events; ++i) {
        if (!alive(self))
            co_return;
        const QByteArray name = co_await channel->SendCmd("et:name:" + QByteArray::number(i));
        if (!alive(self))
            co_return;
        list = element("light_lstEvent", 0);
        if (list && list->listWidget()) {
            auto *item = new QListWidgetItem(forms::fromSettingText(name.toStdString()));
            item->setData(Qt::UserRole, name);
            list->listWidget()->addItem(item);
        }
    }
}

void LightSection::setPollActive(bool active)
{
    m_pollActive = active;
    if (!m_poll)
        return;
    // A running tick switches the timer on again itself when it ends.
    if (active && !m_tickRunning && !m_closing)
        m_poll->start();
    else if (!active)
        m_poll->stop();
}

QCoro::Task<> LightSection::pollTick()
{
    if (m_tickRunning || m_closing)
        co_return;
    QPointer<LightSection> self(this);
    m_tickRunning = true;
    m_poll->stop();
    const PollTick tick = light::pollTick(m_poll->tag().toStdString(), m_poll->interval());
    m_poll->setInterval(tick.nextInterval);
    m_poll->setTag(QString::fromStdString(tick.nextTag));
    if (tick.refreshAll) {
        co_await UpdateHSStatus();
        if (!alive(self))
            co_return;
        co_await LoadDeviceLists();
    }
    if (tick.infoLines) {
        for (int n = 0; n < 2; ++n) {
            if (!alive(self))
                co_return;
            const QString name = n == 0 ? QStringLiteral("always_Custom1") : QStringLiteral("always_Custom2");
            Control *line = m_window.control(name);
            if (!line || line->tag() == kErr)
                continue;
            QPointer<CommandChannel> channel = m_channel;
            const QByteArray text = co_await channel->SendCmd(m_infoCommands[n]);
            if (!alive(self))
                co_return;
            if ((line = m_window.control(name)))
                line->setCaption(forms::fromSettingText(text.toStdString()));
        }
    }
    if (!alive(self))
        co_return;
    m_tickRunning = false;
    // Only while the light section is open: a tick that outlived the section
    // does not start the poll behind another view.
    if (m_pollActive)
        m_poll->start();
    emit pollTicked();
}

} // namespace keystrel::light
