// Style and font substitutes.
#include "shell/app_setup.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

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

} // namespace keystrel::shell
