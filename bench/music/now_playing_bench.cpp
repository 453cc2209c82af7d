// The now playing view's cover: from the request for a new song's cover to
// the picture on the view, and painted, against a keystrel-sim music server
// serving a photo-sized JPEG; offscreen and on X11, each beside curl
// fetching the same cover from the same server in the same run.
// Usage: keystrel-now-playing-bench [RUNS] [--platform offscreen|xcb]   (default 20)
#include "sections/music/music_section.h"
#include "sections/music/now_playing_view.h"
#include "shell/app_setup.h"
#include "shell/music_window.h"
#include "shell/section_host.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include "common/curl_peer.h"
#include "common/platform_runs.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace keystrel;
using Clock = std::chrono::steady_clock;

namespace {
// Sorts its own copy, so the caller's vector keeps its order. An even count gives the upper of the
// two middle values: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and index 2 gives 3, not 2.5.
double median(std::vector<double> v)
{
    // Without this an empty list would be read out of bounds; -1 cannot be mistaken for a time.
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}
} // namespace

int main(int argc, char **argv)
{
    const std::string platform = bench::takePlatformArgument(argc, argv);
    if (platform.empty())
        return bench::runOnEachPlatform(argc, argv);
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that.
    qputenv("QT_QPA_PLATFORM", platform.c_str());
    QApplication app(argc, argv);
    shell::setUpApplication(app);
    // Text that is no number gives 0 and is raised to 1, so at least one run is counted and
    // max_element at the end has something to point at.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    // A cover as a phone or a shop gives it: 1200 x 1200, JPEG, with detail
    // everywhere (a smooth picture would compress to nothing).
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "covers");
    QImage cover(1200, 1200, QImage::Format_RGB32);
    {
        // The new image's pixels are uninitialised until the gradient fills them all. The block
        // ends the painter before the picture is saved.
        QPainter p(&cover);
        QLinearGradient g(0, 0, 1200, 1200);
        g.setColorAt(0, QColor(200, 80, 30));
        g.setColorAt(1, QColor(30, 40, 120));
        p.fillRect(cover.rect(), g);
        // A fixed seed draws the same lines each time, so the cover is the same work from one
        // start of the benchmark to the next.
        QRandomGenerator random(7);
        for (int i = 0; i < 4000; ++i) {
            p.setPen(QColor::fromRgb(random.generate()));
            p.drawLine(
                random.bounded(1200), random.bounded(1200), random.bounded(1200), random.bounded(1200));
        }
    }
    const std::string coverFile = dir.file("covers/cover.jpg");
    cover.save(QString::fromStdString(coverFile), "JPEG", 90);
    const auto coverBytes = std::filesystem::file_size(coverFile);

    dir.write("house.json",
        R"({"music": [{"status": "PLAYING", "coverFolder": "covers", "covers": ["cover.jpg"],)"
        R"( "playlist": [{"path": "C:\\M\\A - One.mp3", "length": 3000},)"
        R"( {"path": "C:\\M\\B - Two.mp3", "length": 3000}]}]})");
    test::SimProcess sim({ dir.file("house.json") });
    if (!sim.ready()) {
        std::fprintf(stderr, "keystrel-sim did not start\n");
        return 1;
    }
    // The port is known only from the running simulator, so the settings are written after it is
    // ready and before the host is given the folder.
    const int port = sim.port("music1");
    dir.write("Keystrel.ini",
        "[Options]\nFullScreen=0\nStartSection=2\n[Section2]\nEnabled=1\n"
        "HostName1=Bench\nHostIP1=127.0.0.1\nHostPort1="
            + std::to_string(port) + "\n");
    shell::SectionHost host({ dir.path().string(), {}, true });
    // Both waits below share this loop and timer. The loop ends the same way on success and on
    // timeout, so a flag set by the awaited signal tells them apart.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    shell::MusicWindow *window = nullptr;
    // Connected before start(), because the window is checked as soon as start() returns, with no
    // event loop run in between.
    QObject::connect(&host, &shell::SectionHost::viewLoaded, [&](shell::Section s) {
        if (s == shell::Section::Music)
            window = static_cast<shell::MusicWindow *>(host.view(shell::Section::Music));
    });
    host.start();
    if (!window) {
        std::fprintf(stderr, "the music view did not open\n");
        return 1;
    }
    music::MusicSection *section = window->musicSection();
    bool started = false;
    QObject::connect(section, &music::MusicSection::started, [&] {
        started = true;
        loop.quit();
    });
    deadline.start(30000);
    loop.exec();
    music::NowPlayingView *view = section->nowPlaying();
    if (!started || !view->features().cover) {
        std::fprintf(stderr, "the music server did not start or has no covers\n");
        return 1;
    }
    window->statusTimer()->setInterval(50);
    window->resize(1024, 768);
    window->show();

    Clock::time_point requested;
    // No song has this number, so a cover shown before the first round sets nothing.
    int wanted = -1;
    bool shown = false;
    // The clock starts at the view's own request, so the time the view takes to notice a song
    // change is not in the figures.
    QObject::connect(view, &music::NowPlayingView::coverRequested, [&](int) { requested = Clock::now(); });
    QObject::connect(view, &music::NowPlayingView::coverShown, [&](int song) {
        // A late cover of the other song must not end the wait.
        if (song == wanted) {
            shown = true;
            loop.quit();
        }
    });
    view->open();
    std::vector<double> toShown, toPainted;
    // One round more than asked for: round 0 runs but is not counted.
    for (int r = 0; r < runs + 1; ++r) {
        // The two songs in turn: each change asks for the new song's cover.
        wanted = (r + 1) % 2;
        shown = false;
        // Songs count from 0 here and from 1 in the command: round 0 wants song 1 and sends
        // "winamp:play:playlist:2", round 1 wants song 0 and sends 1.
        if (r > 0 || view->coverSong() != wanted)
            test::roundTrip(port, test::shortRequest("winamp:play:playlist:" + std::to_string(wanted + 1)));
        // Starting the timer again gives each round its full 15 seconds and cancels what was left
        // of the previous wait.
        deadline.start(15000);
        loop.exec();
        if (!shown) {
            std::fprintf(stderr, "the cover of song %d never showed\n", wanted + 1);
            return 1;
        }
        const double atShown = msSince(requested);
        // grab() renders the window before it returns, so the next reading includes the painting.
        // Both readings count from the same request, so the painted time contains the shown time.
        window->grab(); // the view painted with it
        const double atPainted = msSince(requested);
        if (r > 0) { // the first run warms up the decoder
            toShown.push_back(atShown);
            toPainted.push_back(atPainted);
        }
    }
    std::printf("cover %dx%d JPEG, %llu bytes, %d runs: request to picture on the view median %.1f ms, "
                "painted median %.1f ms (slowest %.1f ms)\n",
        cover.width(), cover.height(), static_cast<unsigned long long>(coverBytes), runs, median(toShown),
        median(toPainted), *std::max_element(toPainted.begin(), toPainted.end()));

    const std::string curl = std::string("curl -s") + bench::kCurlTimes
        + " -o /dev/null http://127.0.0.1:" + std::to_string(port) + "/cover/1";
    std::vector<double> peers;
    // A result of zero or less is left out of the median, and the number of results kept is
    // printed with it.
    for (int r = 0; r < runs; ++r)
        if (const double t = bench::curlTransfersMs(curl); t > 0)
            peers.push_back(t);
    // With no usable curl result the comparison is left out and the benchmark still succeeds.
    // Otherwise 30 ms painted against a 10 ms transfer prints 3.0.
    if (!peers.empty())
        std::printf(
            "curl, the same cover from the same server (its transfer, not its start): median %.1f ms over "
            "%zu runs; panel painted / curl = %.1f\n",
            median(peers), peers.size(), median(toPainted) / median(peers));
    return 0;
}
