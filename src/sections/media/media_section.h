// The media section on the media window: the command button grid built from
// the device file, the line that says when there is nothing to show, and
// (only when the settings ask for it) sending a button's command to the
// automation server through the house link it is handed.
#pragma once

#include "sections/media/button_grid.h"
#include "sections/media/device_file.h"
#include "skin/skin_pass.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <string>

#include <qcoro/qcorotask.h>

namespace keystrel::servers {
class HouseLink;
}
namespace keystrel::forms {
class Control;
class Form;
} // namespace keystrel::forms

namespace keystrel::media {

class MediaSection : public QObject
{
    Q_OBJECT
public:
    struct Context
    {
        std::string iniPath;
        std::string deviceFilePath;
        const skin::SkinState *skin = nullptr; // ButtonsPerColumn, ButtonFormWidth
        // The link a press goes through, when presses send: the shell's
        // house link, bound to the server the settings name (may be null).
        servers::HouseLink *link = nullptr;
    };

    // Adds the two control arrays and the notice line; call before the skin pass.
    MediaSection(forms::Form &window, Context context);

    // The load's part after the skin pass: reads the device file and builds the grid.
    void build();
    // Sends a command button's command (SendCommands "1" only).
    QCoro::Task<> press(int element);

    const std::vector<Device> &devices() const { return m_devices; }
    const ButtonGrid &grid() const { return m_grid; }
    bool sendsCommands() const { return m_sendCommands; }
    forms::Control *notice() const { return m_notice; }

signals:
    // A press has been sent and answered (SendCommands "1").
    void commandSent(const QByteArray &command);

private:
    forms::Form &m_window;
    Context m_ctx;
    QPointer<servers::HouseLink> m_link;
    std::vector<Device> m_devices;
    ButtonGrid m_grid;
    bool m_sendCommands = false;
    forms::Control *m_notice = nullptr;
};

} // namespace keystrel::media
