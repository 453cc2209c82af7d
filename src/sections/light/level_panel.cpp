// The level panel's controls, its bars under a finger, the sets it sends and
// its poll of the open device.
#include "sections/light/level_panel.h"

#include "forms/form.h"
#include "protocol/extensions.h"
#include "servers/house_link.h"

#include <QTimer>
#include <algorithm>

namespace keystrel::light {

using forms::Control;
using forms::ControlKind;

namespace {
// How often the open device's level is read.
constexpr int kPollMs = 2000;
const QString kArial = QStringLiteral("Arial");
const QColor kPanel(0x1E, 0x24, 0x36), kEdge(0x4A, 0x54, 0x75), kFill(0xF2, 0xB1, 0x34);
// The panel's controls in the order they are raised over the grid.
constexpr const char *kParts[] = {"light_fraLevel",   "light_lblLevelName", "light_barLevel",     "light_barColorTemp",
                                  "light_cmdLevelOn", "light_cmdLevelOff",  "light_cmdLevelClose"};
} // namespace

// Takes its time from the steady clock, so setting the system's clock neither closes the panel
// early nor keeps it open. The timer is only set up here; openFor() starts it. The link is held by
// a guarded pointer, since it may go before the panel does.
LevelPanel::LevelPanel(forms::Form &window, servers::HouseLink &link, Press press, Refresh refresh, QObject *parent)
    : QObject(parent), m_window(window), m_link(&link), m_press(std::move(press)), m_refresh(std::move(refresh)),
      m_clock([] { return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now().time_since_epoch()); }),
      m_poll(new QTimer(this))
{
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, [this] { pollTick(); });
    addControls();
}

LevelPanel::~LevelPanel()
{
    // From here usable() is false, so a call that still arrives during teardown sends nothing to
    // the house.
    m_ended = true;
}

bool LevelPanel::usable() const
{
    return !m_ended && m_link;
}

Control *LevelPanel::control(const char *name) const
{
    // Callers use the result without a check, so every name they pass, those in kParts included,
    // must be one that addControls() has added.
    return m_window.control(QString::fromLatin1(name));
}

void LevelPanel::addControls()
{
    auto add = [this](ControlKind kind, const char *name, QRectF box, const QString &spoken) {
        Control *c = m_window.addControl(kind, QString::fromLatin1(name));
        c->setBox(box);
        c->setVisible(false);
        // The section's entry shows every light control not tagged "err":
        // the panel shows only when it opens.
        c->setTag(QStringLiteral("err"));
        c->setAccessibleName(spoken);
        return c;
    };
    // The frame spans 192 to 832 across and 130 to 550 down, and the boxes of all the other parts
    // lie inside it. A part that is moved or added has to stay within these bounds.
    Control *frame = add(ControlKind::Frame, "light_fraLevel", QRectF(192, 130, 640, 420), QStringLiteral("Level"));
    frame->setBackColor(kPanel);
    frame->setBackOpaque(true);
    frame->setBorderStyle(forms::BorderStyle::Fixed);
    frame->setBorderColor(kEdge);

    Control *name = add(ControlKind::Label, "light_lblLevelName", QRectF(216, 146, 480, 44), QString());
    name->setFont(kArial, 20.25, true);
    name->setForeColor(Qt::white);

    auto bar = [&](const char *id, QRectF box, const QString &spoken) {
        Control *b = add(ControlKind::Label, id, box, spoken);
        b->setBackColor(kEdge);
        b->setBackOpaque(true);
        b->setBorderColor(kFill);
        b->setFont(kArial, 18, true);
        b->setForeColor(Qt::white);
        b->setAlignment(Qt::AlignCenter);
        b->setLevel(0.0);
        return b;
    };
    Control *level = bar("light_barLevel", QRectF(216, 206, 592, 110), QStringLiteral("Brightness"));
    // Dragging only changes what the bar shows. The house is sent one set, with the last value,
    // when the finger lifts.
    connect(level, &Control::dragged, this, &LevelPanel::dragLevel);
    connect(level, &Control::released, this, [this] {
        // The flag is cleared before sending because showLevel() does nothing while it is set, and
        // sendSet() ends by showing the value. A release that followed no drag finds it false and
        // sends nothing.
        if (std::exchange(m_draggingLevel, false))
            sendSet(false, m_dragLevel);
    });
    // A value set directly has no drag behind it, so it goes out at once; sendSet() brings it
    // within range.
    connect(level, &Control::valueSet, this, [this](int value) { sendSet(false, value); });

    Control *kelvin = bar("light_barColorTemp", QRectF(216, 336, 592, 70), QStringLiteral("Colour temperature"));
    // Warm on the left, cool on the right, as the bar's colours show.
    kelvin->setBackColor(QColor(0x3A, 0x5A, 0x8C));
    kelvin->setBorderColor(QColor(0xF0, 0x9A, 0x3E));
    kelvin->setFont(kArial, 14.25, true);
    connect(kelvin, &Control::dragged, this, &LevelPanel::dragKelvin);
    connect(kelvin, &Control::released, this, [this] {
        if (std::exchange(m_draggingKelvin, false))
            sendSet(true, m_dragKelvin);
    });
    connect(kelvin, &Control::valueSet, this, [this](int value) { sendSet(true, value); });

    struct Button
    {
        const char *name, *caption;
        double left;
    };
    // Each button is 144 wide, so Close ends at 664 + 144 = 808, level with the right end of the
    // bars (216 + 592).
    for (const Button &spec : { Button { "light_cmdLevelOn", "On", 216 }, Button { "light_cmdLevelOff", "Off", 416 },
             Button { "light_cmdLevelClose", "Close", 664 } }) {
        Control *c = add(ControlKind::PushButton, spec.name, QRectF(spec.left, 436, 144, 80), QString());
        c->setCaption(QString::fromLatin1(spec.caption));
        c->setFont(kArial, 15.75, true);
    }
    control("light_cmdLevelOn")->setAccessibleName(QStringLiteral("Light on"));
    control("light_cmdLevelOff")->setAccessibleName(QStringLiteral("Light off"));
    control("light_cmdLevelClose")->setAccessibleName(QStringLiteral("Close level"));
    // The handler copies `on`, as it runs long after this loop has ended.
    for (bool on : { true, false })
        connect(control(on ? "light_cmdLevelOn" : "light_cmdLevelOff"), &Control::clicked, this, [this, on] {
            touched();
            if (m_logic.isOpen() && usable() && m_press)
                m_press(m_logic.button(), on);
            pollTick(); // the level the press left
        });
    connect(control("light_cmdLevelClose"), &Control::clicked, this, &LevelPanel::close);
    // Pressing any part, the frame and the name included, restarts the idle time.
    for (const char *part : kParts)
        connect(control(part), &Control::pressed, this, &LevelPanel::touched);
}

void LevelPanel::touched()
{
    m_logic.touched(now());
}

// The code and name are taken by value because the coroutine outlives the caller's statement while
// it waits for the caps. Nothing on the panel changes until they have arrived.
QCoro::Task<> LevelPanel::openFor(int button, QByteArray code, QString name)
{
    if (!usable() || code.isEmpty())
        co_return;
    // The panel may be destroyed during the wait. This guarded pointer is the one thing that may
    // be looked at afterwards, before any member is touched.
    QPointer<LevelPanel> self(this);
    QPointer<servers::HouseLink> link = m_link;
    QCoro::Task<protocol::LightCaps> asking = link->caps(code);
    const protocol::LightCaps caps = co_await std::move(asking);
    if (!self || !self->usable())
        co_return;
    // A device without a level opens nothing, and a panel already open for another device stays as
    // it is.
    if (!LevelPanelLogic::opensFor(caps))
        co_return;
    // The logic is opened before the values are shown, since showKelvin() takes the bar's range
    // from the caps stored here.
    m_logic.open(button, code.toStdString(), caps, now());
    // A drag left over from the former device would make showLevel() and showKelvin() return
    // early, and its values would stay on the bars.
    m_draggingLevel = m_draggingKelvin = false;
    control("light_lblLevelName")->setCaption(name);
    // Both bars say "unknown" until the first poll brings the device's answers.
    showLevel(std::nullopt);
    showKelvin(std::nullopt);
    // Raised in the order of kParts, so the frame comes first and the rest end up above it.
    for (const char *part : kParts) {
        Control *c = control(part);
        c->setVisible(std::string_view(part) != "light_barColorTemp" || caps.colortemp);
        if (c->widget())
            c->widget()->raise();
    }
    m_poll->start();
    emit openChanged(true);
    // The first reading is made at once instead of one timer interval, 2000 ms, later.
    co_await pollTick();
}

void LevelPanel::close()
{
    const bool wasOpen = m_logic.isOpen();
    m_logic.close();
    m_poll->stop();
    // Dropping the drags here means that a finger lifted after the panel has closed sends nothing.
    m_draggingLevel = m_draggingKelvin = false;
    for (const char *part : kParts)
        control(part)->setVisible(false);
    if (wasOpen)
        emit openChanged(false);
}

void LevelPanel::end()
{
    // Closed while still usable, then barred: openFor(), the polls and the sets all check usable()
    // and do nothing from now on.
    close();
    m_ended = true;
}

QCoro::Task<> LevelPanel::pollTick()
{
    if (m_logic.closeDue(now())) {
        close();
        co_return;
    }
    // A tick that finds the last one's questions still out is skipped, so
    // a slow house never has them pile up.
    if (m_polling || !usable() || !m_logic.isOpen())
        co_return;
    QPointer<LevelPanel> self(this);
    QPointer<servers::HouseLink> link = m_link;
    // A copy, not a reference: after each wait it is compared with the logic's code, which by then
    // may be empty or another device's.
    const std::string code = m_logic.code();
    const QByteArray device = QByteArray::fromStdString(code);
    m_polling = true;
    // The questions go one after another, the second only once the first is answered. The list is
    // fixed when the loop starts.
    for (const protocol::LightQuery query : m_logic.pollAsks()) {
        const bool level = query == protocol::LightQuery::Level;
        std::optional<int> value;
        if (level) {
            QCoro::Task<std::optional<int>> asking = link->level(device);
            value = co_await std::move(asking);
        } else {
            QCoro::Task<std::optional<int>> asking = link->colorTemp(device);
            value = co_await std::move(asking);
        }
        // With the panel gone, m_polling is gone too, so this leaves without clearing it.
        if (!self)
            co_return;
        // The panel closed, or opened for another device, while it waited.
        if (!usable() || m_logic.code() != code)
            break;
        if (level)
            showLevel(value);
        else
            showKelvin(value);
    }
    m_polling = false;
    // Announced only if the device that was asked is still the one shown.
    if (m_logic.isOpen() && m_logic.code() == code)
        emit valuesShown();
}

void LevelPanel::showLevel(std::optional<int> level)
{
    // The finger wins: an answer that arrives during a drag is dropped, so the bar does not jump
    // away from it. A later poll brings the value again.
    if (m_draggingLevel)
        return;
    Control *bar = control("light_barLevel");
    bar->setCaption(QString::fromStdString(levelText(level)));
    // An unknown level draws an empty bar; only the caption tells it from a level of 0.
    bar->setLevel(level ? barFraction(*level, 0, protocol::kMaxLevel) : 0.0);
    bar->setAccessibleValue(level.value_or(0), protocol::kMaxLevel);
}

void LevelPanel::showKelvin(std::optional<int> kelvin)
{
    if (m_draggingKelvin)
        return;
    const protocol::LightCaps &caps = m_logic.caps();
    Control *bar = control("light_barColorTemp");
    bar->setCaption(QString::fromStdString(kelvinText(kelvin)));
    // In a range of 2700 to 6500, 4600 K fills half the bar: 1900 of 3800. An unknown value fills
    // nothing and is given to assistive tools as the range's lowest.
    bar->setLevel(kelvin ? barFraction(*kelvin, caps.minKelvin, caps.maxKelvin) : 0.0);
    bar->setAccessibleValue(kelvin.value_or(caps.minKelvin), caps.maxKelvin);
}

void LevelPanel::dragLevel(QPointF at)
{
    if (!m_logic.isOpen())
        return;
    // Every move counts as a touch, so a long drag cannot run into the idle closing.
    touched();
    Control *bar = control("light_barLevel");
    m_draggingLevel = true;
    // The position is turned into a value here and kept, so the release sends exactly what the
    // caption last showed.
    m_dragLevel = levelAt(at.x(), bar->width());
    bar->setCaption(QString::fromStdString(levelText(m_dragLevel)));
    bar->setLevel(barFraction(m_dragLevel, 0, protocol::kMaxLevel));
}

void LevelPanel::dragKelvin(QPointF at)
{
    const protocol::LightCaps &caps = m_logic.caps();
    // Besides an open panel this needs a device with a colour temperature, as the range below
    // comes from its caps.
    if (!m_logic.isOpen() || !caps.colortemp)
        return;
    touched();
    Control *bar = control("light_barColorTemp");
    m_draggingKelvin = true;
    m_dragKelvin = kelvinAt(at.x(), bar->width(), caps.minKelvin, caps.maxKelvin);
    bar->setCaption(QString::fromStdString(kelvinText(m_dragKelvin)));
    bar->setLevel(barFraction(m_dragKelvin, caps.minKelvin, caps.maxKelvin));
}

// Sends one value to the open device, a colour temperature or a level as `kelvin` says. It serves
// the end of a drag and a directly set value alike.
QCoro::Task<> LevelPanel::sendSet(bool kelvin, int value)
{
    if (!usable() || !m_logic.isOpen() || (kelvin && !m_logic.caps().colortemp))
        co_return;
    touched();
    // An assistive tool's value may lie anywhere: the bar's own bounds.
    const protocol::LightCaps &caps = m_logic.caps();
    // A level of 130 is sent as 100, and one of -5 as 0.
    value = kelvin ? std::clamp(value, caps.minKelvin, caps.maxKelvin) : std::clamp(value, 0, protocol::kMaxLevel);
    QPointer<LevelPanel> self(this);
    QPointer<servers::HouseLink> link = m_link;
    // Button and device are copied before the wait, because the panel may close or open for
    // another light before the answer comes. The grid is then still refreshed for the light that
    // was set.
    const int button = m_logic.button();
    const QByteArray device = QByteArray::fromStdString(m_logic.code());
    bool taken = false;
    if (kelvin) {
        QCoro::Task<bool> setting = link->setColorTemp(device, value);
        taken = co_await std::move(setting);
    } else {
        QCoro::Task<bool> setting = link->setLevel(device, value);
        taken = co_await std::move(setting);
    }
    // Once the panel is gone or ended, the answer is dropped, whether the set was taken or not.
    if (!self || !self->usable())
        co_return;
    if (!taken) {
        // Refused: what the device has, on the panel and (on or off) on
        // the grid.
        if (!kelvin && m_refresh)
            m_refresh(button, std::nullopt);
        co_await pollTick();
        co_return;
    }
    // Taken: the house server has passed it on, and the device's own word
    // comes a moment later, so a question now would read the value before
    // it. The value set is shown, as a press shows its state, and the
    // panel's poll reads the device's next.
    if (kelvin) {
        showKelvin(value);
    } else {
        showLevel(value);
        // Only a level is passed on to the grid; a new colour temperature changes the panel's own
        // bar alone.
        if (m_refresh)
            m_refresh(button, value);
    }
    emit valuesShown();
}

} // namespace keystrel::light
