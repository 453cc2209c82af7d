// The media view with a large device file (50 devices of 100 commands, 5 000
// buttons): from the start of the panel to the grid shown, with a device
// file written a moment before (read without the parse cache) and one left
// alone for a few seconds, median of the runs.
//   build/bin/keystrel-media-grid-bench [RUNS]
#include "sections/media/media_section.h"
#include "shell/media_window.h"
#include "shell/section_host.h"
#include "support/device_files.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace keystrel::shell;

namespace {

// Milliseconds from the start of the panel to the last button shown.
double startToShown(bool settled)
{
    keystrel::test::TempDir dir;
    dir.write("Keystrel.ini", "[Options]\nFullScreen=0\nStartSection=4\n");
    dir.write("Orvanta.ini", keystrel::test::gridDeviceFile(50, 100));
    if (settled)
        QTest::qWait(2500); // past the file system's time stamp granularity
    QElapsedTimer clock;
    clock.start();
    SectionHost host(SectionHost::Options{dir.path().string(), {}, true});
    host.start();
    auto *media = static_cast<MediaWindow *>(host.view(Section::Media));
    auto *last = media ? media->control(QStringLiteral("cmdButton"), 5000) : nullptr;
    if (!last || !QTest::qWaitFor([&] { return last->isVisible(); }, 10000)) {
        std::fprintf(stderr, "the grid never showed\n");
        std::exit(1);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QApplication app(argc, argv);
    for (const bool settled : {false, true}) {
        std::vector<double> ms;
        for (int r = 0; r < runs; ++r)
            ms.push_back(startToShown(settled));
        std::printf("5 000-button media grid, device file %s: start to shown median %.0f ms (min %.0f, max %.0f, "
                    "%d runs)\n",
                    settled ? "left alone" : "just written", median(ms), *std::min_element(ms.begin(), ms.end()),
                    *std::max_element(ms.begin(), ms.end()), runs);
    }
    return 0;
}
