// The main window's frame, timers, load and unload, and its light section.
#include "shell/main_window.h"

#include "sections/light/light_section.h"
#include "servers/house_link.h"
#include "shell/section_host.h"

namespace keystrel::shell {

using forms::Control;
using forms::ControlKind;

MainWindow::MainWindow(SectionHost &host, servers::HouseLink &house)
    : SectionView(host, Section::Light, QStringLiteral("frmMain"), QStringLiteral("Main Control")), m_house(&house)
{
    addFrame();
    const QString century = QStringLiteral("Century Gothic");
    m_custom1 = addLabel(QStringLiteral("always_Custom1"), QRectF(250, 16, 640, 25), century, 15.75, true, false,
                         QColor(51, 57, 79), Qt::AlignLeft);
    m_custom2 = addLabel(QStringLiteral("always_Custom2"), QRectF(250, 16, 768, 25), century, 15.75, true, false,
                         QColor(51, 57, 79), Qt::AlignRight);
    m_setup = addControl(ControlKind::PushButton, QStringLiteral("cmdSetup"));
    m_setup->setBox(QRectF(882, 548, 85, 41));
    m_setup->setCaption(QStringLiteral("Setup"));
    m_setup->setFont(QStringLiteral("MS Sans Serif"), 8.25);
    m_setup->setTabRank(1); // after the light buttons, before the frame
    connect(m_setup, &Control::clicked, this, &MainWindow::setupRequested);
    m_timer2 = addTimer(QStringLiteral("Timer2"), 1000);
    m_timer3 = addTimer(QStringLiteral("Timer3"), 1000);
    m_timer3->setTag(QStringLiteral("0"));
    connect(m_timer2, &Control::timeout, this, &SectionView::updateClock);

    light::LightSection::Context context;
    context.iniPath = iniPath();
    context.imagesPath = imagesPath();
    context.skin = &m_skin;
    context.mutableSkin = &m_skin;
    // The reading applies to every view, not only to this one.
    context.setFullScreen = [this](bool fullScreen) { m_host.setFullScreen(fullScreen); };
    m_light = new light::LightSection(*this, house, std::move(context), m_timer3);
}

void MainWindow::resetLightSkinValues()
{
    m_skin.defaultImageWidth = "0";
    m_skin.defaultImageHeight = "0";
    m_skin.onPictureTaken = false;
    m_skin.offPictureTaken = false;
    m_skin.lightButtonWidth = 0;
}

void MainWindow::load()
{
    for (Control *c : {m_date, m_time, m_custom1, m_custom2})
        c->setCaption(QString());
    resetLightSkinValues();
    loadBackgroundAndSkin();
}

void MainWindow::unload()
{
    TimerStop();
    m_light->close();
    // What the window asked and is still waiting for ends with it (a press
    // of the media grid in line as well, as one server's line is one line).
    if (m_house)
        m_house->endRequests();
}

void MainWindow::TimerStart()
{
    m_timer2->start();
    m_light->setPollActive(true);
    updateClock(); // no empty lines for the first second
}

void MainWindow::TimerStop()
{
    m_timer2->stop();
    m_light->setPollActive(false);
}

void MainWindow::openLightSection()
{
    if (!m_host.sectionEnabled(Section::Light))
        return;
    m_light->enter(); // runs on while the states arrive
}

} // namespace keystrel::shell
