// The panel's music section (offscreen) against keystrel-music-server over a
// real MPD: the list read from MPD's queue, and a queued song played and shown.
#include "mpd_fixture.h"
#include "sections/music/music_section.h"
#include "shell/music_window.h"
#include "shell/section_host.h"

#include <QAbstractItemModel>
#include <QTest>
#include <gtest/gtest.h>

using namespace keystrel;
using namespace keystrel::test;

namespace {

// Runs the panel's music section against a live music server and compares its lists and caption
// with what MPD holds. Songs go from MPD's queue through the server into the window's list models,
// which `rows` reads back, one string per row. Control runs the other way: a double click in the
// section ends as playback in MPD. MPD, its queue and the server must be up before the host
// starts, since Keystrel.ini names the server's port.
std::vector<std::string> rows(shell::MusicWindow *window, const char *list)
{
    QAbstractItemModel *m = window->control(QString::fromLatin1(list))->listModel();
    std::vector<std::string> out;
    for (int r = 0; r < m->rowCount(); ++r)
        out.push_back(m->data(m->index(r, 0)).toString().toStdString());
    return out;
}

TEST(MusicPanelOnMpd, ReadsTheQueueAndPlaysAQueuedSong)
{
    TempDir dir;
    dir.write("music/Rock/Band X - Song Y.wav", silentWav(1));
    dir.write("music/Jazz/Trio Z - Blue Hour.wav", silentWav(1));
    dir.write("music/Intro.wav", silentWav(1));
    dir.write("music/Rock/Band Q - Long One.wav", silentWav(60));
    MpdInstance mpd(dir, dir.file("music"));
    ASSERT_TRUE(mpd.start()) << readFile(dir.file("mpd.log"));
    MpdControl control(mpd.port());
    ASSERT_TRUE(control.setQueue(
        {"Rock/Band X - Song Y.wav", "Jazz/Trio Z - Blue Hour.wav", "Intro.wav", "Rock/Band Q - Long One.wav"}));
    MusicServer server(dir, {"--mpd", "127.0.0.1:" + std::to_string(mpd.port())});
    ASSERT_GT(server.port(), 0) << server.log();

    dir.write("Keystrel.ini", "[Options]\nFullScreen=0\nStartSection=2\n[Section2]\nEnabled=1\n"
                              "HostName1=Living Room\nHostIP1=127.0.0.1\nHostPort1="
                                  + std::to_string(server.port()) + "\n");
    shell::SectionHost host(shell::SectionHost::Options {dir.path().string(), {}, true});
    shell::MusicWindow *window = nullptr;
    bool started = false;
    // Connected before start(), because the window is checked right after that call without
    // waiting; the inner connection is made as soon as the view exists, so that `started` is not
    // missed.
    QObject::connect(&host, &shell::SectionHost::viewLoaded, [&](shell::Section s) {
        if (s != shell::Section::Music)
            return;
        window = static_cast<shell::MusicWindow *>(host.view(shell::Section::Music));
        QObject::connect(window->musicSection(), &music::MusicSection::started, [&] { started = true; });
    });
    host.start();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 20000));

    EXPECT_EQ(rows(window, "lstSongs"), (std::vector<std::string> {"0001.  Band X - Song Y",
                                                                    "0002.  Trio Z - Blue Hour",
                                                                    "0003.  Unknown-Intro",
                                                                    "0004.  Band Q - Long One"}));
    // Each folder is named once, in the order the queue reaches it: Rock holds songs 1 and 4, and
    // Intro, outside any folder, falls under Other.
    EXPECT_EQ(rows(window, "lstSongTypes"), (std::vector<std::string> {"Rock", "Jazz", "Other"}));

    // Queued, the song is started by the poll; MPD plays it, and the polls
    // that follow read it back from MPD as playing.
    window->statusTimer()->setInterval(200);
    // Rows count from zero, so 3 is the fourth song. Its 60 seconds outlast both waits below, at
    // most 15 seconds each.
    window->musicSection()->songDoubleClicked(3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return control.state() == MPD_STATE_PLAY; }, 15000));
    int polls = 0;
    // Counted only once MPD plays; a second poll is awaited because the first may have been asked
    // before that.
    QObject::connect(window->musicSection(), &music::MusicSection::statusPolled, [&] { ++polls; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls >= 2; }, 15000));
    EXPECT_EQ(window->control(QStringLiteral("txtCurrentSong"))->caption().toStdString(),
              "Playing: Band Q - Long One");
    EXPECT_EQ(control.state(), MPD_STATE_PLAY);

    EXPECT_EQ(server.process().stop(), 0);
}

} // namespace
