// A section view: a form with the frame every view shows (title, date and
// time lines, four navigation images, exit image), its timers, its load and
// unload, and its skin state.
#pragma once

#include "forms/form.h"
#include "shell/switching.h"
#include "skin/skin_pass.h"

#include <ctime>
#include <functional>
#include <string>

namespace keystrel::shell {

class SectionHost;

class SectionView : public forms::Form
{
    Q_OBJECT
public:
    SectionView(SectionHost &host, Section section, const QString &formName, const QString &title);

    Section section() const { return m_section; }
    skin::ViewKind viewKind() const;
    SectionHost &host() const { return m_host; }
    const skin::SkinState &skinState() const { return m_skin; }

    // Runs once per load, right after the view was created.
    virtual void load();
    // Releases what the view holds; the host deletes it afterwards.
    virtual void unload() {}
    // The section timers that switching starts and stops (main and music).
    virtual void TimerStart() {}
    virtual void TimerStop() {}

    // One clock tick: the date line only when its text changes, the time line always.
    void updateClock();

    // Shows the view the way a panel shows it: full screen and frameless,
    // unless the view was told to run in a window; a window has the design
    // size and, when a windowed view is being replaced, that view's place.
    void showView(const SectionView *replacing = nullptr);
    void setWindowed(bool windowed) { m_windowed = windowed; }

    forms::Control *titleLabel() const { return m_title; }
    forms::Control *dateLine() const { return m_date; }
    forms::Control *timeLine() const { return m_time; }

protected:
    // Builds the frame controls; views add theirs before or after.
    void addFrame();
    forms::Control *addLabel(const QString &name, QRectF box, const QString &face, double size, bool bold,
                             bool italic, QColor colour, Qt::Alignment align, const QString &text = {});
    // A timer control of the view, stopped.
    forms::Control *addTimer(const QString &name, int interval);
    // The load's common part: background from the settings, then the skin.
    void loadBackgroundAndSkin();
    // Shrinks the title's font until its caption fits its box.
    void fitTitle();
    // The title of sections 2 to 4: MainLabel of the view's section, unless
    // that is "err" (`def` when absent).
    void applyMainLabel(const char *def);
    std::string iniPath() const;
    std::string imagesPath() const;

    SectionHost &m_host;
    Section m_section;
    QString m_designTitle;
    skin::SkinState m_skin;
    forms::Control *m_title = nullptr;
    forms::Control *m_date = nullptr;
    forms::Control *m_time = nullptr;
    bool m_windowed = false;
};

} // namespace keystrel::shell
