// What the light section's tests share: a program folder with status
// pictures of distinct sizes, the panel's settings for five buttons, the
// panel started on it, and what a test reads back from the grid. The unit
// tests hand the panel a scripted house (FakeHouse over a FakeTransport);
// the end-to-end tests start keystrel-sim.
#pragma once

#include "protocol/extensions.h"
#include "sections/light/level_panel.h"
#include "sections/light/light_section.h"
#include "serverlink/transport.h"
#include "shell/main_window.h"
#include "shell/section_host.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include <QImage>
#include <QWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keystrel::test {

// Status pictures of distinct sizes, so a test can tell which one shows.
inline const QSize kOnSize(10, 10), kOffSize(11, 11), kUnknownSize(12, 12);

class LightFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir.path() / "images");
        for (auto [name, size] : {std::pair{"on.png", kOnSize}, {"off.png", kOffSize}, {"unknown.png", kUnknownSize}}) {
            QImage img(size, QImage::Format_RGB32);
            img.fill(Qt::yellow);
            img.save(QString::fromStdString(dir.file(std::string("images/") + name)));
        }
    }

    // Devices A1..A4; button 4 has no off command, button 5 an "ev" command.
    std::string panelIni(int port, const std::string &extra = "")
    {
        std::string ini = "[Options]\nHostName=127.0.0.1\nHostPort=" + std::to_string(port) +
                          "\nFullScreen=0\nStartSection=1\n"
                          "[Section1]\nEnabled=1\nMainLabel=Lights\nInfoCustom1=info:one\nInfoCustom2=info:two\n"
                          "[Section2]\nEnabled=1\nHostIP1=127.0.0.1\nHostPort1=" +
                          std::to_string(unusedLoopbackPort()) +
                          "\n"
                          "[HomeSeerButtons]\nDefaultOn=on.png\nDefaultOff=off.png\nDefaultUnknown=unknown.png\n"
                          "ButtonCount=5\n";
        for (int i = 1; i <= 5; ++i) {
            std::string n = std::to_string(i);
            ini += "Button" + n + "aCode=exA" + n + "on\n";
            if (i <= 3)
                ini += "Button" + n + "bCode=exA" + n + "off\n";
            ini += "Button" + n + "LabelLine1=Room " + n + "\n";
        }
        ini += "Button5bCode=evNight\n";
        return ini + extra;
    }

    // The panel on these settings; the house link over `transport` when one
    // is given (the host takes it over), else over a command channel.
    void startPanel(const std::string &ini, serverlink::Transport *transport = nullptr)
    {
        dir.write("Keystrel.ini", ini);
        host = std::make_unique<shell::SectionHost>(
            shell::SectionHost::Options{dir.path().string(), {}, true, transport});
        host->start();
        main = host->mainWindow();
        light = main->lightSection();
    }

    // Runs the event loop until done() holds, at most timeoutMs. A real
    // server takes its time: the loop sleeps between looks.
    virtual bool waitFor(const std::function<bool()> &done, int timeoutMs) { return QTest::qWaitFor(done, timeoutMs); }

    bool waitStatus(int timeoutMs = 10000)
    {
        bool done = false;
        auto c = QObject::connect(light, &light::LightSection::statusUpdated, [&] { done = true; });
        bool ok = waitFor([&] { return done; }, timeoutMs);
        QObject::disconnect(c);
        return ok;
    }

    QSize iconPicture(int i) { return main->control(QStringLiteral("light_icon"), i)->picture().size(); }
    QString state(int i) { return main->control(QStringLiteral("light_status"), i)->caption(); }

    TempDir dir;
    std::unique_ptr<shell::SectionHost> host;
    shell::MainWindow *main = nullptr;
    light::LightSection *light = nullptr;
};

// The level panel's tests: the panel shown, its parts, gestures on it.
template <class Base> class LevelFixture : public Base
{
protected:
    // Button 4 gets an off command, so it shows A4's state.
    static constexpr const char *kFourthDevice = "Button4bCode=exA4off\n";

    forms::Control *part(const char *name) { return this->main->control(QString::fromLatin1(name)); }
    bool panelShown() { return part("light_fraLevel")->isVisible(); }
    // A point of a control, in the window: x from its left, in the middle.
    QPoint at(const char *name, int index, double fraction)
    {
        QWidget *w = this->main->control(QString::fromLatin1(name), index)->widget();
        return w->mapTo(this->main, QPoint(static_cast<int>(w->width() * fraction), w->height() / 2));
    }
    void holdButton(int i)
    {
        const QPoint p = at("light_a", i, 0.25);
        QTest::mousePress(this->main->windowHandle(), Qt::LeftButton, {}, p);
        ASSERT_TRUE(this->waitFor([&] { return panelShown(); }, 5000));
        QTest::mouseRelease(this->main->windowHandle(), Qt::LeftButton, {}, p);
    }
    // A finger down on a bar at one place, moved to another, lifted there.
    void drag(const char *bar, double from, double to)
    {
        QWindow *window = this->main->windowHandle();
        QTest::mousePress(window, Qt::LeftButton, {}, at(bar, 0, from));
        QTest::mouseMove(window, at(bar, 0, (from + to) / 2));
        QTest::mouseMove(window, at(bar, 0, to));
        QTest::mouseRelease(window, Qt::LeftButton, {}, at(bar, 0, to));
    }
    std::size_t count(const std::string &prefix)
    {
        const auto sent = this->commands();
        return static_cast<std::size_t>(
            std::count_if(sent.begin(), sent.end(), [&](const std::string &c) { return c.starts_with(prefix); }));
    }
    bool waitValues()
    {
        bool shown = false;
        auto c = QObject::connect(this->light->levelPanel(), &light::LevelPanel::valuesShown, [&] { shown = true; });
        const bool ok = this->waitFor([&] { return shown; }, 10000);
        QObject::disconnect(c);
        return ok;
    }
};

} // namespace keystrel::test
