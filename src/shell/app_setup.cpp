// Style and font substitutes.
#include "shell/app_setup.h"

#include "sections/web/web_section.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace keystrel::shell {

void setUpApplication(QApplication &app)
{
    app.setApplicationName(QStringLiteral("Keystrel"));
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Liberation Sans has Arial's metrics; URW Gothic is the classic geometric
    // face Century Gothic was drawn after.
    QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans")});
    QFont::insertSubstitutions(QStringLiteral("Century Gothic"),
                               {QStringLiteral("URW Gothic"), QStringLiteral("URW Gothic L")});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), {QStringLiteral("Liberation Sans")});
}

void keepGlOffAtStart()
{
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION"))
        qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    web::WebSection::reserveSharedContexts();
}

void preferHugePageHeap(char **argv)
{
    static constexpr const char *kSetting = "glibc.malloc.hugetlb";
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, kSetting))
        return;
    std::string value = std::string(kSetting) + "=1";
    if (tunables && *tunables)
        value = std::string(tunables) + ":" + value;
    if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0)
        return;
    ::execv("/proc/self/exe", argv);
    // Not restarted: the panel runs on as it is.
}

} // namespace keystrel::shell
