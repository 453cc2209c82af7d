// From the click on the music image to the three lists shown, against a
// keystrel-sim music server holding a generated playlist; then the resident
// memory. Run it once per size to see how both grow.
// Usage: keystrel-music-entry-bench [SONGS]   (default 100000)
#include "sections/music/music_section.h"
#include "shell/app_setup.h"
#include "shell/main_window.h"
#include "shell/music_window.h"
#include "shell/section_host.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace keystrel;

namespace {

long residentKiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    shell::setUpApplication(app);
    const int songs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;

    test::TempDir dir;
    dir.write("house.json", R"({"house": {"port": 0}, "music": [{"generate": {"songs": )" + std::to_string(songs) +
                                R"(, "folders": 500, "artists": )" + std::to_string(std::max(1, songs / 5)) +
                                R"(, "seed": 7}}]})");
    test::SimProcess sim({dir.file("house.json")});
    if (!sim.ready()) {
        std::fprintf(stderr, "keystrel-sim did not start\n");
        return 1;
    }
    dir.write("Keystrel.ini", "[Options]\nFullScreen=0\nHostName=127.0.0.1\nHostPort=" +
                                  std::to_string(sim.port("house")) + "\n[Section1]\nEnabled=1\n[Section2]\nEnabled=1\n"
                                  "HostName1=Bench\nHostIP1=127.0.0.1\nHostPort1=" + std::to_string(sim.port("music1")) + "\n");
    shell::SectionHost host({dir.path().string(), {}, true});
    host.start();
    host.mainWindow()->TimerStop();
    const long before = residentKiB();

    // A real event loop, so socket reports are handled the moment they come.
    bool loaded = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto t0 = std::chrono::steady_clock::now();
    host.navigate(shell::Section::Light, shell::Section::Music);
    auto *music = dynamic_cast<shell::MusicWindow *>(host.view(shell::Section::Music));
    if (!music || !music->musicSection()) {
        std::fprintf(stderr, "the music view did not open\n");
        return 1;
    }
    QObject::connect(music->musicSection(), &music::MusicSection::listLoaded, [&] {
        loaded = true;
        loop.quit();
    });
    deadline.start(60000);
    loop.exec();
    if (!loaded) {
        std::fprintf(stderr, "the song list never loaded\n");
        return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    music->grab(); // the lists painted once
    const double shown = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%d songs (%zu artists, %zu categories): music image to lists filled %.1f ms, painted %.1f ms; "
                "resident memory %ld KiB (%ld KiB before)\n",
                songs, music->musicSection()->table().artists.size(),
                music->musicSection()->table().categoryList.names.size(), ms, shown, residentKiB(), before);

    // The peer: curl asking the same server the same three questions, in the
    // same run, so the ratio holds on a busy machine too.
    const std::string base = "http://127.0.0.1:" + std::to_string(sim.port("music1")) + "/";
    const std::string curl = "curl -s -o /dev/null " + base + "winamp:playlist:length -o /dev/null " + base +
                             "winamp:playlist:file:all -o /dev/null " + base + "winamp:current:num";
    const auto c0 = std::chrono::steady_clock::now();
    if (std::system(curl.c_str()) == 0) {
        const double peer = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - c0).count();
        std::printf("curl, the same three requests: %.1f ms; panel / curl = %.2f\n", peer, shown / peer);
    }
    return 0;
}
