// Starts name lookups and ends the program at once, while they are still
// under way: the exit must be clean (no crash, no report from a sanitizer).
#include "serverlink/download_client.h"

#include <QCoreApplication>
#include <QTimer>

namespace serverlink = keystrel::serverlink;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (int i = 0; i < 8; ++i) {
        auto *dc = new serverlink::DataConnection(&app);
        dc->setDownloadType(1);
        // Names from the hosts file only: no query leaves the machine.
        dc->FetchURLString(i % 2 ? QByteArray("http://localhost:9/x") : QByteArray("http://no..such.host/x"));
    }
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
