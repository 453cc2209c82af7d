// The web view (frmWeb): the frame, the clock that runs from load on, and
// the web section with its browser.
#pragma once

#include "shell/clock_only_window.h"

namespace keystrel::web {
class WebSection;
}

namespace keystrel::shell {

class WebWindow : public ClockOnlyWindow
{
    Q_OBJECT
public:
    explicit WebWindow(SectionHost &host);
    void load() override;
    web::WebSection *webSection() const { return m_web; }

private:
    web::WebSection *m_web = nullptr;
};

} // namespace keystrel::shell
