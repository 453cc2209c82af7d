// DPMS on X11 through libXext, resolved at run time.
#include "kiosk/display_power.h"

#include <QGuiApplication>
#include <QLibrary>
#include <qguiapplication_platform.h>

namespace keystrel::kiosk {

namespace {

// The DPMS power levels of the X protocol.
constexpr unsigned short kDpmsOn = 0;
constexpr unsigned short kDpmsOff = 3;

class X11Dpms final : public DisplayPower
{
public:
    using Capable = int (*)(Display *);
    using Enable = int (*)(Display *);
    using SetTimeouts = int (*)(Display *, unsigned short, unsigned short, unsigned short);
    using ForceLevel = int (*)(Display *, unsigned short);
    using Flush = int (*)(Display *);

    static std::unique_ptr<DisplayPower> make(Display *display)
    {
        QLibrary xext(QStringLiteral("Xext"), 6);
        QLibrary x11(QStringLiteral("X11"), 6);
        auto dpms = std::make_unique<X11Dpms>();
        dpms->m_display = display;
        const auto capable = reinterpret_cast<Capable>(xext.resolve("DPMSCapable"));
        dpms->m_enable = reinterpret_cast<Enable>(xext.resolve("DPMSEnable"));
        dpms->m_setTimeouts = reinterpret_cast<SetTimeouts>(xext.resolve("DPMSSetTimeouts"));
        dpms->m_forceLevel = reinterpret_cast<ForceLevel>(xext.resolve("DPMSForceLevel"));
        dpms->m_flush = reinterpret_cast<Flush>(x11.resolve("XFlush"));
        if (!capable || !dpms->m_enable || !dpms->m_setTimeouts || !dpms->m_forceLevel || !dpms->m_flush
            || !capable(display))
            return nullptr;
        // The libraries stay loaded for the process (QLibrary does not
        // unload on destruction).
        return dpms;
    }

    bool setOn(bool on) override
    {
        // A forced level needs DPMS enabled; the kiosk session turns the
        // server's own timeouts off, and so does this: only the panel decides.
        if (!on && (!m_enable(m_display) || !m_setTimeouts(m_display, 0, 0, 0)))
            return false;
        const bool sent = m_forceLevel(m_display, on ? kDpmsOn : kDpmsOff) != 0;
        m_flush(m_display);
        return sent;
    }

private:
    Display *m_display = nullptr;
    Enable m_enable = nullptr;
    SetTimeouts m_setTimeouts = nullptr;
    ForceLevel m_forceLevel = nullptr;
    Flush m_flush = nullptr;
};

} // namespace

std::unique_ptr<DisplayPower> DisplayPower::forThisDisplay()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return nullptr;
    return X11Dpms::make(x11->display());
}

} // namespace keystrel::kiosk
