// The music section on the real panel (offscreen) over scripted music
// servers: the simulator's player behind a scripted transport, its clock and
// the polls driven by the test. Asserts on what the servers heard, with the
// reply cap of each request, and on the forms. The wire itself is tested
// against keystrel-sim in music_sim_test.
#include "scripted_panel.h"

#include "keyboard/onscreen_keyboard.h"

#include <QAbstractButton>
#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <malloc.h>
#include <thread>

using namespace keystrel;
using keystrel::forms::Control;
using keystrel::music::MusicSection;
using keystrel::test::kServer1;
using keystrel::test::kServer2;
using keystrel::test::Requests;
using keystrel::test::song;

namespace {

// Five songs of server music1: "Rock" after "Hard Rock" is its own
// category, "Abba" and "ABBA" are two artists, the current song is the third.
sim::MusicScenario music1()
{
    sim::MusicScenario s = test::musicScenario(
        {song("C:\\Music\\Hard Rock\\Zed - One.mp3"), song("C:\\Music\\Rock\\Abba - Two.mp3"),
         song("C:\\Music\\Pop\\ABBA - Three.mp3"), song("http://radio.example/stream"),
         song("C:\\Music\\Rock\\Intro.mp3")},
        2);
    s.systemVolume = 40;
    s.volume = 102;
    return s;
}

sim::MusicScenario music2()
{
    sim::MusicScenario s;
    s.systemVolume = 70;
    s.generate = sim::PlaylistRecipe{12, 3, 4};
    return s;
}

class MusicPanel : public test::ScriptedPanel
{
protected:
    void addServers(sim::MusicScenario first = music1())
    {
        music->add("music1", kServer1, std::move(first));
        music->add("music2", kServer2, music2());
    }
    void loaded(MusicSection &s) override
    {
        if (!realQuestion)
            s.setQuestion([this](QString, QString) -> QCoro::Task<bool> {
                ++questions;
                co_return answer;
            });
    }

    int questions = 0;
    bool answer = true;
    bool realQuestion = false; // the window's own question box, answered by its buttons
};

constexpr serverlink::ReplyCap kStatusCap{4 * 1024, false, 1024};
constexpr serverlink::ReplyCap kAnswerCap{64 * 1024, false, 1024};

// The entry's requests in order, each with its cap: the file list as a list
// read in larger pieces, the extensions question with an answer's room,
// every classic command with a status answer's; then the lists shown.
TEST_F(MusicPanel, EntryReadsTheListWithTheCapOfEachRequest)
{
    addServers();
    startPanel(panelIni());
    EXPECT_EQ(requests(), (Requests{{"music1", "winamp:playlist:length"},
                                    {"music1", "winamp:playlist:file:all"},
                                    {"music1", "winamp:current:num"},
                                    {"music1", "winamp:stop:after"},
                                    {"music1", "keystrel:features"},
                                    {"music1", "cmd:getvolume"}}));
    const std::vector<test::FakeTransport::Sent> &sent = music->sent();
    ASSERT_EQ(sent.size(), 6u);
    const serverlink::ReplyCap caps[] = {kStatusCap, serverlink::ReplyCap{servers::kMaxListReplyBytes, true, 2048},
                                         kStatusCap, kStatusCap,
                                         kAnswerCap, kStatusCap};
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].cap, caps[i]) << sent[i].command.constData();

    EXPECT_EQ(rows("lstSongs"),
              (std::vector<std::string>{"0001.  Zed - One", "0002.  Abba - Two", "0003.  ABBA - Three",
                                        "0004.  Unknown-stream", "0005.  Unknown-Intro"}));
    EXPECT_EQ(rows("lstSongTypes"), (std::vector<std::string>{"Hard Rock", "Rock", "Pop", "Other"}));
    EXPECT_EQ(rows("lstArtists"), (std::vector<std::string>{"Abba", "ABBA", "Unknown", "Zed"}));
    EXPECT_EQ(control("lstSongs")->selectedRows(), std::vector<int>{2});
    EXPECT_EQ(line(), QStringLiteral("0003.  ABBA - Three"));
    EXPECT_TRUE(control("optServer1")->isVisible());
    EXPECT_EQ(control("optServer2")->caption(), QStringLiteral("Kitchen"));
    EXPECT_FALSE(control("optServer3")->isVisible());
    EXPECT_TRUE(serverButton(1)->isChecked());
    EXPECT_EQ(section->volume().level, 40);
    EXPECT_EQ(section->volume().savedVolume, 40);
    EXPECT_EQ(link.baseUrl(), QByteArray("http://127.0.0.1:1/"));
    EXPECT_EQ(link.hostAndPort(), QByteArray("127.0.0.1:1"));
    EXPECT_TRUE(window->statusTimer()->isRunning());
    EXPECT_TRUE(window->positionTimer()->isRunning());
    EXPECT_TRUE(control("line_Volume_Low")->isVisible());
    EXPECT_EQ(music->state(kServer1, "stopafter"), "1");
}

TEST_F(MusicPanel, ServerSwitchAsksAndBindsOnlyOnYes)
{
    addServers();
    startPanel(panelIni());
    EXPECT_EQ(questions, 0); // the first binding asks nothing
    resetLog();

    // No: server 1 stays bound, and its button shows it.
    answer = false;
    serverButton(2)->click();
    ASSERT_TRUE(test::waitUntil([&] { return questions == 1; }));
    EXPECT_TRUE(settle().empty());
    EXPECT_EQ(section->serverNumber(), 1);
    EXPECT_TRUE(serverButton(1)->isChecked());
    EXPECT_FALSE(serverButton(2)->isChecked());
    EXPECT_EQ(rows("lstSongs").size(), 5u);

    // Yes: server 2 is read and bound.
    answer = true;
    serverButton(2)->click();
    ASSERT_TRUE(waitListLoaded());
    EXPECT_EQ(settle(), (Requests{{"music2", "winamp:playlist:length"},
                                  {"music2", "winamp:playlist:file:all"},
                                  {"music2", "winamp:current:num"},
                                  {"music2", "winamp:stop:after"},
                                  {"music2", "keystrel:features"}}));
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(section->serverNumber(), 2);
    EXPECT_TRUE(serverButton(2)->isChecked());
    EXPECT_FALSE(serverButton(1)->isChecked());
    EXPECT_EQ(rows("lstSongs").size(), 12u);
    EXPECT_EQ(control("lstSongs")->selectedRows(), std::vector<int>{0});

    // The bound server again: no question, nothing sent.
    resetLog();
    serverButton(2)->click();
    EXPECT_TRUE(settle().empty());
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(serverButton(2)->isChecked());
}

// Titles with accents and in both cases, over three categories; the current
// song is the fourth.
sim::MusicScenario searchable()
{
    return test::musicScenario(
        {song("C:\\Music\\Pop\\Beyonc\xC3\xA9 - Halo.mp3"), song("C:\\Music\\Rock\\Queen - Bohemian Rhapsody.mp3"),
         song("C:\\Music\\Pop\\Queen - Radio Ga Ga.mp3"), song("C:\\Music\\Rock\\Mot\xC3\xB6rhead - Ace of Spades.mp3"),
         song("C:\\Music\\Soul\\BEYONCE - Crazy in Love.mp3"), song("C:\\Music\\Rock\\Queen - Radio Ga Ga (Live).mp3")},
        3);
}

// The search box: typed on the on-screen keyboard or the keys, it narrows
// the song list to the titles holding every word (case and accents
// ignored), together with the filters; emptied, the list and its selection
// come back; a server switch ends the search.
TEST_F(MusicPanel, SearchBoxNarrowsTheSongListAndClearingRestoresIt)
{
    addServers(searchable());
    startPanel(panelIni({}, "OnScreenKeyboard=1\n"));
    window->resize(1024, 768);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Control *box = control("txtSearch");
    Control *songs = control("lstSongs");
    QLineEdit *edit = box->lineEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(box->accessibleName(), QStringLiteral("Search songs"));
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("Search songs"));
    EXPECT_LE(box->box().bottom(), songs->box().top()); // above the list, not over it
    EXPECT_EQ(songs->selectedRows(), std::vector<int>{3});
    const std::vector<std::string> all = rows("lstSongs");
    ASSERT_EQ(all.size(), 6u);
    // A list nobody searches has no folded copy of its titles.
    EXPECT_FALSE(section->songSearch().prepared());

    // Touched, the box has the titles folded aside before any key, and
    // opens the keyboard, whose keys narrow at each press.
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return section->songSearch().prepared(); }));
    EXPECT_EQ(section->songSearch().foldedTitle(3), "motorhead - ace of spades");
    keyboard::OnScreenKeyboard *keys = host->onScreenKeyboard();
    ASSERT_NE(keys, nullptr);
    ASSERT_TRUE(keys->isVisible());
    EXPECT_EQ(keys->target(), edit);
    // Below the song list, which stays in sight as the keys narrow it.
    EXPECT_GT(keys->frameGeometry().top(),
              songs->widget()->mapToGlobal(QPoint(0, 0)).y() + songs->widget()->height() - 1);
    for (const char *k : {"Shift", "q", "u"})
        QTest::mouseClick(keys->key(QLatin1String(k)), Qt::LeftButton);
    EXPECT_EQ(rows("lstSongs"),
              (std::vector<std::string>{"0002.  Queen - Bohemian Rhapsody", "0003.  Queen - Radio Ga Ga",
                                        "0006.  Queen - Radio Ga Ga (Live)"}));
    for (const char *k : {"Space", "r", "a", "d"})
        QTest::mouseClick(keys->key(QLatin1String(k)), Qt::LeftButton);
    EXPECT_EQ(rows("lstSongs"),
              (std::vector<std::string>{"0003.  Queen - Radio Ga Ga", "0006.  Queen - Radio Ga Ga (Live)"}));
    {
        // The view as it looks while typing, the keyboard over it.
        QPixmap shot = window->grab();
        QPainter painter(&shot);
        painter.drawPixmap(keys->frameGeometry().topLeft() - window->mapToGlobal(QPoint(0, 0)), keys->grab());
        painter.end();
        shot.save(QStringLiteral("/tmp/music-search.png"));
    }
    QTest::mouseClick(keys->key(QStringLiteral("Enter")), Qt::LeftButton);
    EXPECT_FALSE(keys->isVisible());

    // With a category filter: both hold, whichever comes first.
    const std::vector<std::string> categories = rows("lstSongTypes");
    const int rock = static_cast<int>(std::find(categories.begin(), categories.end(), "Rock") - categories.begin());
    Control *types = control("lstSongTypes");
    types->setRowSelected(rock, true);
    emit types->rowClicked(rock);
    EXPECT_EQ(rows("lstSongs"), std::vector<std::string>{"0006.  Queen - Radio Ga Ga (Live)"});
    // Emptied by its clear button, which shows only while there is text,
    // the box gives back the filtered list with the song selected before
    // the search.
    auto *clear = edit->findChild<QAction *>(QStringLiteral("clearSearch"));
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(clear->isVisible());
    QWidget *clearButton = nullptr;
    for (QObject *o : clear->associatedObjects())
        if (auto *w = qobject_cast<QWidget *>(o); w && w != edit)
            clearButton = w;
    ASSERT_NE(clearButton, nullptr);
    QTest::mouseClick(clearButton, Qt::LeftButton);
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(rows("lstSongs"),
              (std::vector<std::string>{"0002.  Queen - Bohemian Rhapsody", "0004.  Mot\xC3\xB6rhead - Ace of Spades",
                                        "0006.  Queen - Radio Ga Ga (Live)"}));
    EXPECT_EQ(songs->selectedRows(), std::vector<int>{1});

    // Case and accents ignored both ways; every word must be held; spaces
    // alone search nothing.
    struct Case
    {
        QString typed;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {QStringLiteral("MOTORHEAD"), {"0004.  Mot\xC3\xB6rhead - Ace of Spades"}},
        {QStringLiteral("spades ace"), {"0004.  Mot\xC3\xB6rhead - Ace of Spades"}},
        {QStringLiteral("ace queen"), {}},
        {QStringLiteral("   "),
         {"0002.  Queen - Bohemian Rhapsody", "0004.  Mot\xC3\xB6rhead - Ace of Spades",
          "0006.  Queen - Radio Ga Ga (Live)"}},
    };
    for (const Case &c : cases) {
        edit->clear();
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(rows("lstSongs"), c.shown) << c.typed.toStdString();
    }
    // All Songs ends the filters and the search alike.
    QTest::keyClicks(edit, QStringLiteral("beyonc\u00c9"));
    EXPECT_EQ(rows("lstSongs").size(), 0u); // Rock has no such song
    QCoro::waitFor(section->ShowAllSongs());
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(rows("lstSongs"), all);
    QTest::keyClicks(edit, QStringLiteral("beyonc\u00c9"));
    EXPECT_EQ(rows("lstSongs"),
              (std::vector<std::string>{"0001.  Beyonc\xC3\xA9 - Halo", "0005.  BEYONCE - Crazy in Love"}));

    // A server switch empties the box and shows the new server's whole list.
    serverButton(2)->click();
    ASSERT_TRUE(waitListLoaded());
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_FALSE(section->playEngine().searching());
    EXPECT_EQ(rows("lstSongs").size(), 12u);
    EXPECT_FALSE(section->songSearch().prepared()); // the old list's copy went with it
    QTest::keyClicks(edit, QStringLiteral("zzz")); // folded at the first key
    EXPECT_TRUE(rows("lstSongs").empty());
    EXPECT_NE(section->songSearch().foldedTitle(11), "queen - radio ga ga (live)");

    // Typed while the list is read (its file list comes late), the words
    // narrow it as soon as it shows.
    drain();
    music->hold("winamp:playlist:file:all", 1);
    serverButton(1)->click();
    ASSERT_TRUE(section->reading());
    EXPECT_TRUE(edit->text().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return music->held() == QByteArray("winamp:playlist:file:all"); }));
    QTest::keyClicks(edit, QStringLiteral("QUEEN"));
    ASSERT_TRUE(section->reading());
    ASSERT_TRUE(music->answerHeldNow());
    ASSERT_TRUE(waitListLoaded());
    EXPECT_EQ(edit->text(), QStringLiteral("QUEEN"));
    EXPECT_EQ(rows("lstSongs").size(), 3u);
    edit->clear();
    EXPECT_EQ(rows("lstSongs"), all);
    EXPECT_EQ(songs->selectedRows(), std::vector<int>{3});

    // Typed while All Songs asks for the current song, the words narrow the
    // list, and the current song is selected where it stands in it.
    drain();
    music->hold("winamp:current:num", 1);
    QCoro::Task<> showing = section->ShowAllSongs();
    ASSERT_TRUE(test::waitUntil([&] { return music->held() == QByteArray("winamp:current:num"); }));
    QTest::keyClicks(edit, QStringLiteral("r")); // all but Halo
    ASSERT_TRUE(music->answerHeldNow());
    QCoro::waitFor(std::move(showing));
    EXPECT_EQ(rows("lstSongs").size(), 5u);
    EXPECT_EQ(songs->selectedRows(), std::vector<int>{2}) << "the current song is the third listed";
}

// The box takes no more of the search than the search reads, counted alike:
// a word typed after a long Cyrillic one is refused by the box, never shown
// there while the search drops it.
TEST_F(MusicPanel, TheSearchBoxHoldsWhatIsSearched)
{
    // Fifty Cyrillic letters, 100 bytes of UTF-8, begin both titles.
    const QString word = QString::fromUtf8("\u0430\u0431\u0432\u0433\u0434").repeated(10);
    ASSERT_EQ(word.toUtf8().size(), 100);
    addServers(test::musicScenario({song("C:\\Music\\Pop\\" + word.toStdString() + " - Queen.mp3"),
                                    song("C:\\Music\\Pop\\" + word.toStdString() + " - Abba.mp3")}));
    startPanel(panelIni());
    QLineEdit *edit = control("txtSearch")->lineEdit();
    ASSERT_NE(edit, nullptr);
    const std::string queen = "0001.  " + word.toStdString() + " - Queen";
    const std::string abba = "0002.  " + word.toStdString() + " - Abba";
    struct Case
    {
        QString typed;
        QString held; // what the box holds, and what is searched
        std::vector<std::string> shown;
    } const cases[] = {
        {word + QStringLiteral(" queen"), word, {queen, abba}},
        {word.left(49) + QStringLiteral(" queen"), word.left(49) + QStringLiteral(" q"), {queen}},
        {QStringLiteral("abba ") + word, QStringLiteral("abba ") + word.left(47), {abba}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        edit->clear();
        // Key by key, each key its text, as the on-screen keyboard types.
        for (QChar ch : c.typed)
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        EXPECT_EQ(edit->text().toStdString(), c.held.toStdString());
        EXPECT_EQ(rows("lstSongs"), c.shown);
    }
}

TEST_F(MusicPanel, TheQuestionBoxIsAnsweredByItsButtonsAndByUnloading)
{
    addServers();
    realQuestion = true;
    startPanel(panelIni());
    const auto openBox = [&]() -> QMessageBox * {
        for (QMessageBox *box : window->findChildren<QMessageBox *>())
            if (box->isVisible())
                return box;
        return nullptr;
    };
    for (QMessageBox::StandardButton button : {QMessageBox::No, QMessageBox::Yes}) {
        serverButton(2)->click();
        ASSERT_TRUE(test::waitUntil([&] { return openBox() != nullptr; }));
        EXPECT_FALSE(openBox()->isModal());
        openBox()->button(button)->click();
        if (button == QMessageBox::No) {
            drain();
            EXPECT_EQ(section->serverNumber(), 1);
            EXPECT_TRUE(serverButton(1)->isChecked());
        } else {
            ASSERT_TRUE(waitListLoaded());
            EXPECT_EQ(section->serverNumber(), 2);
        }
    }
    // Closing the panel with a question open ends the waiting choice.
    serverButton(1)->click();
    ASSERT_TRUE(test::waitUntil([&] { return openBox() != nullptr; }));
    host.reset();
    drain();
}

TEST_F(MusicPanel, HeldVolumeButtonStepsOnItsTimerAndSendsOnRelease)
{
    addServers();
    startPanel(panelIni("VolumeSpeed=40\n"));
    resetLog();
    ASSERT_EQ(section->volume().level, 40);

    QElapsedTimer held;
    held.start();
    section->pressVolume(true);
    EXPECT_EQ(section->volume().level, 41); // one step at once
    ASSERT_TRUE(test::waitUntil([&] { return section->volume().level >= 41 + 3; }));
    const qint64 ms = held.elapsed();
    const int level = section->volume().level;
    EXPECT_LE(level, 41 + ms / 40 + 1); // never faster than one step per interval
    EXPECT_TRUE(requests().empty()); // nothing while held
    section->releaseVolume();
    const int released = section->volume().level;
    EXPECT_FALSE(section->volumeStepping()); // stopped with the release
    EXPECT_EQ(settle(), (Requests{{"music1", "cmd:setvolume:" + std::to_string(released)}}));
    EXPECT_EQ(section->volume().level, released);
    EXPECT_EQ(section->volume().savedVolume, released);

    // Down from 2: 1 at once, 0 on the next step, then it stays.
    host.reset();
    sim::MusicScenario low = music1();
    low.systemVolume = 2;
    addServers(low);
    startPanel(panelIni("VolumeSpeed=40\n"));
    ASSERT_EQ(section->volume().level, 2);
    resetLog();
    section->pressVolume(false);
    EXPECT_EQ(section->volume().level, 1);
    ASSERT_TRUE(test::waitUntil([&] { return !section->volumeStepping(); }));
    EXPECT_EQ(section->volume().level, 0);
    EXPECT_TRUE(requests().empty());
    section->releaseVolume();
    EXPECT_EQ(settle(), (Requests{{"music1", "cmd:setvolume:0"}}));
    EXPECT_FALSE(control("line_Volume_Low")->isVisible());

    // The buttons themselves: a press steps, the release sends.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    resetLog();
    QWidget *up = control("cmdVolUp")->widget();
    QTest::mousePress(up, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(section->volume().level, 1);
    QTest::mouseRelease(up, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(settle(), (Requests{{"music1", "cmd:setvolume:1"}}));
    EXPECT_TRUE(control("line_Volume_Low")->isVisible());
}

TEST_F(MusicPanel, MuteAndBarInBothDialects)
{
    struct Case
    {
        const char *volumeType;
        const char *getCommand;
        int startLevel;
        std::string muteCommand, unmuteCommand;
    } const cases[] = {
        {"", "cmd:getvolume", 40, "cmd:setvolume:0", "cmd:setvolume:40"},
        {"VolumeType=1\n", "winamp:getvolume", 40, "winamp:setvolume:0", "winamp:setvolume:102"},
        {"VolumeType=abc\n", "winamp:getvolume", 40, "winamp:setvolume:0", "winamp:setvolume:102"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volumeType);
        addServers();
        resetLog();
        startPanel(panelIni(c.volumeType));
        EXPECT_EQ(requests().back(), (std::pair<std::string, std::string>{"music1", c.getCommand}));
        EXPECT_EQ(section->volume().level, c.startLevel);
        resetLog();

        section->DrawVolumeBar();
        Control *low = control("line_Volume_Low");
        Control *middle = control("line_Volume_Middle");
        Control *high = control("line_Volume_High");
        EXPECT_TRUE(low->isVisible());
        EXPECT_TRUE(middle->isVisible());
        EXPECT_FALSE(high->isVisible());
        EXPECT_DOUBLE_EQ(low->p2().x(), 709 + 37);
        EXPECT_DOUBLE_EQ(middle->p2().x(), 709 + 40.0 / 67 * 74);

        QCoro::waitFor(section->ToggleMute());
        EXPECT_EQ(section->volume().level, 0);
        EXPECT_FALSE(low->isVisible());
        QCoro::waitFor(section->ToggleMute());
        EXPECT_EQ(section->volume().level, 40);
        EXPECT_EQ(settle(), (Requests{{"music1", c.muteCommand}, {"music1", c.unmuteCommand}}));

        host.reset();
        section = nullptr;
    }
}

TEST_F(MusicPanel, SwitchingAwayFromADownServerReadsTheNewOne)
{
    addServers();
    // Nobody plays at server 1's address: its reader waits for an answer.
    startPanel(panelIni({}, {}, 9), false);
    ASSERT_TRUE(test::waitUntil([&] { return music->held() == QByteArray("winamp:playlist:length"); }));
    serverButton(2)->click();
    ASSERT_TRUE(waitListLoaded());
    EXPECT_EQ(section->serverNumber(), 2);
    EXPECT_EQ(rows("lstSongs").size(), 12u);
    ASSERT_TRUE(test::waitUntil([&] { return started; })); // start-up finishes on the new server
    EXPECT_EQ(settle().front(), (std::pair<std::string, std::string>{"music2", "winamp:playlist:length"}));
    EXPECT_EQ(section->volume().level, 70);
}

// A server change while the list reader's next request waits in line behind
// a press the old server keeps silent: the press is ended, and the old
// reader's request is never sent, not even to the new server.
TEST_F(MusicPanel, ServerChangeDropsTheOldReadersRequestInLine)
{
    addServers();
    music->hold("winamp:playlist:length", 1);
    music->hold("winamp:plugin");
    startPanel(panelIni(), false);
    ASSERT_TRUE(test::waitUntil([&] { return music->held() == QByteArray("winamp:playlist:length"); }));
    emit control("cmd_Visualization")->clicked(); // in line behind the slow length
    ASSERT_TRUE(music->answerHeldNow());
    // Now the reader's file list waits behind the silent press.
    ASSERT_TRUE(test::waitUntil([&] { return music->held() == QByteArray("winamp:plugin"); }));
    ASSERT_TRUE(test::waitUntil([&] { return music->count("winamp:playlist:file:all") == 1; }));
    EXPECT_EQ(count("music1", "winamp:plugin"), 1);
    serverButton(2)->click();
    ASSERT_TRUE(waitListLoaded());
    ASSERT_TRUE(test::waitUntil([&] { return started; }));
    settle();
    EXPECT_EQ(section->serverNumber(), 2);
    EXPECT_EQ(rows("lstSongs").size(), 12u);
    EXPECT_EQ(count("music1", "winamp:playlist:file:all"), 0);
    EXPECT_EQ(count("music2", "winamp:playlist:file:all"), 1);
    EXPECT_EQ(count("music2", "winamp:plugin"), 0); // the press for the old server went with it
}

// The link outlives the view: when the view goes, nothing it asked stays on
// the link, neither the request a server that is down holds nor a press in
// line behind it, so the next view's requests are the only ones there.
TEST_F(MusicPanel, ClosingTheViewEndsItsRequestsOnTheLink)
{
    addServers();
    music->setDown(true);
    startPanel(panelIni(), false);
    ASSERT_TRUE(test::waitUntil([&] { return music->held() == QByteArray("winamp:playlist:length"); }));
    section->play();
    ASSERT_TRUE(link.busy());
    host.reset();
    drain();
    EXPECT_FALSE(link.busy());
    EXPECT_FALSE(music->held().has_value());

    // The next view, on a server that answers at the same settings' slot.
    music->setDown(false);
    resetLog();
    startPanel(panelIni({}, {}, 2));
    EXPECT_EQ(rows("lstSongs").size(), 12u);
    EXPECT_EQ(count("music2", "winamp:play"), 0);
    EXPECT_EQ(settle().front(), (std::pair<std::string, std::string>{"music2", "winamp:playlist:length"}));
}

TEST_F(MusicPanel, DebugModeShowsItsBoxesWithoutStoppingTheStart)
{
    addServers();
    startPanel(panelIni({}, "Debug=1\n"));
    QStringList texts;
    for (QMessageBox *box : window->findChildren<QMessageBox *>()) {
        EXPECT_FALSE(box->isModal());
        texts << box->windowTitle() + QStringLiteral(": ") + box->text();
    }
    EXPECT_EQ(
        texts,
        (QStringList{QStringLiteral("Debug Message: Form_Load: Finished Skinning Module."),
                     QStringLiteral("Debug Message: PickServer: http://127.0.0.1:1/ sucessfully bound. "
                                    "Starting ReadList."),
                     QStringLiteral("Debug Message: ReadList: Winamp says it has 5 files."),
                     QStringLiteral("Debug Message: ReadList: Finished reading songs titles."),
                     QStringLiteral("Debug Message: ReadList: Finished adding songs titles to Listbox."),
                     QStringLiteral("Debug Message: Form_Load: Finished setting up songs, artists, and song types."),
                     QStringLiteral("Debug Message: Form_Load: Finished Setting Up Volume Control.")}));
    EXPECT_TRUE(music->showCommErrors());
}

// Server text reaches the view's lines cut to what a line shows: a current
// song whose title is 100 000 characters long is never laid out whole, in
// the current-song line after the list is read, nor after a poll, nor in
// the lists.
TEST_F(MusicPanel, LongServerTextIsCutBeforeItReachesTheLines)
{
    const std::string title = "Long - " + std::string(100000, 'x');
    addServers(test::musicScenario({song("C:\\Music\\Rock\\" + title + ".mp3"), song("C:\\Music\\Rock\\Zed - One.mp3")},
                                   0, "PLAYING"));
    startPanel(panelIni());
    // 500 characters and an ellipsis (the whole text is not printed when it fails).
    const auto cut = [](const std::string &text) { return QString::fromStdString(text).left(500) + QChar(0x2026); };
    EXPECT_TRUE(line() == cut("0001.  " + title)) << line().size();
    EXPECT_TRUE(QString::fromStdString(rows("lstSongs").front()) == cut("0001.  " + title));
    tick();
    EXPECT_TRUE(line() == cut("Playing: " + title)) << line().size();
}

// Of 100 blocks of a megabyte, each allocated and freed, how many got a
// fresh mapping of their own. By glibc's own rule the first freed one raises
// the size from which blocks are mapped, so at most the first is mapped; with
// any allocator setting changed, the rule is off for the rest of the run and
// every one is, unless free room in the heap takes it (so a new thread, with
// a heap of its own and nothing freed in it yet, shows it best).
int freshlyMappedOfAHundred()
{
    int mapped = 0;
    for (int i = 0; i < 100; ++i) {
        const std::size_t before = mallinfo2().hblks;
        auto *block = static_cast<volatile char *>(std::malloc(1 << 20));
        mapped += mallinfo2().hblks > before;
        block[0] = 1;
        std::free(const_cast<char *>(block));
    }
    return mapped;
}

// A long list is read with its room warmed ahead, and the process's
// allocator is left to its own rule afterwards, for every thread.
TEST_F(MusicPanel, ALongListsReadLeavesTheAllocatorToItsOwnRule)
{
    sim::MusicScenario big;
    big.generate = sim::PlaylistRecipe{30000, 50, 600};
    addServers(big);
    startPanel(panelIni());
    ASSERT_EQ(section->table().songCount(), 30000u);
    EXPECT_LE(freshlyMappedOfAHundred(), 1);
    int otherThread = -1;
    std::thread([&] { otherThread = freshlyMappedOfAHundred(); }).join();
    EXPECT_LE(otherThread, 1);
}

// Eight songs of four seconds in three folders, stopped on the first song.
sim::MusicScenario fastMusic()
{
    sim::MusicScenario s = test::musicScenario(
        {song("C:\\M\\Rock\\Ann - A1.mp3", 4), song("C:\\M\\Jazz\\Bob - B1.mp3", 4),
         song("C:\\M\\Rock\\Cat - C1.mp3", 4), song("C:\\M\\Hard Rock\\Ann - A2.mp3", 4),
         song("C:\\M\\Jazz\\Cat - C2.mp3", 4), song("C:\\M\\Pop\\Dan - D1.mp3", 4),
         song("C:\\M\\Rock\\Bob - B2.mp3", 4), song("C:\\M\\Hard Rock\\Dan - D2.mp3", 4)});
    s.systemVolume = 40;
    return s;
}

class MusicPlaying : public MusicPanel
{
protected:
    void startFast(sim::MusicScenario server = fastMusic())
    {
        addServers(std::move(server));
        startPanel(panelIni());
        resetLog();
    }
    // The songs (from 0) started by "winamp:play:playlist:n" commands so far.
    std::vector<int> started(const std::string &tail) const { return test::startedSongs(requests(), tail); }
    void randomPlay(bool on)
    {
        auto *box = qobject_cast<QAbstractButton *>(control("chkRandomPlay")->widget());
        if (box->isChecked() != on)
            box->click();
    }
    void selectFilter(const char *list, int row)
    {
        Control *c = control(list);
        c->setRowSelected(row, !c->isRowSelected(row));
        emit c->rowClicked(row);
    }
};

TEST_F(MusicPlaying, QueuePlaysItsSongsInOrderAndMarksThem)
{
    startFast();
    section->songDoubleClicked(5);
    section->songDoubleClicked(2);
    EXPECT_EQ(rows("lstPlayQue"), (std::vector<std::string>{"0006.  Dan - D1", "0003.  Cat - C1"}));
    ASSERT_TRUE(playUntil([&] { return started("~winamp:stop:after").size() >= 2; }));
    EXPECT_EQ(started("~winamp:stop:after"), (std::vector<int>{5, 2}));
    EXPECT_EQ(line(), QStringLiteral("Playing: Cat - C1"));
    EXPECT_EQ(rows("lstPlayQue"), (std::vector<std::string>{"(Sent) 0006.  Dan - D1", "(Sent) 0003.  Cat - C1"}));
    // The position line follows the song.
    ASSERT_TRUE(playUntil([&] { return control("txtTrackLength")->caption().endsWith(QStringLiteral(" of 00:04")); }));
    // When the queue has run dry the player stays stopped; the queue stays.
    ASSERT_TRUE(playUntil([&] { return line() == QStringLiteral("Stopped."); }));
    playUntil([] { return false; }, 2);
    EXPECT_EQ(started("~winamp:stop:after").size(), 2u);
    EXPECT_EQ(rows("lstPlayQue").size(), 2u);

    // Previous puts the last two back in line; the first of them plays next.
    section->previous();
    ASSERT_TRUE(playUntil([&] { return started("~winamp:stop:after").size() >= 3; }));
    EXPECT_EQ(started("~winamp:stop:after")[2], 5);
}

TEST_F(MusicPlaying, RandomPlayOverAllSongsAndThroughTheFilters)
{
    startFast();
    randomPlay(true);
    EXPECT_FALSE(control("lstPlayQue")->isVisible());
    // Over all songs: the poll starts one whenever the player stops.
    ASSERT_TRUE(playUntil([&] { return started("~winamp:stop:after").size() >= 3; }));
    ASSERT_TRUE(playUntil([&] { return line().startsWith(QStringLiteral("Playing: ")); }));

    // A category filter ("Rock", whose name is inside "Hard Rock"): the song
    // that plays stops at the next poll unless it passes, and from then on
    // only Rock songs start.
    const std::vector<std::string> categories = rows("lstSongTypes");
    const int rock = static_cast<int>(std::find(categories.begin(), categories.end(), "Rock") - categories.begin());
    selectFilter("lstSongTypes", rock);
    EXPECT_EQ(rows("lstSongs"), (std::vector<std::string>{"0001.  Ann - A1", "0003.  Cat - C1", "0007.  Bob - B2"}));
    EXPECT_EQ(control("lstSongTypes")->foreColor(), QColor(Qt::yellow));
    ASSERT_TRUE(playUntil([&] { return started("~winamp:play~winamp:stop:after").size() >= 5; }));
    for (int played : started("~winamp:play~winamp:stop:after"))
        EXPECT_TRUE(played == 0 || played == 2 || played == 6) << played;

    // Filters no song passes: nothing starts and the line says so.
    const std::vector<std::string> artists = rows("lstArtists");
    const int dan = static_cast<int>(std::find(artists.begin(), artists.end(), "Dan") - artists.begin());
    selectFilter("lstArtists", dan);
    ASSERT_TRUE(playUntil([&] { return line() == QStringLiteral("No song matches the filters."); }));
    const std::size_t startsThen = started("~winamp:play~winamp:stop:after").size();
    playUntil([] { return false; }, 2);
    EXPECT_EQ(started("~winamp:play~winamp:stop:after").size(), startsThen);
    EXPECT_EQ(section->volume().level, 40); // not left muted

    // "Refresh" from the song list's menu clears the filters.
    QMenu *menu = section->songMenu();
    ASSERT_NE(menu, nullptr);
    menu->actions().front()->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return rows("lstSongs").size() == 8u; }));
    EXPECT_TRUE(section->playEngine().allSongs());
    EXPECT_TRUE(control("lstSongTypes")->selectedRows().empty());
}

TEST_F(MusicPlaying, HoldingAFingerOnTheSongListOpensItsMenu)
{
    startFast();
    QListView *list = control("lstSongs")->listView();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QPoint at = list->visualRect(list->model()->index(1, 0)).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(test::waitUntil([&] { return section->songMenu()->isVisible(); }));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(section->songMenu()->actions().front()->text(), QStringLiteral("Refresh"));
    section->songMenu()->close();
}

TEST_F(MusicPlaying, ServerGoingDownDuringPlayKeepsTheQueueAndRecovers)
{
    startFast();
    section->songDoubleClicked(1);
    section->songDoubleClicked(3);
    section->songDoubleClicked(4);
    ASSERT_TRUE(playUntil([&] { return started("~winamp:stop:after").size() >= 1; }));
    music->setDown(true);
    // Ticks find the request out, skip, and end it past the limit.
    ASSERT_TRUE(playUntil([&] { return section->busyTicks() >= 2; }));
    EXPECT_EQ(rows("lstPlayQue").size(), 3u);
    music->setDown(false);
    ASSERT_TRUE(music->answerHeldNow());
    ASSERT_TRUE(playUntil([&] { return started("~winamp:stop:after").size() >= 3; }));
    EXPECT_EQ(started("~winamp:stop:after"), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(rows("lstPlayQue").size(), 3u);
}

// The poll gives up only its own request. A status request the server
// keeps silent is ended once the ticks that found it out pass the limit,
// and asked afresh; a queue start the server keeps silent is never ended by
// the poll, however many ticks pass, and the song plays once it is answered,
// although its entry was marked as sent at once.
TEST_F(MusicPlaying, ThePollEndsOnlyItsOwnRequest)
{
    sim::MusicScenario server = fastMusic();
    server.playlist[5].length = 400; // D1 long enough to be seen playing
    startFast(server);
    const std::string status = "winamp:current:num~winamp:current:status~winamp:current:length";
    music->hold("winamp:current:status", 1);
    tick();
    ASSERT_EQ(music->held(), QByteArray::fromStdString(status));
    for (int t = 0; t < MusicSection::kBusyTickLimit; ++t)
        tick();
    EXPECT_EQ(music->servedCount(status), 1); // skipped up to the limit
    tick(); // past it: the poll ends its request
    tick(); // and asks again
    EXPECT_EQ(music->servedCount(status), 2);
    EXPECT_FALSE(music->held().has_value());
    ASSERT_TRUE(playUntil([&] { return line() == QStringLiteral("Stopped."); }));

    const std::string play = "winamp:play:playlist:6~winamp:stop:after";
    music->hold("winamp:play:playlist:6", 1);
    section->songDoubleClicked(5);
    ASSERT_TRUE(playUntil([&] { return music->held() == QByteArray::fromStdString(play); }, 2));
    EXPECT_EQ(rows("lstPlayQue"), std::vector<std::string>{"(Sent) 0006.  Dan - D1"});
    for (int t = 0; t < 3 * MusicSection::kBusyTickLimit; ++t)
        tick();
    EXPECT_EQ(music->held(), QByteArray::fromStdString(play)); // the poll waited through the silence
    ASSERT_TRUE(music->answerHeldNow());
    drain();
    EXPECT_NE(music->command("winamp:current:num~winamp:current:status").find("5<BR>PLAYING"), std::string::npos);
    ASSERT_TRUE(playUntil([&] { return line() == QStringLiteral("Playing: Dan - D1"); }, 2));
    EXPECT_EQ(music->servedCount(play), 1);
}

} // namespace
