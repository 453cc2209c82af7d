// The light section on the main window: the column of device buttons built
// from the settings at every entry, their shapes and rotated labels, the
// device states they show, the poll, the information lines and the hidden
// event panel. All server traffic goes through the house link it is handed.
// One class in three files: light_section.cpp (the section's controls, entry
// and end), light_grid.cpp (the grid: tags, places, shapes, labels) and
// light_status.cpp (states, presses, device and event lists, the poll).
#pragma once

#include "sections/light/light_buttons.h"
#include "protocol/extensions.h"
#include "skin/skin_pass.h"

#include <QObject>
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

class QTimer;

namespace keystrel::sections {
class HealthLine;
}

namespace keystrel::servers {
class HouseLink;
}
namespace keystrel::forms {
class Control;
class Form;
} // namespace keystrel::forms

namespace keystrel::light {

class LevelPanel;

class LightSection : public QObject
{
    Q_OBJECT
public:
    struct Context
    {
        std::string iniPath;
        std::string imagesPath;
        const skin::SkinState *skin = nullptr; // the main window's skin values (changed by its skin pass)
        skin::SkinState *mutableSkin = nullptr;
        std::function<void(bool)> setFullScreen; // MakeFullScreen on the window, or back to a window
    };

    // Adds the section's template controls to the window; call before the
    // window's skin pass so the skin styles them. The link is the shell's; the
    // section binds it from the settings at each entry.
    LightSection(forms::Form &window, servers::HouseLink &link, Context context, forms::Control *pollTimer);
    ~LightSection() override;

    // Section entry: rebuild the grid from the settings, then ask for every state.
    QCoro::Task<> enter();
    QCoro::Task<> UpdateHSStatus();
    // state is the server's word ("on", "off", "unknown"); empty asks the server.
    QCoro::Task<> OneDeviceSet(int button, QByteArray state);
    // Sends the on (true) or off command of a button, then shows the state.
    QCoro::Task<> SetDevice(int button, bool on);
    // The device and event lists; does nothing while a fetch runs.
    QCoro::Task<> LoadDeviceLists();
    QCoro::Task<> pollTick();

    // TimerStart / TimerStop of the main window switch the poll.
    void setPollActive(bool active);
    // The window is going: nothing more is sent, waiting work ends quietly.
    void close();

    int buttonCount() const { return m_grid.count; }
    // The line shown while the house server does not answer.
    sections::HealthLine *health() const { return m_health; }
    QByteArray hostBaseUrl() const;
    // What the bound house server has announced beyond the classic commands
    // (asked once per binding, after the first status round).
    protocol::Features features() const { return m_features; }
    // The level panel over the grid for a dimmable device.
    LevelPanel *levelPanel() const { return m_levelPanel; }
    // A hold on button i's on or off button, or a touch on its status
    // picture: the level panel, for a device that has a level.
    void openLevel(int button);

signals:
    // Emitted when an entry's state queries are done (for tests and benchmarks).
    void statusUpdated();
    void pollTicked();
    // The device and event lists have been fetched.
    void listsLoaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The tag of a control the grid does not show, and the status text of a
    // button without a device.
    static inline const QString kErr = QStringLiteral("err");
    static QPixmap loadPicture(const std::string &path);

    // light_section.cpp
    void addControls();
    // Static: it is asked after a wait, when this object may be gone.
    static bool alive(const QPointer<LightSection> &self);
    forms::Control *element(const char *name, int index) const;

    // light_grid.cpp
    void LoadTags();
    void PlaceButtons(const std::vector<ButtonSettings> &buttons);
    void ShapeButtons();
    void ControlOff(const QString &prefix);
    void DrawLabelText(forms::Control &box, const QString &text, double x, double y, const QString &face,
                       double height, int weight);
    void blankIcon(forms::Control &icon);

    // light_status.cpp
    // Shows a state word on button i: its status text and picture.
    void showState(int i, const QByteArray &state);

    // Once the server has announced levels: button i's level on its status
    // picture (its caps asked once per entry, the level only while it is on).
    QCoro::Task<> readLevel(int i);
    // Button i's state and then its level (after a set from the level panel).
    QCoro::Task<> refreshButton(int i);
    // A level the house server took: the button shows it (0 is off) until
    // the next read of the device.
    void showTakenLevel(int i, int level);
    void showLevel(int i, std::optional<int> level);
    // The level sits at the foot of the status picture, which it follows.
    void placeLevel(int i);

    // Dims (or restores) every status this view shows.
    void markStatesOld(bool old);
    // Once per binding: which extensions the house server has.
    QCoro::Task<> learnFeatures();
    // A press on button i's on or off button: a hold starts counting.
    void buttonPressed(int i);

    forms::Form &m_window;
    QPointer<servers::HouseLink> m_link;
    Context m_ctx;
    sections::HealthLine *m_health = nullptr;
    ButtonSettingReader m_read; // the buttons' section of the settings file
    forms::Control *m_poll;
    bool m_closing = false;
    bool m_pollActive = false;
    bool m_tickRunning = false;
    bool m_listsLoading = false;
    int m_generation = 0; // entries so far; an older status loop stops when it changes

    // From the settings, at each entry.
    std::string m_labelFont = "Arial";
    GridSettings m_grid;
    // Each button's commands as the settings file's bytes (index 0 unused),
    // so they reach the server exactly as written.
    struct ButtonCommands
    {
        QByteArray on, off, deviceCode;
        QString name; // its label lines, for the level panel's title
        // What the status picture shows: whether the device has a level
        // (nothing while not asked yet) and whether it is on.
        std::optional<bool> dimmable;
        bool isOn = false;
    };
    std::vector<ButtonCommands> m_commands;
    QByteArray m_infoCommands[2];

    protocol::Features m_features;
    QByteArray m_featuresAskedOf; // the binding the features were asked of
    LevelPanel *m_levelPanel = nullptr;
    QTimer *m_hold = nullptr;
    int m_holdButton = 0;
    bool m_held = false; // the hold opened the panel: its release presses nothing
};

} // namespace keystrel::light
