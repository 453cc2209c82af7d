// From the click on the music image to the three lists shown, against a
// keystrel-sim music server holding a generated playlist; then the resident
// memory; offscreen and on X11, each beside curl moving the same replies.
// Run it once per size to see how both grow.
// Usage: keystrel-music-entry-bench [SONGS] [--platform offscreen|xcb]   (default 100000)
#include "sections/music/music_section.h"
#include "shell/app_setup.h"
#include "shell/main_window.h"
#include "shell/music_window.h"
#include "shell/section_host.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include "common/curl_peer.h"
#include "common/platform_runs.h"
#include "common/process_stats.h"
#include "forms/control.h"
#include "sections/music/play_logic.h"

#include <QApplication>
#include <QFocusEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <tuple>
#include <vector>

using namespace keystrel;
using keystrel::bench::cpuSeconds;
using keystrel::bench::residentKiB;

int main(int argc, char **argv)
{
    // As the panel runs; first, as it starts the program again with these
    // same arguments (the children of each platform then find it set).
    shell::preferHugePageHeap(argv);
    const std::string platform = bench::takePlatformArgument(argc, argv);
    if (platform.empty())
        return bench::runOnEachPlatform(argc, argv);
    qputenv("QT_QPA_PLATFORM", platform.c_str());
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
    const double entryCpu0 = cpuSeconds();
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
    const double entryCpu = (cpuSeconds() - entryCpu0) * 1000.0;
    std::printf("%d songs (%zu artists, %zu categories): music image to lists filled %.1f ms, painted %.1f ms "
                "(the panel's own CPU %.0f ms); resident memory %ld KiB (%ld KiB before)\n",
                songs, music->musicSection()->table().artists.size(),
                music->musicSection()->table().categoryList.names.size(), ms, shown, entryCpu, residentKiB(), before);

    // The peer: curl asking the same server the same three questions, in the
    // same run, so the ratio holds on a busy machine too.
    const std::string base = "http://127.0.0.1:" + std::to_string(sim.port("music1")) + "/";
    // Its transfers only: its own start is no part of what the panel does.
    const std::string curl = std::string("curl -s") + bench::kCurlTimes + " -o /dev/null " + base
        + "winamp:playlist:length -o /dev/null " + base + "winamp:playlist:file:all -o /dev/null " + base
        + "winamp:current:num";
    // The median of five: one transfer of megabytes on a shared machine
    // varies several times over.
    std::vector<double> peers;
    for (int r = 0; r < 5; ++r)
        if (const double t = bench::curlTransfersMs(curl); t > 0)
            peers.push_back(t);
    if (!peers.empty()) {
        std::sort(peers.begin(), peers.end());
        const double peer = peers[peers.size() / 2];
        std::printf(
            "curl, the same three requests (its transfers, not its start): median %.1f ms over %zu runs; "
            "panel / curl = %.2f\n",
            peer, peers.size(), shown / peer);
    }

    music::MusicSection *section = music->musicSection();
    // Keys in the search box, each to the song list painted again, once the
    // titles folded aside (on a thread of the pool) are in. The box is
    // touched first, as a user does before typing: that is what starts the
    // folding.
    {
        QWidget *box = music->control(QStringLiteral("txtSearch"))->widget();
        const auto l0 = std::chrono::steady_clock::now();
        QFocusEvent touch(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(box, &touch);
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (section->songSearch().prepared() ||
                std::chrono::steady_clock::now() - l0 > std::chrono::seconds(10))
                loop.quit();
        });
        poll.start();
        loop.exec();
        poll.stop();
        const double foldWait =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - l0).count();
        const auto key = [&](int code, const QString &text) {
            const auto k0 = std::chrono::steady_clock::now();
            QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
            QApplication::sendEvent(box, &press);
            QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
            QApplication::sendEvent(box, &release);
            music->grab();
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - k0).count();
        };
        const auto typeWord = [&](const QString &word) {
            double worst = 0, sum = 0;
            for (QChar c : word) {
                const double keyMs = key(0, QString(c));
                worst = std::max(worst, keyMs);
                sum += keyMs;
            }
            const std::size_t found = section->visibleSongs().size();
            for (qsizetype n = 0; n < word.size(); ++n)
                key(Qt::Key_Backspace, {});
            return std::tuple{sum / static_cast<double>(word.size()), worst, found};
        };
        std::printf("search: titles folded %s %.0f ms after the box was touched\n",
                    section->songSearch().prepared() ? "aside, in at most" : "NOT aside within", foldWait);
        const double first = key(0, QStringLiteral("s"));
        const std::size_t firstFound = section->visibleSongs().size();
        const double erase = key(Qt::Key_Backspace, {});
        std::printf("search keystroke to the song list painted over %zu songs: first letter %.1f ms (%zu shown), "
                    "emptied %.1f ms (all shown)\n",
                    section->table().songCount(), first, firstFound, erase);
        for (const QString &word : {QStringLiteral("velvet rain"), QStringLiteral("caf\u00e9 stra\u00dfe")}) {
            const auto [mean, worst, found] = typeWord(word);
            std::printf("  typing \"%s\": %.1f ms per keystroke, worst %.1f ms (%zu shown at the end)\n",
                        word.toUtf8().constData(), mean, worst, found);
        }
    }

    // A click in each filter list to the song list painted again.
    const auto filterClick = [&](const char *list, int row, bool categories) {
        forms::Control *c = music->control(QString::fromLatin1(list));
        c->setRowSelected(row, true);
        const auto f0 = std::chrono::steady_clock::now();
        section->filterClicked(categories);
        music->grab();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - f0).count();
    };
    const double categoryMs = filterClick("lstSongTypes", 3, true);
    const std::size_t afterCategory = section->visibleSongs().size();
    const double artistMs = filterClick("lstArtists", 5, false);
    std::printf("filter clicks to the song list painted: category %.1f ms (%zu songs), then artist %.1f ms (%zu songs)\n",
                categoryMs, afterCategory, artistMs, section->visibleSongs().size());

    // A filtered random pick, as the poll makes it when the player stops:
    // the songs that pass are found afresh each time.
    {
        music::PlayEngine engine;
        engine.listLoaded(&section->table(), true);
        engine.setRandomPlay(true);
        engine.setCategoryRows({3});
        music::VolumeState volume{40, 40};
        constexpr int picks = 100;
        const auto p0 = std::chrono::steady_clock::now();
        for (int i = 0; i < picks; ++i) {
            engine.setPlayState(music::PlayState::Stopped);
            engine.setShownSong(-1);
            (void)engine.PollStatus("0<BR>STOPPED<BR>0", volume);
        }
        const double pickMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - p0).count() / picks;
        std::printf("filtered random pick over %zu songs: %.2f ms each\n", section->table().songCount(), pickMs);
    }

    // The idle view: the status poll (every 2 s) and the clock running, no
    // song changing. CPU of the panel alone over 20 s.
    const double cpu0 = cpuSeconds();
    QTimer idle;
    idle.setSingleShot(true);
    QObject::connect(&idle, &QTimer::timeout, &loop, &QEventLoop::quit);
    idle.start(20000);
    loop.exec();
    const double idleCpu = cpuSeconds() - cpu0;
    std::printf("idle music view with its poll: %.3f s CPU in 20 s = %.2f %% of one core\n", idleCpu,
                idleCpu / 20.0 * 100.0);
    return 0;
}
