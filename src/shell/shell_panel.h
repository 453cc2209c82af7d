// The shell's side of the panel as a device of the house: what a command may
// do (the screen through screen care, the sections through the host, pages
// through the web section, the now playing view) and what the state tells.
#pragma once

#include "device/panel_control.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace keystrel::kiosk {
class ScreenCare;
}

namespace keystrel::shell {

class SectionHost;

class ShellPanel : public QObject, public device::PanelControl
{
    Q_OBJECT
public:
    ShellPanel(SectionHost &host, kiosk::ScreenCare &screen, QObject *parent = nullptr);

    void setScreen(bool on) override;
    void wakeFor(std::chrono::seconds awake) override;
    void setBrightness(int level) override;
    bool showSection(device::PanelSection section) override;
    bool openUrl(const std::string &url) override;
    void reloadPage() override;
    bool openNowPlaying() override;
    device::PanelState state() const override;
    std::vector<device::PanelSection> enabledSections() const override;

private:
    void notify();
    void watchView(int section);

    SectionHost &m_host;
    kiosk::ScreenCare &m_screen;
    // Keeps the screen awake past its idle time for a command's wake.
    QTimer m_awake;
    int m_brightness = 255;
};

} // namespace keystrel::shell
