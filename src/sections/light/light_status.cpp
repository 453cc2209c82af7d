// The light section's states and commands: the status round at entry, one
// button's state, a press, the device and event lists, and the poll.
#include "sections/light/light_section.h"

#include "sections/health/health_line.h"

#include "forms/form.h"
#include "forms/setting_text.h"
#include "sections/light/level_logic.h"
#include "sections/light/light_layout.h"
#include "serverlink/command_channel.h"
#include "servers/feature_question.h"

#include <QEvent>
#include <QListWidget>
#include <QTimer>

namespace keystrel::light {

using forms::Control;

QCoro::Task<> LightSection::UpdateHSStatus()
{
    QPointer<LightSection> self(this);
    const int generation = m_generation;
    for (int i = 1; i <= m_grid.count; ++i) {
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
    co_await learnFeatures();
    if (!alive(self) || self->m_generation != generation)
        co_return;
    // The levels after all the states, so a server without them sees the
    // round it always saw, and the states show as soon as ever.
    if (m_features.level) {
        for (int i = 1; i <= m_grid.count; ++i) {
            Control *icon = element("light_icon", i);
            if (!icon || !hasStatus(icon->tag().toStdString()))
                continue;
            co_await readLevel(i);
            if (!alive(self) || self->m_generation != generation)
                co_return;
        }
    }
    emit statusUpdated();
}

QCoro::Task<> LightSection::learnFeatures()
{
    const QByteArray binding = hostBaseUrl();
    if (binding == m_featuresAskedOf)
        co_return;
    m_featuresAskedOf = binding;
    m_features = {};
    QPointer<LightSection> self(this);
    QPointer<CommandChannel> channel = m_channel;
    const protocol::Features features = co_await servers::askFeatures(channel.data());
    if (alive(self) && self->hostBaseUrl() == binding)
        self->m_features = features;
}

QCoro::Task<> LightSection::readLevel(int i)
{
    QPointer<LightSection> self(this);
    if (!alive(self) || !m_features.level || i < 1 || i > m_grid.count)
        co_return;
    const int generation = m_generation;
    const QByteArray code = m_commands[static_cast<std::size_t>(i)].deviceCode;
    if (code.isEmpty())
        co_return;
    const std::string_view codeBytes(code.constData(), static_cast<std::size_t>(code.size()));
    QPointer<CommandChannel> channel = m_channel;
    if (!m_commands[static_cast<std::size_t>(i)].dimmable) {
        const QByteArray question = QByteArray::fromStdString(protocol::lightCommand(protocol::LightQuery::Caps, codeBytes));
        const QByteArray answer = co_await channel->SendCmd(question);
        if (!alive(self) || self->m_generation != generation)
            co_return;
        m_commands[static_cast<std::size_t>(i)].dimmable =
            protocol::parseCaps(std::string_view(answer.constData(), static_cast<std::size_t>(answer.size()))).level;
    }
    const ButtonCommands &button = m_commands[static_cast<std::size_t>(i)];
    // An off light's level is 0: nothing to ask.
    if (!*button.dimmable || !button.isOn) {
        showLevel(i, std::nullopt);
        co_return;
    }
    const QByteArray question = QByteArray::fromStdString(protocol::lightCommand(protocol::LightQuery::Level, codeBytes));
    const QByteArray answer = co_await channel->SendCmd(question);
    if (!alive(self) || self->m_generation != generation)
        co_return;
    showLevel(i, protocol::parseLevel(std::string_view(answer.constData(), static_cast<std::size_t>(answer.size()))));
}

QCoro::Task<> LightSection::refreshButton(int i)
{
    QPointer<LightSection> self(this);
    co_await OneDeviceSet(i, QByteArray());
    if (alive(self))
        co_await self->readLevel(i);
}

void LightSection::showLevel(int i, std::optional<int> level)
{
    Control *icon = element("light_icon", i);
    Control *box = element("light_level", i);
    if (!icon || !box)
        return;
    const bool shown = m_features.level && icon->isVisible() && showsLevel(m_commands[static_cast<std::size_t>(i)].isOn, level);
    box->setCaption(shown ? QString::fromStdString(levelText(level)) : QString());
    box->setAccessibleValue(shown ? *level : 0, protocol::kMaxLevel);
    if (shown) {
        placeLevel(i);
        if (box->widget())
            box->widget()->raise();
    }
    box->setVisible(shown);
}

void LightSection::placeLevel(int i)
{
    Control *icon = element("light_icon", i);
    Control *box = element("light_level", i);
    if (icon && box)
        box->move(icon->left() + (icon->width() - box->width()) / 2, icon->top() + icon->height() - box->height());
}

void LightSection::buttonPressed(int i)
{
    m_held = false;
    if (!m_features.level || m_closing)
        return;
    m_holdButton = i;
    m_hold->start();
}

void LightSection::openLevel(int i)
{
    if (!m_features.level || m_closing || i < 1 || i > m_grid.count)
        return;
    const ButtonCommands &button = m_commands[static_cast<std::size_t>(i)];
    if (!button.deviceCode.isEmpty())
        m_levelPanel->openFor(i, button.deviceCode, button.name);
}

bool LightSection::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && m_features.level) {
        for (int i = 1; i <= m_grid.count; ++i) {
            Control *icon = element("light_icon", i);
            if (icon && icon->widget() == watched && icon->isVisible()) {
                openLevel(i);
                break;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<> LightSection::OneDeviceSet(int i, QByteArray state)
{
    QPointer<LightSection> self(this);
    if (!alive(self) || i < 1 || i > m_grid.count)
        co_return;
    const int generation = m_generation;
    if (state.isEmpty()) {
        // The code in a local of the frame: nothing in the co_await
        // expression may refer to members, which are gone if the section
        // goes while the request waits.
        const QByteArray code = m_commands[static_cast<std::size_t>(i)].deviceCode;
        QPointer<CommandChannel> channel = m_channel;
        state = co_await channel->StatusCode(code);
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
    const QString stateText = forms::lineFromSettingText(std::string_view(state.constData(), static_cast<std::size_t>(state.size())));
    status->setNamedProperty(QStringLiteral("Text"), stateText);
    // A light that is not on shows no level; one on keeps the level it
    // showed until the next is read.
    m_commands[static_cast<std::size_t>(i)].isOn = state == "on";
    if (!m_commands[static_cast<std::size_t>(i)].isOn)
        showLevel(i, std::nullopt);
    icon->setAccessibleName(QStringLiteral("Light %1 status: %2").arg(i).arg(stateText));
    const std::optional<std::string> file = statusPicture(m_read, i, state.toStdString(), m_grid);
    if (!file) {
        icon->setVisible(false);
        showLevel(i, std::nullopt);
        return;
    }
    const skin::SkinState &skin = *m_ctx.skin;
    const ImageSize size = statusImageSize(m_read, i, skin.defaultImageWidth, skin.defaultImageHeight);
    icon->resize(size.width + 4, size.height + 4);
    blankIcon(*icon);
    QPixmap pic = loadPicture(m_ctx.imagesPath + *file);
    if (!pic.isNull())
        icon->setPicture(pic);
    placeLevel(i);
}

QCoro::Task<> LightSection::SetDevice(int i, bool on)
{
    QPointer<LightSection> self(this);
    if (!alive(self) || i < 1 || i > m_grid.count)
        co_return;
    const int generation = m_generation;
    // Plain locals, not temporaries inside the co_await expressions (see
    // Coroutines in ARCHITECTURE.md).
    const QByteArray command = on ? m_commands[static_cast<std::size_t>(i)].on : m_commands[static_cast<std::size_t>(i)].off;
    const QByteArray state(on ? "on" : "off");
    QPointer<CommandChannel> channel = m_channel;
    // The button shows the press was taken while the server keeps it waiting.
    QPointer<Control> button = element(on ? "light_a" : "light_b", i);
    QPointer<sections::HealthLine> health = m_health;
    if (health)
        health->pressStarted(button);
    co_await channel->QueryServer(command);
    if (health)
        health->pressEnded(button);
    if (!alive(self) || self->m_generation != generation)
        co_return;
    co_await OneDeviceSet(i, state);
    // Switched on, it comes back at a level of its own.
    if (on && alive(self) && self->m_generation == generation)
        co_await self->readLevel(i);
}

QCoro::Task<> LightSection::LoadDeviceLists()
{
    QPointer<LightSection> self(this);
    if (!alive(self) || m_listsLoading)
        co_return;
    // However the fetch ends, another may start.
    struct Loading
    {
        QPointer<LightSection> section;
        explicit Loading(LightSection *s)
            : section(s)
        {
            section->m_listsLoading = true;
        }
        ~Loading()
        {
            if (section)
                section->m_listsLoading = false;
        }
    } loading(this);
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
            const std::string_view bytes(name.constData(), static_cast<std::size_t>(name.size()));
            auto *item = new QListWidgetItem(forms::lineFromSettingText(bytes));
            // The name goes back to the server as it came; one too long to
            // show whole is no event a server runs, and is not kept (ten
            // thousand of them would hold hundreds of megabytes).
            if (bytes.size() <= forms::MaxLineBytes)
                item->setData(Qt::UserRole, name);
            list->listWidget()->addItem(item);
        }
    }
    emit self->listsLoaded();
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
        // The lists run on by themselves. The channel takes requests in
        // arrival order, so each information line, of this tick and of every
        // later one, waits for one list request at most, however long the
        // lists are.
        self->LoadDeviceLists();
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
            const QByteArray command = m_infoCommands[n];
            const QByteArray text = co_await channel->SendCmd(command);
            if (!alive(self))
                co_return;
            if ((line = m_window.control(name)))
                line->setCaption(forms::lineFromSettingText(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))));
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
