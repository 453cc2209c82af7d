// The music section end to end: the real panel (offscreen) against
// keystrel-sim's music servers, asserting on the simulator's request log
// and on the forms.
#include "sections/music/music_section.h"
#include "shell/music_window.h"
#include "shell/section_host.h"
#include "sections/health/health_line.h"
#include "keyboard/onscreen_keyboard.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include <QAbstractButton>
#include <QGraphicsEffect>
#include <QAction>
#include <QLineEdit>
#include <QAbstractItemModel>
#include <QListView>
#include <QPainter>
#include <QMenu>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <thread>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace keystrel;
using namespace keystrel::shell;
using keystrel::forms::Control;
using keystrel::music::MusicSection;
using keystrel::test::SimProcess;
using keystrel::test::TempDir;
using Requests = std::vector<std::pair<std::string, std::string>>;

namespace {

// Five songs of server music1: "Rock" after "Hard Rock" is its own
// category, "Abba" and "ABBA" are two artists, the current song is the third.
const char *const kMusic1 =
    R"({"name": "music1", "current": 2, "systemVolume": 40, "volume": 102, "playlist": [)"
    R"("C:\\Music\\Hard Rock\\Zed - One.mp3", "C:\\Music\\Rock\\Abba - Two.mp3", "C:\\Music\\Pop\\ABBA - Three.mp3",)"
    R"("http://radio.example/stream", "C:\\Music\\Rock\\Intro.mp3"]})";
const char *const kMusic2 = R"({"name": "music2", "current": 0, "systemVolume": 70, "generate": {"songs": 12, "folders": 3, "artists": 4}})";

class MusicPanel : public ::testing::Test
{
protected:
    void startSim(const std::string &first = kMusic1, int port = 0)
    {
        std::string one = first;
        if (port)
            one.insert(1, R"("port": )" + std::to_string(port) + ", ");
        dir.write("music.json", R"({"music": [)" + one + "," + kMusic2 + "]}");
        sim = std::make_unique<SimProcess>(
            std::vector<std::string>{dir.file("music.json"), "--log", dir.file("sim.log"), "--exit-on-stdin-close"});
        ASSERT_TRUE(sim->ready());
    }

    std::string panelIni(int port1, int port2, const std::string &extra = "")
    {
        return "[Options]\nFullScreen=0\nStartSection=2\n[Section2]\nEnabled=1\n"
               "HostName1=Living Room\nHostIP1=127.0.0.1\nHostPort1=" + std::to_string(port1) +
               "\nHostName2=Kitchen\nHostIP2=127.0.0.1\nHostPort2=" + std::to_string(port2) +
               "\nHostIP3=127.0.0.1\nHostPort3=" + std::to_string(port2) + "\n" + extra;
    }

    // Starts the panel on the music section and waits for its start-up.
    void startPanel(const std::string &ini, bool wait = true)
    {
        dir.write("Keystrel.ini", ini);
        host = std::make_unique<SectionHost>(SectionHost::Options{dir.path().string(), {}, true});
        started = false;
        QObject::connect(host.get(), &SectionHost::viewLoaded, [&](Section s) {
            if (s == Section::Music) {
                window = static_cast<MusicWindow *>(host->view(Section::Music));
                section = window->musicSection();
                if (listCap > 0)
                    section->setListReplyCap(listCap);
                QObject::connect(section, &MusicSection::started, [this] { started = true; });
                if (!realQuestion)
                    section->setQuestion([this](QString, QString) -> QCoro::Task<bool> {
                    ++questions;
                    co_return answer;
                });
            }
        });
        host->start();
        ASSERT_NE(section, nullptr);
        if (wait) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 15000));
        }
    }

    // (server, command) of every request, in order.
    Requests requests() { return keystrel::test::loggedRequests(dir.file("sim.log")); }

    void resetLog() { keystrel::test::roundTrip(sim->port("music1"), keystrel::test::shortRequest("sim:reset-log")); }

    // Waits until the log holds n requests, then a little longer to see that no more come.
    Requests settle(std::size_t n)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return requests().size() >= n; }, 10000));
        QTest::qWait(150);
        return requests();
    }

    std::vector<std::string> rows(const char *list)
    {
        QAbstractItemModel *m = window->control(QString::fromLatin1(list))->listModel();
        std::vector<std::string> out;
        for (int r = 0; r < m->rowCount(); ++r)
            out.push_back(m->data(m->index(r, 0)).toString().toStdString());
        return out;
    }

    QRadioButton *serverButton(int n)
    {
        return qobject_cast<QRadioButton *>(window->control(QStringLiteral("optServer%1").arg(n))->widget());
    }

    bool waitListLoaded()
    {
        bool loaded = false;
        auto c = QObject::connect(section, &MusicSection::listLoaded, [&] { loaded = true; });
        bool ok = QTest::qWaitFor([&] { return loaded; }, 15000);
        QObject::disconnect(c);
        return ok;
    }

    TempDir dir;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<SectionHost> host;
    MusicWindow *window = nullptr;
    MusicSection *section = nullptr;
    int questions = 0;
    bool answer = true;
    bool realQuestion = false; // the window's own question box, answered by its buttons
    bool started = false;
    qint64 listCap = 0; // a smaller cap for the music channel's list replies
};

TEST_F(MusicPanel, EntryReadsTheListInOrderAndShowsItWithTheCurrentSong)
{
    startSim();
    startPanel(panelIni(sim->port("music1"), sim->port("music2")));
    EXPECT_EQ(requests(), (Requests{{"music1", "winamp:playlist:length"},
                                    {"music1", "winamp:playlist:file:all"},
                                    {"music1", "winamp:current:num"},
                                    {"music1", "winamp:stop:after"},
                                    {"music1", "keystrel:features"},
                                    {"music1", "cmd:getvolume"}}));
    EXPECT_EQ(rows("lstSongs"), (std::vector<std::string>{"0001.  Zed - One", "0002.  Abba - Two", "0003.  ABBA - Three",
                                             "0004.  Unknown-stream", "0005.  Unknown-Intro"}));
    EXPECT_EQ(rows("lstSongTypes"), (std::vector<std::string>{"Hard Rock", "Rock", "Pop", "Other"}));
    EXPECT_EQ(rows("lstArtists"), (std::vector<std::string>{"Abba", "ABBA", "Unknown", "Zed"}));
    EXPECT_EQ(window->control(QStringLiteral("lstSongs"))->selectedRows(), std::vector<int>{2});
    EXPECT_EQ(window->control(QStringLiteral("txtCurrentSong"))->caption(), QStringLiteral("0003.  ABBA - Three"));
    // Buttons only for named servers; server 1 bound and selected.
    EXPECT_TRUE(window->control(QStringLiteral("optServer1"))->isVisible());
    EXPECT_EQ(window->control(QStringLiteral("optServer2"))->caption(), QStringLiteral("Kitchen"));
    EXPECT_FALSE(window->control(QStringLiteral("optServer3"))->isVisible());
    EXPECT_FALSE(window->control(QStringLiteral("optServer4"))->isVisible());
    EXPECT_TRUE(serverButton(1)->isChecked());
    EXPECT_EQ(section->serverNumber(), 1);
    EXPECT_EQ(section->volume().level, 40);
    EXPECT_EQ(section->volume().savedVolume, 40);
    EXPECT_EQ(window->musicChannel()->baseUrl(),
              "http://127.0.0.1:" + QByteArray::number(sim->port("music1")) + "/");
    EXPECT_TRUE(window->statusTimer()->isRunning());
    EXPECT_TRUE(window->positionTimer()->isRunning());
    // The volume bar shows the level read at start; the title fits its box.
    EXPECT_TRUE(window->control(QStringLiteral("line_Volume_Low"))->isVisible());
    EXPECT_LT(window->control(QStringLiteral("always_lblControl"))->fontSize(), 20.25);
    // The server was told to stop after its song.
    EXPECT_NE(keystrel::test::roundTrip(sim->port("music1"), keystrel::test::shortRequest("sim:state:stopafter"))
                  .bytes.find('1'),
              std::string::npos);

    window->resize(1024, 768);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->grab().save(QStringLiteral("/tmp/music.png"));
}

TEST_F(MusicPanel, ServerSwitchAsksAndBindsOnlyOnYes)
{
    startSim();
    startPanel(panelIni(sim->port("music1"), sim->port("music2")));
    EXPECT_EQ(questions, 0); // the first binding asks nothing
    resetLog();

    // No: server 1 stays bound, and its button shows it.
    answer = false;
    serverButton(2)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return questions == 1; }, 2000));
    QTest::qWait(200);
    EXPECT_EQ(section->serverNumber(), 1);
    EXPECT_TRUE(serverButton(1)->isChecked());
    EXPECT_FALSE(serverButton(2)->isChecked());
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(rows("lstSongs").size(), 5u);

    // Yes: server 2 is read and bound.
    answer = true;
    serverButton(2)->click();
    ASSERT_TRUE(waitListLoaded());
    auto log = settle(5);
    EXPECT_EQ(log, (Requests{{"music2", "winamp:playlist:length"},
                             {"music2", "winamp:playlist:file:all"},
                             {"music2", "winamp:current:num"},
                             {"music2", "winamp:stop:after"},
                             {"music2", "keystrel:features"}}));
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(section->serverNumber(), 2);
    EXPECT_TRUE(serverButton(2)->isChecked());
    EXPECT_FALSE(serverButton(1)->isChecked());
    EXPECT_EQ(rows("lstSongs").size(), 12u);
    EXPECT_EQ(window->control(QStringLiteral("lstSongs"))->selectedRows(), std::vector<int>{0});

    // The bound server again: no question, nothing sent.
    resetLog();
    serverButton(2)->click();
    QTest::qWait(300);
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(serverButton(2)->isChecked());
}

// Titles with accents and in both cases, over three categories; the current
// song is the fourth.
const char *const kSearchable =
    R"({"name": "music1", "current": 3, "faults": [{"kind": "delay", "ms": 700, "match": "winamp:playlist:file:all"}],)"
    R"( "playlist": [)"
    R"("C:\\Music\\Pop\\Beyonc\u00e9 - Halo.mp3", "C:\\Music\\Rock\\Queen - Bohemian Rhapsody.mp3",)"
    R"("C:\\Music\\Pop\\Queen - Radio Ga Ga.mp3", "C:\\Music\\Rock\\Mot\u00f6rhead - Ace of Spades.mp3",)"
    R"("C:\\Music\\Soul\\BEYONCE - Crazy in Love.mp3", "C:\\Music\\Rock\\Queen - Radio Ga Ga (Live).mp3"]})";

// The search box: typed on the on-screen keyboard or the keys, it narrows
// the song list to the titles holding every word (case and accents
// ignored), together with the filters; emptied, the list and its selection
// come back; a server switch ends the search.
TEST_F(MusicPanel, SearchBoxNarrowsTheSongListAndClearingRestoresIt)
{
    startSim(kSearchable);
    std::string ini = panelIni(sim->port("music1"), sim->port("music2"));
    ini.insert(ini.find('\n') + 1, "OnScreenKeyboard=1\n"); // into [Options]
    startPanel(ini);
    window->resize(1024, 768);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Control *box = window->control(QStringLiteral("txtSearch"));
    Control *songs = window->control(QStringLiteral("lstSongs"));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->songSearch().prepared(); }, 5000));
    EXPECT_EQ(section->songSearch().foldedTitle(3), "motorhead - ace of spades");
    keyboard::OnScreenKeyboard *keys = host->onScreenKeyboard();
    ASSERT_NE(keys, nullptr);
    ASSERT_TRUE(keys->isVisible());
    EXPECT_EQ(keys->target(), edit);
    // Below the song list, which stays in sight as the keys narrow it.
    EXPECT_GT(keys->frameGeometry().top(), songs->widget()->mapToGlobal(QPoint(0, 0)).y() +
                                               songs->widget()->height() - 1);
    for (const char *k : {"Shift", "q", "u"})
        QTest::mouseClick(keys->key(QLatin1String(k)), Qt::LeftButton);
    EXPECT_EQ(rows("lstSongs"), (std::vector<std::string>{"0002.  Queen - Bohemian Rhapsody",
                                                         "0003.  Queen - Radio Ga Ga",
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
    Control *types = window->control(QStringLiteral("lstSongTypes"));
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
    EXPECT_EQ(rows("lstSongs"), (std::vector<std::string>{"0002.  Queen - Bohemian Rhapsody",
                                                         "0004.  Mot\xC3\xB6rhead - Ace of Spades",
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
        {QStringLiteral("   "), {"0002.  Queen - Bohemian Rhapsody", "0004.  Mot\xC3\xB6rhead - Ace of Spades",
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
    serverButton(1)->click();
    ASSERT_TRUE(section->reading());
    EXPECT_TRUE(edit->text().isEmpty());
    QTest::keyClicks(edit, QStringLiteral("QUEEN"));
    ASSERT_TRUE(section->reading());
    ASSERT_TRUE(waitListLoaded());
    EXPECT_EQ(edit->text(), QStringLiteral("QUEEN"));
    EXPECT_EQ(rows("lstSongs").size(), 3u);
    edit->clear();
    EXPECT_EQ(rows("lstSongs"), all);
    EXPECT_EQ(songs->selectedRows(), std::vector<int>{3});

    // Typed while All Songs asks for the current song, the words narrow the
    // list, and the current song is selected where it stands in it.
    QCoro::Task<> showing = section->ShowAllSongs();
    QTest::keyClicks(edit, QStringLiteral("r")); // all but Halo
    QCoro::waitFor(std::move(showing));
    EXPECT_EQ(rows("lstSongs").size(), 5u);
    EXPECT_EQ(songs->selectedRows(), std::vector<int> { 2 }) << "the current song is the third listed";
}

// The box takes no more of the search than the search reads, counted alike:
// a word typed after a long Cyrillic one is refused by the box, never shown
// there while the search drops it.
TEST_F(MusicPanel, TheSearchBoxHoldsWhatIsSearched)
{
    // Fifty Cyrillic letters, 100 bytes of UTF-8, begin both titles.
    const QString word = QString::fromUtf8("\u0430\u0431\u0432\u0433\u0434").repeated(10);
    ASSERT_EQ(word.toUtf8().size(), 100);
    startSim(R"({"name": "music1", "current": 0, "playlist": ["C:\\Music\\Pop\\)" + word.toStdString()
        + R"( - Queen.mp3", "C:\\Music\\Pop\\)" + word.toStdString() + R"( - Abba.mp3"]})");
    startPanel(panelIni(sim->port("music1"), sim->port("music2")));
    QLineEdit *edit = window->control(QStringLiteral("txtSearch"))->lineEdit();
    ASSERT_NE(edit, nullptr);
    const std::string queen = "0001.  " + word.toStdString() + " - Queen";
    const std::string abba = "0002.  " + word.toStdString() + " - Abba";
    struct Case
    {
        QString typed;
        QString held; // what the box holds, and what is searched
        std::vector<std::string> shown;
    } const cases[] = {
        { word + QStringLiteral(" queen"), word, { queen, abba } },
        { word.left(49) + QStringLiteral(" queen"), word.left(49) + QStringLiteral(" q"), { queen } },
        { QStringLiteral("abba ") + word, QStringLiteral("abba ") + word.left(47), { abba } },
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
    startSim();
    realQuestion = true;
    startPanel(panelIni(sim->port("music1"), sim->port("music2")));
    const auto openBox = [&]() -> QMessageBox * {
        for (QMessageBox *box : window->findChildren<QMessageBox *>())
            if (box->isVisible())
                return box;
        return nullptr;
    };
    for (QMessageBox::StandardButton button : {QMessageBox::No, QMessageBox::Yes}) {
        serverButton(2)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return openBox() != nullptr; }, 2000));
        EXPECT_FALSE(openBox()->isModal());
        openBox()->button(button)->click();
        if (button == QMessageBox::No) {
            QTest::qWait(200);
            EXPECT_EQ(section->serverNumber(), 1);
            EXPECT_TRUE(serverButton(1)->isChecked());
        } else {
            ASSERT_TRUE(waitListLoaded());
            EXPECT_EQ(section->serverNumber(), 2);
        }
    }
    // Closing the panel with a question open ends the waiting choice.
    serverButton(1)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return openBox() != nullptr; }, 2000));
    host.reset();
    QTest::qWait(50);
}

TEST_F(MusicPanel, HeldVolumeButtonStepsOnItsTimerAndSendsOnRelease)
{
    startSim();
    startPanel(panelIni(sim->port("music1"), sim->port("music2"), "VolumeSpeed=40\n"));
    resetLog();
    ASSERT_EQ(section->volume().level, 40);

    QElapsedTimer held;
    held.start();
    section->pressVolume(true);
    EXPECT_EQ(section->volume().level, 41); // one step at once
    QTest::qWait(400);
    const int level = section->volume().level;
    const qint64 ms = held.elapsed();
    EXPECT_GE(level, 41 + 3);
    EXPECT_LE(level, 41 + ms / 40 + 1); // never faster than one step per interval
    EXPECT_TRUE(requests().empty());    // nothing while held
    section->releaseVolume();
    const int released = section->volume().level;
    EXPECT_EQ(settle(1), (Requests{{"music1", "cmd:setvolume:" + std::to_string(released)}}));
    QTest::qWait(200);
    EXPECT_EQ(section->volume().level, released); // stopped with the release
    EXPECT_EQ(section->volume().savedVolume, released);

    // Down from 2: 1 at once, 0 on the next step, then it stays.
    host.reset();
    sim.reset();
    std::string low = kMusic1;
    low.replace(low.find("\"systemVolume\": 40"), 18, "\"systemVolume\": 2");
    startSim(low);
    startPanel(panelIni(sim->port("music1"), sim->port("music2"), "VolumeSpeed=40\n"));
    ASSERT_EQ(section->volume().level, 2);
    resetLog();
    section->pressVolume(false);
    EXPECT_EQ(section->volume().level, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->volume().level == 0; }, 2000));
    QTest::qWait(200);
    EXPECT_EQ(section->volume().level, 0);
    EXPECT_TRUE(requests().empty());
    section->releaseVolume();
    EXPECT_EQ(settle(1), (Requests{{"music1", "cmd:setvolume:0"}}));
    EXPECT_FALSE(window->control(QStringLiteral("line_Volume_Low"))->isVisible());

    // The buttons themselves: a press steps, the release sends.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    resetLog();
    QWidget *up = window->control(QStringLiteral("cmdVolUp"))->widget();
    QTest::mousePress(up, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(section->volume().level, 1);
    QTest::mouseRelease(up, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(settle(1), (Requests{{"music1", "cmd:setvolume:1"}}));
    EXPECT_TRUE(window->control(QStringLiteral("line_Volume_Low"))->isVisible());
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
        startSim();
        startPanel(panelIni(sim->port("music1"), sim->port("music2"), c.volumeType));
        EXPECT_EQ(requests().back(), (std::pair<std::string, std::string>{"music1", c.getCommand}));
        EXPECT_EQ(section->volume().level, c.startLevel);
        resetLog();

        section->DrawVolumeBar();
        Control *low = window->control(QStringLiteral("line_Volume_Low"));
        Control *middle = window->control(QStringLiteral("line_Volume_Middle"));
        Control *high = window->control(QStringLiteral("line_Volume_High"));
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
        EXPECT_EQ(settle(2), (Requests{{"music1", c.muteCommand}, {"music1", c.unmuteCommand}}));

        host.reset();
        sim.reset();
        section = nullptr;
    }
}

TEST_F(MusicPanel, ServerDownAtEntryShowsTheViewAndFillsItWhenTheServerComes)
{
    const int port = keystrel::test::unusedLoopbackPort();
    ASSERT_NE(port, 0);
    startPanel(panelIni(port, port, "[Section3]\nEnabled=1\n"), false);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->control(QStringLiteral("txtCurrentSong"))->caption().startsWith(QStringLiteral("Loading")));
    EXPECT_TRUE(rows("lstSongs").empty());
    // Responsive meanwhile: the sections switch.
    host->navigate(Section::Music, Section::Web);
    EXPECT_TRUE(host->view(Section::Web)->isVisible());
    host->navigate(Section::Web, Section::Music);
    EXPECT_TRUE(window->isVisible());
    QTest::qWait(1000);

    startSim(kMusic1, port);
    ASSERT_TRUE(waitListLoaded());
    EXPECT_EQ(rows("lstSongs").size(), 5u);
    EXPECT_EQ(window->control(QStringLiteral("lstSongs"))->selectedRows(), std::vector<int>{2});
}

TEST_F(MusicPanel, SwitchingAwayFromADownServerReadsTheNewOne)
{
    startSim();
    const int down = keystrel::test::unusedLoopbackPort();
    ASSERT_NE(down, 0);
    startPanel(panelIni(down, sim->port("music2")), false);
    QTest::qWait(500); // the first server's reader is repeating its request
    serverButton(2)->click();
    ASSERT_TRUE(waitListLoaded());
    EXPECT_EQ(section->serverNumber(), 2);
    EXPECT_EQ(rows("lstSongs").size(), 12u);
    EXPECT_EQ(settle(4).front(), (std::pair<std::string, std::string>{"music2", "winamp:playlist:length"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return started; }, 10000)); // start-up finishes on the new server
    EXPECT_EQ(section->volume().level, 70);
}

// A server change while the list reader's next request waits in line behind
// a press the old server keeps silent: the press is ended, and the old
// reader's request is never sent, not even to the new server.
TEST_F(MusicPanel, ServerChangeDropsTheOldReadersRequestInLine)
{
    std::string first = kMusic1;
    first.insert(1,
        R"("faults": [{"kind": "delay", "ms": 800, "match": "winamp:playlist:length"},)"
        R"({"kind": "silent", "match": "winamp:plugin"}], )");
    startSim(first);
    startPanel(panelIni(sim->port("music1"), sim->port("music2")), false);
    const auto count = [&](const std::string &server, const std::string &command) {
        const Requests log = requests();
        return std::count(log.begin(), log.end(), std::pair { server, command });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("music1", "winamp:playlist:length") == 1; }, 5000));
    emit window->control(QStringLiteral("cmd_Visualization"))->clicked(); // in line behind the slow length
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("music1", "winamp:plugin") == 1; }, 5000));
    // Now the reader's file list waits behind the silent press.
    serverButton(2)->click();
    ASSERT_TRUE(waitListLoaded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 10000));
    QTest::qWait(200);
    EXPECT_EQ(section->serverNumber(), 2);
    EXPECT_EQ(rows("lstSongs").size(), 12u);
    EXPECT_EQ(count("music1", "winamp:playlist:file:all"), 0);
    EXPECT_EQ(count("music2", "winamp:playlist:file:all"), 1);
    EXPECT_EQ(count("music2", "winamp:plugin"), 0); // the press for the old server went with it
}

TEST_F(MusicPanel, DebugModeShowsItsBoxesWithoutStoppingTheStart)
{
    startSim();
    std::string ini = panelIni(sim->port("music1"), sim->port("music2"));
    ini.insert(ini.find('\n') + 1, "Debug=1\n"); // into [Options]
    startPanel(ini);
    QStringList texts;
    for (QMessageBox *box : window->findChildren<QMessageBox *>()) {
        EXPECT_FALSE(box->isModal());
        texts << box->windowTitle() + QStringLiteral(": ") + box->text();
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(sim->port("music1"));
    EXPECT_EQ(texts, (QStringList{
                         QStringLiteral("Debug Message: Form_Load: Finished Skinning Module."),
                         QStringLiteral("Debug Message: PickServer: ") + url +
                             QStringLiteral(" sucessfully bound. Starting ReadList."),
                         QStringLiteral("Debug Message: ReadList: Winamp says it has 5 files."),
                         QStringLiteral("Debug Message: ReadList: Finished reading songs titles."),
                         QStringLiteral("Debug Message: ReadList: Finished adding songs titles to Listbox."),
                         QStringLiteral("Debug Message: Form_Load: Finished setting up songs, artists, and song types."),
                         QStringLiteral("Debug Message: Form_Load: Finished Setting Up Volume Control.")}));
    EXPECT_TRUE(window->musicChannel()->showCommErrors());
}

// A fast player: eight one-second songs (four song seconds per second) in
// three folders, stopped on the first song.
const char *const kFastMusic =
    R"({"name": "music1", "speed": 4, "current": 0, "systemVolume": 40, "playlist": [)"
    R"({"path": "C:\\M\\Rock\\Ann - A1.mp3", "length": 4}, {"path": "C:\\M\\Jazz\\Bob - B1.mp3", "length": 4},)"
    R"({"path": "C:\\M\\Rock\\Cat - C1.mp3", "length": 4}, {"path": "C:\\M\\Hard Rock\\Ann - A2.mp3", "length": 4},)"
    R"({"path": "C:\\M\\Jazz\\Cat - C2.mp3", "length": 4}, {"path": "C:\\M\\Pop\\Dan - D1.mp3", "length": 4},)"
    R"({"path": "C:\\M\\Rock\\Bob - B2.mp3", "length": 4}, {"path": "C:\\M\\Hard Rock\\Dan - D2.mp3", "length": 4}]})";

class MusicPlaying : public MusicPanel
{
protected:
    void startFast(const std::string &server = kFastMusic)
    {
        startSim(server);
        startPanel(panelIni(sim->port("music1"), sim->port("music2")));
        // Quicker ticks than the panel's two seconds keep the test short.
        window->statusTimer()->setInterval(150);
        window->positionTimer()->setInterval(100);
        resetLog();
    }
    // The songs (from 0) started by "winamp:play:playlist:n" commands so far.
    std::vector<int> started(const std::string &tail)
    {
        std::vector<int> out;
        const std::string head = "winamp:play:playlist:";
        for (const auto &[server, command] : requests())
            if (command.starts_with(head) && command.ends_with(tail) &&
                command.find('~') == command.size() - tail.size())
                out.push_back(std::stoi(command.substr(head.size())) - 1);
        return out;
    }
    bool sent(const std::string &command)
    {
        for (const auto &r : requests())
            if (r.second == command)
                return true;
        return false;
    }
    QString line() { return window->control(QStringLiteral("txtCurrentSong"))->caption(); }
    void randomPlay(bool on)
    {
        auto *box = qobject_cast<QAbstractButton *>(window->control(QStringLiteral("chkRandomPlay"))->widget());
        if (box->isChecked() != on)
            box->click();
    }
    void selectFilter(const char *list, int row)
    {
        Control *c = window->control(QString::fromLatin1(list));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return started("~winamp:stop:after").size() >= 2; }, 10000));
    EXPECT_EQ(started("~winamp:stop:after"), (std::vector<int>{5, 2}));
    EXPECT_EQ(line(), QStringLiteral("Playing: Cat - C1"));
    EXPECT_EQ(rows("lstPlayQue"),
              (std::vector<std::string>{"(Sent) 0006.  Dan - D1", "(Sent) 0003.  Cat - C1"}));
    // The position line follows the song.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return window->control(QStringLiteral("txtTrackLength"))->caption().endsWith(QStringLiteral(" of 00:04"));
        },
        5000));
    // When the queue has run dry the player stays stopped; the queue stays.
    ASSERT_TRUE(QTest::qWaitFor([&] { return line() == QStringLiteral("Stopped."); }, 5000));
    QTest::qWait(400);
    EXPECT_EQ(started("~winamp:stop:after").size(), 2u);
    EXPECT_EQ(rows("lstPlayQue").size(), 2u);

    // Previous puts the last two back in line; the first of them plays next.
    section->previous();
    ASSERT_TRUE(QTest::qWaitFor([&] { return started("~winamp:stop:after").size() >= 3; }, 5000));
    EXPECT_EQ(started("~winamp:stop:after")[2], 5);
}

TEST_F(MusicPlaying, RandomPlayOverAllSongsAndThroughTheFilters)
{
    startFast();
    randomPlay(true);
    EXPECT_FALSE(window->control(QStringLiteral("lstPlayQue"))->isVisible());
    // Over all songs: the poll starts one whenever the player stops.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started("~winamp:stop:after").size() >= 3; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return line().startsWith(QStringLiteral("Playing: ")); }, 5000));

    // A category filter ("Rock", whose name is inside "Hard Rock"): the song
    // that plays stops at the next poll unless it passes, and from then on
    // only Rock songs start.
    const std::vector<std::string> categories = rows("lstSongTypes");
    const int rock = static_cast<int>(std::find(categories.begin(), categories.end(), "Rock") - categories.begin());
    selectFilter("lstSongTypes", rock);
    EXPECT_EQ(rows("lstSongs"),
              (std::vector<std::string>{"0001.  Ann - A1", "0003.  Cat - C1", "0007.  Bob - B2"}));
    EXPECT_EQ(window->control(QStringLiteral("lstSongTypes"))->foreColor(), QColor(Qt::yellow));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started("~winamp:play~winamp:stop:after").size() >= 5; }, 15000));
    for (int song : started("~winamp:play~winamp:stop:after"))
        EXPECT_TRUE(song == 0 || song == 2 || song == 6) << song;

    // Filters no song passes: nothing starts and the line says so.
    const std::vector<std::string> artists = rows("lstArtists");
    const int dan = static_cast<int>(std::find(artists.begin(), artists.end(), "Dan") - artists.begin());
    selectFilter("lstArtists", dan);
    ASSERT_TRUE(QTest::qWaitFor([&] { return line() == QStringLiteral("No song matches the filters."); }, 10000));
    const std::size_t startsThen = started("~winamp:play~winamp:stop:after").size();
    QTest::qWait(500);
    EXPECT_EQ(started("~winamp:play~winamp:stop:after").size(), startsThen);
    EXPECT_EQ(section->volume().level, 40); // not left muted

    // "Refresh" from the song list's menu clears the filters.
    QMenu *menu = section->songMenu();
    ASSERT_NE(menu, nullptr);
    menu->actions().front()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows("lstSongs").size() == 8u; }, 5000));
    EXPECT_TRUE(section->playEngine().allSongs());
    EXPECT_TRUE(window->control(QStringLiteral("lstSongTypes"))->selectedRows().empty());
}

TEST_F(MusicPlaying, HoldingAFingerOnTheSongListOpensItsMenu)
{
    startFast();
    QListView *list = window->control(QStringLiteral("lstSongs"))->listView();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QPoint at = list->visualRect(list->model()->index(1, 0)).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->songMenu()->isVisible(); }, 3000));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return started("~winamp:stop:after").size() >= 1; }, 10000));
    const int port = sim->port("music1");
    keystrel::test::roundTrip(port, keystrel::test::shortRequest("sim:fault:close:-1"));
    // Ticks find the request out, skip, and end it past the limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->busyTicks() >= 2; }, 10000));
    EXPECT_EQ(rows("lstPlayQue").size(), 3u);
    keystrel::test::roundTrip(port, keystrel::test::shortRequest("sim:fault:clear"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started("~winamp:stop:after").size() >= 3; }, 20000));
    EXPECT_EQ(started("~winamp:stop:after"), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(rows("lstPlayQue").size(), 3u);
}

TEST_F(MusicPlaying, TransportButtonsSendTheirCommands)
{
    std::string slow = kFastMusic; // a first song long enough to pause
    slow.replace(slow.find(R"("length": 4)"), 11, R"("length": 400)");
    startFast(slow);
    section->play(); // stopped: "winamp:play"
    ASSERT_TRUE(QTest::qWaitFor([&] { return line() == QStringLiteral("Playing: Ann - A1"); }, 5000));
    section->pauseToggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return line() == QStringLiteral("Paused: Ann - A1"); }, 5000));
    window->control(QStringLiteral("cmd_Visualization"))->clicked();
    // Next with an empty queue starts a random song at once.
    section->next();
    ASSERT_TRUE(QTest::qWaitFor([&] { return started("~winamp:stop:after").size() == 1; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent("winamp:plugin"); }, 5000));
    const Requests log = requests();
    const auto first = [&](const std::string &c) {
        return std::find_if(log.begin(), log.end(), [&](const auto &r) { return r.second == c; }) - log.begin();
    };
    EXPECT_LT(first("winamp:play"), first("winamp:pause"));
    EXPECT_NE(keystrel::test::roundTrip(sim->port("music1"), keystrel::test::shortRequest("sim:state:plugin"))
                  .bytes.find('1'),
              std::string::npos);
}

// The poll gives up only its own request. A status request the server
// keeps silent is ended after a few skipped ticks, long before the channel
// would repeat it; a queue start the server keeps silent is never ended by
// the poll: the channel repeats it and the song plays, although its entry
// was marked as sent at once.
TEST_F(MusicPlaying, ThePollEndsOnlyItsOwnRequest)
{
    std::string server = kFastMusic; // D1 long enough to be seen playing, and two silences
    const std::string shortD1 = R"(D1.mp3", "length": 4)";
    server.replace(server.find(shortD1), shortD1.size(), R"(D1.mp3", "length": 400)");
    server.insert(1,
        R"("faults": [{"kind": "silent", "match": "winamp:current:status"},)"
        R"({"kind": "silent", "match": "winamp:play:playlist:6"}], )");
    startFast(server);
    const int silenceMs = 4000;
    window->musicChannel()->setSilentAttemptMs(silenceMs);
    int ticks = 0;
    QObject::connect(window->statusTimer(), &Control::timeout, [&] { ++ticks; });
    const std::string status = "winamp:current:num~winamp:current:status~winamp:current:length";
    const auto count = [&](const std::string &command) {
        const Requests log = requests();
        return std::count_if(log.begin(), log.end(), [&](const auto &r) { return r.second == command; });
    };

    QElapsedTimer stall;
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(status) >= 1; }, 5000));
    stall.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(status) >= 2; }, 10000));
    EXPECT_LT(stall.elapsed(), silenceMs - 1000); // ended by the poll, not repeated by the channel
    ASSERT_TRUE(QTest::qWaitFor([&] { return line() == QStringLiteral("Stopped."); }, 5000));

    const std::string play = "winamp:play:playlist:6~winamp:stop:after";
    section->songDoubleClicked(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(play) >= 1; }, 5000));
    EXPECT_EQ(rows("lstPlayQue"), std::vector<std::string> { "(Sent) 0006.  Dan - D1" });
    const int ticksThen = ticks;
    // The silent attempt and, after the silence, its repeat, which plays.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(play) >= 2; }, silenceMs + 5000));
    EXPECT_GT(ticks - ticksThen, MusicSection::kBusyTickLimit + 1); // the poll waited through the silence
    const auto player = keystrel::test::roundTrip(
        sim->port("music1"), keystrel::test::shortRequest("winamp:current:num~winamp:current:status"));
    EXPECT_NE(player.bytes.find("5<BR>PLAYING"), std::string::npos) << player.bytes;
    QTest::qWait(500); // a few polls: they find the song playing
    EXPECT_EQ(line(), QStringLiteral("Playing: Dan - D1"));
    EXPECT_EQ(count(play), 2);
}

} // namespace

namespace {

// Debug mode asks "Do you want to quit?" after each failed attempt, in one
// non-modal box at a time while the channel waits for the answer: No goes
// on retrying, Yes leaves the program as the exit image does. Without debug
// mode the failures go unasked.
TEST_F(MusicPanel, DebugModeAsksAfterEachFailedAttempt)
{
    const int port = keystrel::test::unusedLoopbackPort();
    ASSERT_NE(port, 0);
    const auto commBoxes = [&] {
        std::vector<QMessageBox *> out;
        for (QMessageBox *box : window->findChildren<QMessageBox *>())
            if (box->isVisible() && box->windowTitle() == QStringLiteral("Comm failure."))
                out.push_back(box);
        return out;
    };

    for (bool debug : { false, true }) {
        SCOPED_TRACE(debug);
        std::string ini = panelIni(port, port);
        if (debug)
            ini.insert(ini.find('\n') + 1, "Debug=1\n"); // into [Options]
        startPanel(ini, false);
        int failures = 0;
        QObject::connect(window->musicChannel(), &CommandChannel::attemptFailed, [&] { ++failures; });
        if (!debug) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return failures >= 4; }, 10000));
            EXPECT_TRUE(commBoxes().empty());
            host.reset();
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !commBoxes().empty(); }, 5000));
        QPointer<QMessageBox> box = commBoxes().front();
        EXPECT_FALSE(box->isModal());
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->text(),
            QStringLiteral(
                "Communication failure:\r\nUnable to connect to the host.\r\n\r\nDo you want to quit?"));
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        // Unanswered, the box holds the retries: no second box, no attempt.
        const int failuresThen = failures;
        QTest::qWait(700);
        EXPECT_EQ(commBoxes().size(), 1u);
        EXPECT_EQ(failures, failuresThen);

        // No: the next attempt fails and asks again.
        box->button(QMessageBox::No)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return failures > failuresThen; }, 5000));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !commBoxes().empty() && commBoxes().front() != box.data(); }, 5000));
        EXPECT_EQ(commBoxes().size(), 1u);
        EXPECT_EQ(host->view(Section::Music), window);

        // Yes: every view is unloaded and the host says the program ends.
        bool finished = false;
        QObject::connect(host.get(), &SectionHost::finished, [&] { finished = true; });
        commBoxes().front()->button(QMessageBox::Yes)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 3000));
        EXPECT_FALSE(host->isLoaded(Section::Music));
    }
}

bool dimmedControl(Control *c)
{
    return keystrel::sections::HealthLine::isDimmed(c);
}

TEST_F(MusicPanel, ANotAnsweringMusicServerIsShownAndAPressWaitsVisibly)
{
    const int port = keystrel::test::unusedLoopbackPort();
    ASSERT_NE(port, 0);
    startPanel(panelIni(port, port), false);
    Control *line = window->control(QStringLiteral("lblNoAnswer"));
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->isVisible(); }, 6000));
    EXPECT_TRUE(line->caption().startsWith(QStringLiteral("No answer from music server 1 since ")));
    EXPECT_TRUE(line->caption().endsWith(QStringLiteral("; retrying")));
    EXPECT_TRUE(dimmedControl(window->control(QStringLiteral("txtCurrentSong"))));
    section->play();
    EXPECT_TRUE(dimmedControl(window->control(QStringLiteral("cmdPlay"))));

    startSim(kMusic1, port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isVisible(); }, 10000));
    EXPECT_FALSE(dimmedControl(window->control(QStringLiteral("txtCurrentSong"))));
    EXPECT_FALSE(dimmedControl(window->control(QStringLiteral("cmdPlay"))));
    const auto plays = [&] {
        const Requests log = requests();
        return std::count_if(log.begin(), log.end(), [](const auto &r) { return r.second == "winamp:play"; });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return plays() > 0; }, 10000));
    QTest::qWait(300);
    EXPECT_EQ(plays(), 1);
}


// Server text reaches the view's lines cut to what a line shows: a current
// song whose title is 100 000 characters long is never laid out whole, in
// the current-song line after the list is read, nor after a poll, nor in
// the lists.
TEST_F(MusicPanel, LongServerTextIsCutBeforeItReachesTheLines)
{
    const std::string title = "Long - " + std::string(100000, 'x');
    startSim(R"({"name": "music1", "current": 0, "status": "PLAYING", "playlist": ["C:\\Music\\Rock\\)" + title +
             R"(.mp3", "C:\\Music\\Rock\\Zed - One.mp3"]})");
    startPanel(panelIni(sim->port("music1"), sim->port("music2")));
    // 500 characters and an ellipsis (the whole text is not printed when it fails).
    const auto cut = [](const std::string &text) { return QString::fromStdString(text).left(500) + QChar(0x2026); };
    Control *current = window->control(QStringLiteral("txtCurrentSong"));
    EXPECT_TRUE(current->caption() == cut("0001.  " + title)) << current->caption().size();
    EXPECT_TRUE(QString::fromStdString(rows("lstSongs").front()) == cut("0001.  " + title));
    bool polled = false;
    QObject::connect(section, &MusicSection::statusPolled, [&] { polled = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return polled && current->caption().startsWith(QStringLiteral("Playing: ")); },
                                10000));
    EXPECT_TRUE(current->caption() == cut("Playing: " + title)) << current->caption().size();
}

// A file list past its cap is shown as far as it came whole, asked for once,
// and the view says that the list is not all there.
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
    startSim(R"({"name": "music1", "current": 0, "generate": {"songs": 30000, "folders": 50, "artists": 600}})");
    startPanel(panelIni(sim->port("music1"), sim->port("music2")));
    ASSERT_EQ(section->table().songCount(), 30000u);
    EXPECT_LE(freshlyMappedOfAHundred(), 1);
    int otherThread = -1;
    std::thread([&] { otherThread = freshlyMappedOfAHundred(); }).join();
    EXPECT_LE(otherThread, 1);
}

TEST_F(MusicPanel, AListPastItsCapShowsItsFirstSongsAndSaysSo)
{
    startSim();
    listCap = static_cast<qint64>(CommandChannel::replyHeader.size()) + 60;
    startPanel(panelIni(sim->port("music1"), sim->port("music2")));
    // "C:\Music\Hard Rock\Zed - One.mp3<BR>" and the next are 33 and 31 bytes.
    EXPECT_EQ(rows("lstSongs"), (std::vector<std::string>{"0001.  Zed - One"}));
    Control *line = window->control(QStringLiteral("lblNoAnswer"));
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->caption(), QStringLiteral("The music server's list is too long: showing the first 1 songs."));
    int fileLists = 0;
    for (const auto &[server, command] : requests())
        fileLists += command == "winamp:playlist:file:all";
    EXPECT_EQ(fileLists, 1);

    window->resize(1024, 768);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->grab().save(QStringLiteral("/tmp/music-list-cut.png"));

    // Another server with a whole list: the line goes.
    section->setListReplyCap(CommandChannel::MaxListReplyBytes);
    section->PickServer(2);
    ASSERT_TRUE(waitListLoaded());
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(line->caption(), QString());
}

} // namespace
