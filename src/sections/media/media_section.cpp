// The media grid on the form, and its presses.
#include "sections/media/media_section.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "forms/form.h"
#include "forms/setting_text.h"
#include "servers/house_link.h"

namespace keystrel::media {

using forms::Control;
using forms::ControlKind;

namespace {
// Both names are control arrays: the constructor adds element 0 as the template, and build() makes
// the visible elements from it.
const QString kButton = QStringLiteral("cmdButton");
const QString kTitle = QStringLiteral("lblColumn");
} // namespace

// The form is the section's QObject parent and so deletes it. m_link is read from m_ctx, not from
// the moved argument, which works because m_ctx is declared before m_link.
MediaSection::MediaSection(forms::Form &window, Context context)
    : QObject(&window), m_window(window), m_ctx(std::move(context)), m_link(m_ctx.link)
{
    Control *button = m_window.addControl(ControlKind::PushButton, kButton);
    button->setBox(QRectF(20, 72, 75, 35));
    button->setFont(QStringLiteral("MS Sans Serif"), 8.25);
    button->setVisible(false); // the template is never shown

    Control *title = m_window.addControl(ControlKind::Label, kTitle);
    title->setBox(QRectF(20, 46, 75, 23));
    title->setFont(QStringLiteral("Century Gothic"), 14.25, true, true);
    title->setForeColor(QColor(74, 84, 117));
    title->setAlignment(Qt::AlignHCenter);
    title->setCaption(QStringLiteral("Title"));

    // Says where the device file is looked for when it lists no devices.
    m_notice = m_window.addControl(ControlKind::Label, QStringLiteral("lblNotice"));
    m_notice->setBox(QRectF(20, 72, 984, 60));
    m_notice->setFont(QStringLiteral("Arial"), 12, true);
    m_notice->setForeColor(QColor(74, 84, 117));
    m_notice->setAlignment(Qt::AlignLeft);
    m_notice->setVisible(false);
}

// Runs once the skin pass has settled the template's place and size, since the grid is worked out
// from those values. Whatever is not set from the template or the skin keeps GridTemplate's own
// default.
void MediaSection::build()
{
    // Only the exact text "1" turns sending on; with any other value the buttons are shown but not
    // connected.
    m_sendCommands = ReadSetting(m_ctx.iniPath, keys::section::name(4), keys::section::kSendCommands,
                                 keys::section::kSendCommandsDefault) == "1";
    m_devices = readDeviceFile(m_ctx.deviceFilePath);

    Control *button = m_window.control(kButton, 0);
    Control *title = m_window.control(kTitle, 0);
    GridTemplate t;
    t.buttonLeft = button->left();
    t.buttonTop = button->top();
    t.buttonHeight = button->height();
    t.titleLeft = title->left();
    if (m_ctx.skin) {
        t.buttonsPerColumn = m_ctx.skin->buttonsPerColumn;
        t.formWidth = m_ctx.skin->buttonFormWidth;
    }
    std::vector<int> counts;
    for (const Device &d : m_devices)
        counts.push_back(static_cast<int>(d.commands.size()));
    m_grid = BuildButtonGrid(counts, t);

    // The button template has been hidden since the constructor, so only the title needs hiding
    // before the notice takes the grid's place.
    if (m_grid.columns == 0) {
        title->setVisible(false);
        m_notice->setCaption(QStringLiteral("The device file lists no devices (looked for %1).")
                                 .arg(forms::fromSettingText(m_ctx.deviceFilePath)));
        m_notice->setVisible(true);
        return;
    }
    // Elements are copies of element 0, so they take the shared width from it.
    button->resize(m_grid.columnWidth, button->height());
    title->resize(m_grid.columnWidth, title->height());

    for (const TitlePlace &p : m_grid.titles) {
        Control *c = m_window.createElement(kTitle, p.column);
        c->move(p.left, c->top());
        c->setCaption(forms::fromSettingText(m_devices[static_cast<std::size_t>(p.device)].name));
        c->setVisible(true);
    }
    // The title after the last column stays hidden, as a next device's would.
    m_window.createElement(kTitle, m_grid.columns);

    // p.command counts through the commands of all devices in file order. With devices of 2 and 3
    // commands, index 2 is the second device's first command. The pointers lead into m_devices,
    // which must not change while this loop runs.
    std::vector<const DeviceCommand *> flat;
    for (const Device &d : m_devices)
        for (const DeviceCommand &c : d.commands)
            flat.push_back(&c);
    for (const ButtonPlace &p : m_grid.buttons) {
        // Element 0 is the template, so command 0 gets element 1; press() takes the 1 off again.
        const int element = p.command + 1;
        Control *c = m_window.createElement(kButton, element);
        c->move(p.left, p.top);
        const DeviceCommand &command = *flat[static_cast<std::size_t>(p.command)];
        c->setCaption(forms::fromSettingText(command.caption));
        c->setTag(forms::fromSettingText(command.command));
        c->setVisible(true);
        if (m_sendCommands)
            connect(c, &Control::clicked, this, [this, element] { press(element); });
    }
}

// Finds the command by walking the devices and adding up their command counts in k. With devices
// of 2 and 3 commands, element 4 gives j = 3: the first device ends at 2, the second at 5, so it
// is commands[1] of the second. Element 0 wraps to the largest size_t, matches no device and sends
// nothing.
QCoro::Task<> MediaSection::press(int element)
{
    const auto j = static_cast<std::size_t>(element - 1);
    std::size_t k = 0;
    QByteArray command;
    bool found = false;
    for (const Device &d : m_devices) {
        if (j < k + d.commands.size()) {
            command = QByteArray::fromStdString(d.commands[j - k].command);
            found = true;
            break;
        }
        k += d.commands.size();
    }
    QPointer<servers::HouseLink> link = m_link;
    if (!m_sendCommands || !found || !link)
        co_return;
    // The section may be destroyed while the link answers, so after the wait members are reached
    // only through self. The command is a local copy and outlives m_devices.
    QPointer<MediaSection> self(this);
    // Queued behind whatever the link is doing, like a light press; the
    // answer has nowhere to go on this view.
    QCoro::Task<QByteArray> sending = link->send(command);
    co_await std::move(sending);
    if (self)
        emit self->commandSent(command);
}

} // namespace keystrel::media
