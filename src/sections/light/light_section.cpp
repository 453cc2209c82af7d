// The light section's life: its template controls and event panel, the
// entry that rebuilds the grid and asks for the states, and the end.
#include "sections/light/light_section.h"

#include "sections/health/health_line.h"
#include "sections/light/level_panel.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "forms/form.h"
#include "forms/setting_text.h"
#include "servers/house_link.h"

#include <QEvent>
#include <QListWidget>
#include <QTimer>

namespace keystrel::light {

using forms::Control;
using forms::ControlKind;

QPixmap LightSection::loadPicture(const std::string &path)
{
    return forms::pictureFromFile(path);
}

// m_read is built from m_ctx, as context has been moved from by then; m_ctx must therefore be
// declared before m_read in the class. The grid's controls are added before the level panel's, and
// no button is read from the settings until enter().
LightSection::LightSection(forms::Form &window, servers::HouseLink &link, Context context, Control *pollTimer)
    : QObject(&window), m_window(window), m_link(&link), m_ctx(std::move(context)),
      m_read(buttonSettingsOf(m_ctx.iniPath)), m_poll(pollTimer)
{
    addControls();
    m_levelPanel = new LevelPanel(
        window, link, [this](int button, bool on) { SetDevice(button, on); },
        [this](int button, std::optional<int> taken) {
            if (taken)
                showTakenLevel(button, *taken);
            else
                refreshButton(button);
        },
        this);
    // PlaceButtons connects the buttons to this timer, so it has to exist before the first
    // enter(). It is single shot, so one press opens the panel once at most.
    m_hold = new QTimer(this);
    m_hold->setSingleShot(true);
    m_hold->setInterval(Control::kHoldMs);
    connect(m_hold, &QTimer::timeout, this, [this] {
        // Set before the panel opens, so the click that follows the release is swallowed instead
        // of switching the light.
        m_held = true;
        openLevel(m_holdButton);
    });
    if (m_poll)
        connect(m_poll, &Control::timeout, this, [this] { pollTick(); });
}

LightSection::~LightSection()
{
    // QPointers to this section are cleared only later, in QObject's destructor. Until then the
    // flag makes alive() answer false.
    m_closing = true;
}

void LightSection::close()
{
    // The object may live on after this with answers still on their way; the flag goes up first,
    // so that code asking alive() stops.
    m_closing = true;
    m_pollActive = false;
    m_hold->stop();
    m_levelPanel->end();
    if (m_poll)
        m_poll->stop();
}

bool LightSection::alive(const QPointer<LightSection> &self)
{
    // For code that resumes after a wait, when the section may have been deleted: the pointer is
    // tested first, because the other two tests read through it.
    return self && !self->m_closing && self->m_link;
}

Control *LightSection::element(const char *name, int index) const
{
    return m_window.control(QString::fromLatin1(name), index);
}

QByteArray LightSection::hostBaseUrl() const
{
    return m_link ? m_link->baseUrl() : QByteArray();
}

// Makes the index 0 controls that PlaceButtons builds the numbered elements from, and the single
// controls around the grid.
void LightSection::addControls()
{
    // A control starts hidden and ControlOff decides at entry: for a light control the tag kErr
    // keeps it hidden, and an empty tag lets it show.
    auto add = [this](ControlKind kind, const char *name, QRectF box, const QString &tag) {
        Control *c = m_window.addControl(kind, QString::fromLatin1(name));
        c->setBox(box);
        c->setTag(tag);
        c->setVisible(false);
        return c;
    };
    // This box also anchors the column: with y 128 and height 61, a first button without a place
    // of its own starts at 192, unless the skin has moved or resized the template.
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
    blankIcon(*icon);
    // A dimmed light's level over the foot of its status picture; a touch
    // goes through to the picture beneath.
    Control *level = add(ControlKind::Label, "light_level", QRectF(244, 166, 29, 13), kErr);
    level->setBackColor(QColor(0x1E, 0x24, 0x36));
    level->setBackOpaque(true);
    level->setForeColor(Qt::white);
    level->setFont(QStringLiteral("Arial"), 6.75, true);
    level->setAlignment(Qt::AlignCenter);
    // The attribute belongs to this one widget, so PlaceButtons sets it again on a new level
    // element.
    if (level->widget())
        level->widget()->setAttribute(Qt::WA_TransparentForMouseEvents);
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
        const QByteArray name = item ? item->data(Qt::UserRole).toByteArray() : QByteArray();
        // Without a selected row, with an empty name, or once the section is closing or the link
        // is gone, the press does nothing.
        if (!name.isEmpty() && !m_closing && m_link)
            m_link->runEvent(name);
    });
    // The task is not awaited: a QCoro task starts at once and runs on after its handle is
    // dropped.
    connect(update, &Control::clicked, this, [this] { UpdateHSStatus(); });

    // Said where a user looks when the settings ask for more buttons than the column holds.
    Control *notice = add(ControlKind::Label, "light_notice", QRectF(48, 600, 952, 20), kErr);
    notice->setFont(QStringLiteral("Arial"), 9.75, true);
    notice->setForeColor(QColor(128, 0, 0));
    notice->setAlignment(Qt::AlignRight);

    // Said while the house server does not answer; the states on screen are
    // then dimmed, as they may no longer be true.
    Control *noAnswer = add(ControlKind::Label, "lblNoAnswer", QRectF(300, 72, 700, 24), QString());
    noAnswer->setFont(QStringLiteral("Arial"), 11.25, true);
    noAnswer->setForeColor(QColor(160, 0, 0));
    noAnswer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_health = new sections::HealthLine(*noAnswer, [this](bool old) { markStatesOld(old); }, this);
    m_health->setSubject(QStringLiteral("No answer from the house server"));
    m_health->watch(m_link->transport());
}

void LightSection::markStatesOld(bool old)
{
    // Only the buttons of the present grid are marked, which is why enter() refreshes the health
    // line once a new grid stands.
    for (int i = 1; i <= m_grid.count; ++i) {
        sections::HealthLine::dim(element("light_icon", i), old);
        sections::HealthLine::dim(element("light_status", i), old);
        sections::HealthLine::dim(element("light_level", i), old);
    }
}

// The order matters: LoadTags comes before ShapeButtons, which needs its elements and count, and
// before ControlOff, which needs its tags. Asking for the states comes last, so the answers find a
// finished grid.
QCoro::Task<> LightSection::enter()
{
    if (m_closing || !m_link)
        co_return;
    ++m_generation;
    // The grid is rebuilt: the button the panel was opened from may be
    // another device now.
    m_levelPanel->close();
    LoadTags();
    const skin::SkinState &skin = *m_ctx.skin;
    if (skin.paths.active()) {
        const std::string bg = ReadSetting(skin.paths.file, "Section1", "Background", "");
        if (!bg.empty()) {
            // A picture that cannot be read leaves the window's background as it is.
            QPixmap pic = loadPicture(skin::skinFilePath(skin.paths, bg));
            if (!pic.isNull())
                m_window.setBackgroundPicture(pic);
        }
    }
    ShapeButtons();
    if (Control *title = m_window.control(QStringLiteral("always_lblControl")))
        title->setCaption(forms::fromSettingText(
            ReadSetting(m_ctx.iniPath, "Section1", keys::section::kMainLabel, keys::section::kMainLabelLightDefault)));
    if (Control *heading = element("light_column_label", 0))
        heading->setCaption(forms::fromSettingText(
            ReadSetting(m_ctx.iniPath, "Section1", keys::section::kColumn1, keys::section::kColumn1Default)));
    ControlOff(QStringLiteral("light"));
    // Has to follow ControlOff, which shows the controls outside the light group, the no-answer
    // line included.
    m_health->refresh(); // the line and the marks as the server's health has them
    // Nothing of the section is touched after this wait, so no alive() test is needed here.
    co_await UpdateHSStatus();
}

} // namespace keystrel::light
