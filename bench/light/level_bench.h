// What the level benchmarks share: their main on each platform, the event
// loop spun until a condition holds (looked at on every pass, so a figure is
// not rounded up to a timer's tick), the medians of the figures, and the
// panel's light section on a house at a port with the level panel open for
// a light, where a finger lifts off the level bar or presses on or off, and
// what the entry and the bar show.
#pragma once

#include "common/platform_runs.h"
#include "forms/form.h"
#include "sections/light/level_panel.h"
#include "sections/light/light_section.h"
#include "shell/app_setup.h"
#include "shell/main_window.h"
#include "shell/section_host.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace keystrel::bench::level {

using Clock = std::chrono::steady_clock;

inline double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

inline double msSince(Clock::time_point t0)
{
    return msBetween(t0, Clock::now());
}

// Runs the event loop until done() holds, looking at every pass; false
// after timeoutMs without.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs = 10000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer look, deadline;
    look.setInterval(0);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    look.start();
    deadline.start(timeoutMs);
    loop.exec();
    return done();
}

// One figure's milliseconds over the runs.
class Samples
{
public:
    void add(double ms) { m_ms.push_back(ms); }
    std::size_t count() const { return m_ms.size(); }
    double median() const { return sorted()[m_ms.size() / 2]; }
    double slowest() const { return *std::max_element(m_ms.begin(), m_ms.end()); }
    // "median 0.54 ms (slowest 2.20)", or "none" without a sample.
    std::string text() const
    {
        if (m_ms.empty())
            return "none";
        char line[96];
        std::snprintf(line, sizeof line, "median %.2f ms (slowest %.2f)", median(), slowest());
        return line;
    }

private:
    std::vector<double> sorted() const
    {
        std::vector<double> s = m_ms;
        std::sort(s.begin(), s.end());
        return s;
    }
    std::vector<double> m_ms;
};

// The benchmark's main: with no --platform, itself once per platform, each
// in a child of its own; with one, measure(runs) here on that platform, the
// application made (RUNS, the first argument, 1 to 1000).
inline int mainOnPlatforms(int argc, char **argv, int defaultRuns, const std::function<int(int runs)> &measure)
{
    const std::string platform = takePlatformArgument(argc, argv);
    if (platform.empty())
        return runOnEachPlatform(argc, argv);
    qputenv("QT_QPA_PLATFORM", platform.c_str());
    QApplication app(argc, argv);
    shell::setUpApplication(app);
    return measure(argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 1000) : defaultRuns);
}

// The panel, windowed, on the house at 127.0.0.1:port, its light section
// showing the buttons given ("[HomeSeerButtons]" keys: ButtonCount and each
// button's codes and label), nothing polled but what is measured.
class LevelPanelRun
{
public:
    LevelPanelRun(const test::TempDir &dir, int port, const std::string &buttons)
    {
        dir.write("Keystrel.ini", "[Options]\nHostName=127.0.0.1\nHostPort=" + std::to_string(port) +
                                      "\nFullScreen=0\n[Section1]\nEnabled=1\n[HomeSeerButtons]\n" + buttons);
        m_host = std::make_unique<shell::SectionHost>(shell::SectionHost::Options{dir.path().string(), {}, true});
        m_host->start();
        m_main = m_host->mainWindow();
        m_section = m_main->lightSection();
        m_main->TimerStop(); // only what is measured goes to the house
    }

    // Once button's entry shows `level` ("80%"), opens the level panel for
    // it; false (said on stderr) if either does not come.
    bool openLevel(int button, const QString &level)
    {
        forms::Control *shown = control("light_level", button);
        if (!waitFor([&] { return m_section->features().level && shown && shown->caption() == level; })) {
            std::fprintf(stderr, "entry %d never showed the level %s (it shows \"%s\")\n", button, qPrintable(level),
                         shown ? qPrintable(shown->caption()) : "");
            return false;
        }
        light::LevelPanel *panel = m_section->levelPanel();
        QObject::connect(panel, &light::LevelPanel::valuesShown, panel,
                         [this] { m_barReads.push_back(control("light_barLevel")->caption()); });
        m_section->openLevel(button);
        if (!waitFor([&] { return panel->isOpen(); })) {
            std::fprintf(stderr, "the level panel did not open\n");
            return false;
        }
        return true;
    }

    // A finger drags the level bar to percent and lifts: the time it lifts.
    Clock::time_point release(int percent)
    {
        forms::Control *bar = control("light_barLevel");
        emit bar->dragged(QPointF(bar->width() * percent / 100.0, bar->height() / 2));
        const auto at = Clock::now();
        emit bar->released();
        return at;
    }

    // A press of button's on or off: the time of the press.
    Clock::time_point press(int button, bool on)
    {
        forms::Control *c = control(on ? "light_a" : "light_b", button);
        const auto at = Clock::now();
        emit c->clicked();
        return at;
    }

    // What button's entry shows: its level ("30%") and its state ("on").
    QString levelShown(int button) const { return control("light_level", button)->caption(); }
    QString stateShown(int button) const { return control("light_status", button)->caption(); }
    // What the level bar showed after each of the level panel's reads of
    // the house (between them it may show where the finger left it).
    std::size_t barReads() const { return m_barReads.size(); }
    const QString &barRead(std::size_t i) const { return m_barReads[i]; }

private:
    forms::Control *control(const char *name, int index = 0) const
    {
        return m_main->control(QString::fromLatin1(name), index);
    }

    std::unique_ptr<shell::SectionHost> m_host;
    shell::MainWindow *m_main = nullptr;
    light::LightSection *m_section = nullptr;
    std::vector<QString> m_barReads;
};

} // namespace keystrel::bench::level
