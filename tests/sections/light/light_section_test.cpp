// The light section end to end: the real panel (offscreen) against
// keystrel-sim, asserting on the simulator's request log and on the forms.
#include "sections/light/level_panel.h"
#include "sections/light/light_section.h"
#include "shell/main_window.h"
#include "shell/section_host.h"
#include "sections/health/health_line.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include <QGraphicsEffect>
#include <QImage>
#include <QRegularExpression>
#include <QTcpServer>
#include <QListWidget>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace keystrel;
using namespace keystrel::shell;
using keystrel::forms::Control;
using keystrel::test::SimProcess;
using keystrel::test::TempDir;

namespace {

// Status pictures of distinct sizes, so a test can tell which one shows.
const QSize kOnSize(10, 10), kOffSize(11, 11), kUnknownSize(12, 12);

class LightPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir.path() / "images");
        for (auto [name, size] : {std::pair{"on.png", kOnSize}, {"off.png", kOffSize}, {"unknown.png", kUnknownSize}}) {
            QImage img(size, QImage::Format_RGB32);
            img.fill(Qt::yellow);
            img.save(QString::fromStdString(dir.file(std::string("images/") + name)));
        }
    }

    void startSim(const std::string &house, int port = 0)
    {
        std::string scenario = R"({"house": {"port": )" + std::to_string(port) + "," + house + "}}";
        dir.write("house.json", scenario);
        // The simulator ends with the test, even one that dies.
        sim = std::make_unique<SimProcess>(
            std::vector<std::string>{dir.file("house.json"), "--log", dir.file("sim.log"), "--exit-on-stdin-close"});
        ASSERT_TRUE(sim->ready());
        housePort = sim->port("house");
    }

    // Devices A1..A4; button 4 has no off command, button 5 an "ev" command.
    std::string panelIni(int port, const std::string &extra = "")
    {
        std::string ini = "[Options]\nHostName=127.0.0.1\nHostPort=" + std::to_string(port) +
                          "\nFullScreen=0\nStartSection=1\n"
                          "[Section1]\nEnabled=1\nMainLabel=Lights\nInfoCustom1=info:one\nInfoCustom2=info:two\n"
                          "[Section2]\nEnabled=1\nHostIP1=127.0.0.1\nHostPort1=" +
                          std::to_string(keystrel::test::unusedLoopbackPort()) + "\n"
                          "[HomeSeerButtons]\nDefaultOn=on.png\nDefaultOff=off.png\nDefaultUnknown=unknown.png\n"
                          "ButtonCount=5\n";
        for (int i = 1; i <= 5; ++i) {
            std::string n = std::to_string(i);
            ini += "Button" + n + "aCode=exA" + n + "on\n";
            if (i <= 3)
                ini += "Button" + n + "bCode=exA" + n + "off\n";
            ini += "Button" + n + "LabelLine1=Room " + n + "\n";
        }
        ini += "Button5bCode=evNight\n";
        return ini + extra;
    }

    void startPanel(const std::string &ini)
    {
        dir.write("Keystrel.ini", ini);
        host = std::make_unique<SectionHost>(SectionHost::Options{dir.path().string(), {}, true});
        host->start();
        main = host->mainWindow();
        light = main->lightSection();
    }

    // The commands the house received, in order.
    std::vector<std::string> commands() { return keystrel::test::loggedCommands(dir.file("sim.log")); }

    void control(const std::string &what)
    {
        auto r = keystrel::test::roundTrip(housePort, keystrel::test::shortRequest("sim:" + what));
        ASSERT_NE(r.bytes.find("ok"), std::string::npos) << what;
    }

    bool waitStatus(int timeoutMs = 10000)
    {
        bool done = false;
        auto c = QObject::connect(light, &light::LightSection::statusUpdated, [&] { done = true; });
        bool ok = QTest::qWaitFor([&] { return done; }, timeoutMs);
        QObject::disconnect(c);
        return ok;
    }

    QSize iconPicture(int i) { return main->control(QStringLiteral("light_icon"), i)->picture().size(); }
    QString state(int i) { return main->control(QStringLiteral("light_status"), i)->caption(); }

    TempDir dir;
    std::unique_ptr<SimProcess> sim;
    int housePort = 0;
    std::unique_ptr<SectionHost> host;
    MainWindow *main = nullptr;
    light::LightSection *light = nullptr;
};

const char *const kHouse = R"("devices": [{"code":"A1","state":"on"},{"code":"A2","state":"off"},)"
                           R"({"code":"A3","state":"ON"},{"code":"A4","state":"off"}],)"
                           R"("info": {"info:one": "Sunny", "info:two": "none"},)"
                           R"("events": ["Evening", "Night"])";

TEST_F(LightPanel, EntryAsksEveryStateInOrderAndShowsIt)
{
    startSim(kHouse);
    startPanel(panelIni(housePort));
    ASSERT_TRUE(waitStatus());
    // The extensions are asked of the server once, after the first round;
    // with levels announced, each device's caps (none has a level here).
    EXPECT_EQ(commands(), (std::vector<std::string>{"stA1o", "stA2o", "stA3o", "stNig", "keystrel:features",
                                                    "keystrel:caps:A1o", "keystrel:caps:A2o", "keystrel:caps:A3o",
                                                    "keystrel:caps:Nig"}));
    EXPECT_EQ(iconPicture(1), kOnSize);
    EXPECT_EQ(iconPicture(2), kOffSize);
    EXPECT_EQ(iconPicture(3), kUnknownSize); // "ON" is no state word
    EXPECT_EQ(state(3), QStringLiteral("unknown"));
    // Button 4 has no off command: no status image, no label box, no off
    // button; its on button still shows.
    EXPECT_EQ(state(4), QStringLiteral("err"));
    EXPECT_FALSE(main->control(QStringLiteral("light_icon"), 4)->isVisible());
    EXPECT_FALSE(main->control(QStringLiteral("light_b"), 4)->isVisible());
    EXPECT_FALSE(main->control(QStringLiteral("light_Label"), 4)->isVisible());
    EXPECT_TRUE(main->control(QStringLiteral("light_a"), 4)->isVisible());
    // Size from the default 25 + 4.
    EXPECT_EQ(main->control(QStringLiteral("light_icon"), 1)->box().size(), QSizeF(29, 29));
    EXPECT_EQ(main->titleLabel()->caption(), QStringLiteral("Lights"));
    EXPECT_EQ(light->hostBaseUrl(), "http://127.0.0.1:" + QByteArray::number(housePort) + "/");

    // Entering again rebuilds without duplicates.
    const std::size_t before = main->controls().size();
    host->navigate(Section::Light, Section::Light);
    ASSERT_TRUE(waitStatus());
    EXPECT_EQ(main->controls().size(), before);
    EXPECT_EQ(main->elements(QStringLiteral("light_a")).size(), 6u);
}

TEST_F(LightPanel, PressSendsItsCommandOnceAndShowsTheStateAtOnce)
{
    startSim(kHouse);
    startPanel(panelIni(housePort));
    ASSERT_TRUE(waitStatus());
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    control("reset-log");

    QWidget *on3 = main->control(QStringLiteral("light_a"), 3)->widget();
    QPoint centre = on3->mapTo(main, QPoint(20, on3->height() / 2));
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state(3) == QLatin1String("on"); }, 5000));
    EXPECT_EQ(iconPicture(3), kOnSize);
    QTest::qWait(200);
    EXPECT_EQ(commands(), (std::vector<std::string>{"exA3on"}));
    // The house took it.
    EXPECT_NE(keystrel::test::roundTrip(housePort, keystrel::test::shortRequest("sim:state:A3")).bytes.find("on"),
              std::string::npos);
}

TEST_F(LightPanel, ThirdPollTickRefreshesStatesListsAndInformationLines)
{
    startSim(kHouse);
    startPanel(panelIni(housePort));
    ASSERT_TRUE(waitStatus());
    main->TimerStop(); // the test drives the ticks itself
    control("reset-log");
    Control *poll = main->pollTimer();
    for (int tick = 1; tick <= 2; ++tick)
        QCoro::waitFor(light->pollTick());
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(poll->tag(), QStringLiteral("2"));
    bool listsLoaded = false;
    QObject::connect(light, &light::LightSection::listsLoaded, [&] { listsLoaded = true; });
    QCoro::waitFor(light->pollTick());
    ASSERT_TRUE(QTest::qWaitFor([&] { return listsLoaded; }, 10000));
    // The lists start after the states and run on beside the information
    // lines, which each wait for one list request at most.
    EXPECT_EQ(commands(),
        (std::vector<std::string> { "stA1o", "stA2o", "stA3o", "stNig", "device:count", "info:one",
            "et:count", "info:two", "device:name:1", "device:code:1", "device:location:1", "device:name:2",
            "device:code:2", "device:location:2", "device:name:3", "device:code:3", "device:location:3",
            "device:name:4", "device:code:4", "device:location:4", "et:name:1", "et:name:2" }));
    EXPECT_EQ(poll->interval(), 65535);
    EXPECT_EQ(poll->tag(), QStringLiteral("50"));
    EXPECT_FALSE(poll->isRunning()); // the section's timers were stopped
    EXPECT_EQ(main->custom1()->caption(), QStringLiteral("Sunny"));
    EXPECT_EQ(main->custom2()->caption(), QStringLiteral("?"));
    QListWidget *events = main->control(QStringLiteral("light_lstEvent"))->listWidget();
    ASSERT_EQ(events->count(), 2);
    EXPECT_EQ(events->item(1)->text(), QStringLiteral("Night"));

    // Later ticks ask only for the information lines.
    control("reset-log");
    QCoro::waitFor(light->pollTick());
    EXPECT_EQ(commands(), (std::vector<std::string>{"info:one", "info:two"}));
}

// A count answer far too large: the lists are fetched up to their cap,
// and meanwhile the information lines are asked for on every tick, each
// after one list request at most.
TEST_F(LightPanel, AHugeListCountNeverHoldsUpTheInformationLines)
{
    startSim(
        R"("devices": [{"code":"A1","state":"on"}],)"
        R"("info": {"info:one": "Sunny", "info:two": "Windy", "device:count": "2147483647", "et:count": "99999999999"})");
    startPanel(panelIni(housePort));
    ASSERT_TRUE(waitStatus());
    main->TimerStop(); // the test drives the ticks itself
    int ticks = 0;
    QObject::connect(light, &light::LightSection::pollTicked, [&] { ++ticks; });
    for (int tick = 1; tick <= 2; ++tick)
        QCoro::waitFor(light->pollTick());
    control("reset-log");

    light->pollTick(); // the third: states, then the lists and the lines
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks == 3; }, 10000));
    EXPECT_EQ(main->custom1()->caption(), QStringLiteral("Sunny"));
    EXPECT_EQ(main->custom2()->caption(), QStringLiteral("Windy"));

    // A later tick, while the device list is still being fetched.
    ASSERT_TRUE(QTest::qWaitFor([&] { return commands().size() > 30; }, 10000));
    main->custom1()->setCaption(QString());
    main->custom2()->setCaption(QString());
    const std::size_t mark = commands().size();
    light->pollTick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks == 4; }, 10000));
    EXPECT_EQ(main->custom1()->caption(), QStringLiteral("Sunny"));
    EXPECT_EQ(main->custom2()->caption(), QStringLiteral("Windy"));
    const auto sent = commands();
    const auto one = std::find(sent.begin() + static_cast<std::ptrdiff_t>(mark), sent.end(), "info:one");
    const auto two = std::find(one, sent.end(), "info:two");
    ASSERT_NE(two, sent.end());
    EXPECT_LE(one - (sent.begin() + static_cast<std::ptrdiff_t>(mark)), 1); // the list request that was out
    EXPECT_EQ(two - one, 2); // one list request between them
    EXPECT_EQ(std::count_if(
                  sent.begin(), sent.end(), [](const std::string &c) { return c.starts_with("et:name:"); }),
        0); // the devices are still being fetched
}

TEST_F(LightPanel, EmptyDeviceListAndTwoEvents)
{
    startSim(R"("devices": [], "events": ["Evening", "Night"])");
    startPanel(panelIni(housePort));
    ASSERT_TRUE(waitStatus());
    main->TimerStop();
    control("reset-log");
    QCoro::waitFor(light->LoadDeviceLists());
    EXPECT_EQ(commands(), (std::vector<std::string>{"device:count", "et:count", "et:name:1", "et:name:2"}));
    EXPECT_EQ(main->control(QStringLiteral("light_lstEvent"))->listWidget()->count(), 2);
}

// An event's row is one line however long its name; a name too long to
// show whole is listed but never sent back to be run.
TEST_F(LightPanel, LongEventNamesAreCutAndOnlyWholeNamesRun)
{
    const std::string longName(30000, 'e');
    startSim(R"("devices": [], "events": ["Night", ")" + longName + R"("])");
    startPanel(panelIni(housePort));
    ASSERT_TRUE(waitStatus());
    main->TimerStop();
    QCoro::waitFor(light->LoadDeviceLists());
    QListWidget *events = main->control(QStringLiteral("light_lstEvent"))->listWidget();
    ASSERT_EQ(events->count(), 2);
    EXPECT_TRUE(events->item(1)->text() == QString(500, QLatin1Char('e')) + QChar(0x2026)) << events->item(1)->text().size();
    Control *execute = main->control(QStringLiteral("light_cmdExecuteEvent"));
    control("reset-log");
    // The channel keeps order: had the long one been sent, it would come first.
    for (int row : {1, 0}) {
        events->setCurrentRow(row);
        emit execute->clicked();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !commands().empty(); }, 5000));
    EXPECT_EQ(commands(), (std::vector<std::string>{"evNight"}));
}

TEST_F(LightPanel, ServerDownAtEntryStaysResponsiveAndCatchesUp)
{
    // A port with nobody behind it yet, and no other server taking it.
    keystrel::test::ReservedLoopbackPort reserved;
    const int port = reserved.port();
    ASSERT_NE(port, 0);
    startPanel(panelIni(port));
    EXPECT_TRUE(main->isVisible());
    // Navigation works at once while the states are outstanding.
    host->navigate(Section::Light, Section::Music);
    EXPECT_TRUE(host->view(Section::Music)->isVisible());
    host->navigate(Section::Music, Section::Light);
    EXPECT_TRUE(main->isVisible());
    QTest::qWait(1500);

    reserved.release();
    startSim(kHouse, port);
    ASSERT_TRUE(waitStatus(20000));
    EXPECT_EQ(iconPicture(1), kOnSize);
    EXPECT_EQ(iconPicture(2), kOffSize);
}

TEST_F(LightPanel, FaultyAnswersAreRepeatedUntilGood)
{
    startSim(kHouse);
    for (const char *fault : {"fault:garbage:1", "fault:status500:1", "fault:close:1", "fault:short:1",
                              "fault:split:1", "fault:delay:1:1500"})
        control(fault);
    startPanel(panelIni(housePort));
    ASSERT_TRUE(waitStatus(30000));
    EXPECT_EQ(iconPicture(1), kOnSize);
    EXPECT_EQ(iconPicture(2), kOffSize);
    EXPECT_EQ(iconPicture(3), kUnknownSize);
}

TEST_F(LightPanel, APressDuringASlowRequestWaitsItsTurn)
{
    startSim(kHouse);
    startPanel(panelIni(housePort));
    ASSERT_TRUE(waitStatus());
    control("fault:delay:1:1500");
    control("reset-log");
    host->navigate(Section::Light, Section::Light); // asks for every state again; the first answer is slow
    ASSERT_TRUE(QTest::qWaitFor([&] { return !commands().empty(); }, 5000));
    emit main->control(QStringLiteral("light_a"), 2)->clicked();
    QTest::qWait(500);
    EXPECT_EQ(commands(), (std::vector<std::string>{"stA1o"})); // nothing overlaps the slow request
    ASSERT_TRUE(waitStatus(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state(2) == QLatin1String("on"); }, 5000));
    const auto sent = commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "exA2on"), 1);
    EXPECT_EQ(sent[1], "exA2on"); // in arrival order, right after the slow one
}

TEST_F(LightPanel, ExitWhileARequestWaitsEndsCleanlyAndSendsNothingMore)
{
    startSim(kHouse);
    control("fault:silent:1000");
    startPanel(panelIni(housePort));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !commands().empty(); }, 5000));
    bool finished = false;
    QObject::connect(host.get(), &SectionHost::finished, [&] { finished = true; });
    host->exitFrom(Section::Light);
    EXPECT_TRUE(finished);
    QTest::qWait(300);
    const std::size_t sent = commands().size();
    control("fault:clear");
    QTest::qWait(1500);
    EXPECT_EQ(commands().size(), sent);
}

} // namespace

// A command goes to the house exactly as the settings file holds it: a
// Windows-1252 byte stays one byte and is not turned into UTF-8.
TEST_F(LightPanel, CommandsReachTheHouseAsTheFileHoldsThem)
{
    startSim(kHouse);
    std::string ini = panelIni(housePort);
    const std::string plain = "Button1aCode=exA1on\n";
    ini.replace(ini.find(plain), plain.size(), "Button1aCode=exA1on\xFC\n");
    startPanel(ini);
    ASSERT_TRUE(waitStatus());
    control("reset-log");
    emit main->control(QStringLiteral("light_a"), 1)->clicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !commands().empty(); }, 5000));
    EXPECT_EQ(commands().front(), "exA1on\xFC");
}

// An answer that belongs to a grid rebuilt since it was asked for is
// dropped: button 1 now stands for another device.
TEST_F(LightPanel, AnAnswerForAnOlderGridIsNotShown)
{
    startSim(kHouse);
    control("fault:delay:2:800");
    std::string ini = panelIni(housePort);
    startPanel(ini);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !commands().empty(); }, 5000)); // stA1o, answered late
    const std::string first = "Button1bCode=exA1off\n";
    ini.replace(ini.find(first), first.size(), "Button1bCode=exA2off\n");
    dir.write("Keystrel.ini", ini);
    host->navigate(Section::Light, Section::Light);
    // The rebuilt grid's first question goes out once the old one is answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return commands().size() >= 2; }, 5000));
    EXPECT_EQ(commands()[1], "stA2o");
    EXPECT_NE(state(1), QLatin1String("on")); // A1's answer is not shown on A2's button
    ASSERT_TRUE(waitStatus());
    EXPECT_EQ(state(1), QLatin1String("off"));
    EXPECT_EQ(iconPicture(1), kOffSize);
}

namespace {
bool dimmed(keystrel::forms::Control *c)
{
    return keystrel::sections::HealthLine::isDimmed(c);
}
} // namespace

// While the house does not answer: a line says since when, the states are
// dimmed as old, and a press shows it is waiting; all goes at the first
// answer, and the press reaches the house once.
TEST_F(LightPanel, ANotAnsweringHouseIsShownAndThePressWaitsVisibly)
{
    // No other server (another test's) may answer on the port meanwhile.
    keystrel::test::ReservedLoopbackPort reserved;
    const int port = reserved.port();
    ASSERT_NE(port, 0);
    startPanel(panelIni(port));
    Control *line = main->control(QStringLiteral("lblNoAnswer"));
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisible());
    emit main->control(QStringLiteral("light_a"), 2)->clicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->isVisible(); }, 6000));
    const QRegularExpression text(
        QStringLiteral("^No answer from the house server since \\d\\d:\\d\\d:\\d\\d [AP]M; retrying$"));
    EXPECT_TRUE(text.match(line->caption()).hasMatch()) << line->caption().toStdString();
    EXPECT_TRUE(dimmed(main->control(QStringLiteral("light_icon"), 1)));
    EXPECT_TRUE(dimmed(main->control(QStringLiteral("light_a"), 2)));
    EXPECT_FALSE(dimmed(main->control(QStringLiteral("light_a"), 1)));

    reserved.release();
    startSim(kHouse, port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isVisible(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state(2) == QLatin1String("on"); }, 10000));
    EXPECT_FALSE(dimmed(main->control(QStringLiteral("light_icon"), 1)));
    EXPECT_FALSE(dimmed(main->control(QStringLiteral("light_a"), 2)));
    const auto sent = commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "exA2on"), 1);

    // One slow answer within the grace shows nothing.
    control("fault:delay:1:1500");
    emit main->control(QStringLiteral("light_b"), 1)->clicked();
    bool shown = false;
    (void)QTest::qWaitFor(
        [&] {
            shown = shown || line->isVisible();
            return state(1) == QLatin1String("off");
        },
        5000);
    EXPECT_EQ(state(1), QStringLiteral("off"));
    EXPECT_FALSE(shown);
}

// An information line shows at most one line of what the house sent: a long
// answer is cut before it is laid out, a line break shows as a space.
TEST_F(LightPanel, LongInformationAnswersAreCutToOneLine)
{
    const std::string longAnswer(30000, 'w');
    startSim(R"("devices": [], "info": {"info:one": ")" + longAnswer + R"(", "info:two": "two\nlines"})");
    startPanel(panelIni(housePort));
    main->TimerStop();
    for (int tick = 1; tick <= 3; ++tick)
        QCoro::waitFor(light->pollTick());
    const QString one = main->custom1()->caption();
    EXPECT_TRUE(one == QString(500, QLatin1Char('w')) + QChar(0x2026)) << one.size();
    EXPECT_EQ(main->custom2()->caption().toStdString(), "two lines");
}

namespace {

// A1 dims and has a colour temperature, A2 only dims, A3 dims but its state
// is not known, A4 neither dims nor has a colour temperature.
const char *const kDimmers = R"("devices": [{"code":"A1","state":"on","level":80,"kelvin":2700},)"
                             R"({"code":"A2","state":"off","level":40},{"code":"A3","state":"ON","level":30},)"
                             R"({"code":"A4","state":"off"}])";
// Button 4 gets an off command, so it shows A4's state.
const char *const kFourthDevice = "Button4bCode=exA4off\n";

class LevelPanelTest : public LightPanel
{
protected:
    void open(const std::string &house)
    {
        startSim(house);
        startPanel(panelIni(housePort, kFourthDevice));
        ASSERT_TRUE(waitStatus());
        main->TimerStop(); // only the panel's own poll runs
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        control("reset-log");
    }
    Control *part(const char *name) { return main->control(QString::fromLatin1(name)); }
    bool panelShown() { return part("light_fraLevel")->isVisible(); }
    // A point of a control, in the window: x from its left, in the middle.
    QPoint at(const char *name, int index, double fraction)
    {
        QWidget *w = main->control(QString::fromLatin1(name), index)->widget();
        return w->mapTo(main, QPoint(static_cast<int>(w->width() * fraction), w->height() / 2));
    }
    void holdButton(int i)
    {
        const QPoint p = at("light_a", i, 0.25);
        QTest::mousePress(main->windowHandle(), Qt::LeftButton, {}, p);
        ASSERT_TRUE(QTest::qWaitFor([&] { return panelShown(); }, 5000));
        QTest::mouseRelease(main->windowHandle(), Qt::LeftButton, {}, p);
    }
    // A finger down on a bar at one place, moved to another, lifted there.
    void drag(const char *bar, double from, double to)
    {
        QTest::mousePress(main->windowHandle(), Qt::LeftButton, {}, at(bar, 0, from));
        QTest::mouseMove(main->windowHandle(), at(bar, 0, (from + to) / 2));
        QTest::mouseMove(main->windowHandle(), at(bar, 0, to));
        QTest::mouseRelease(main->windowHandle(), Qt::LeftButton, {}, at(bar, 0, to));
    }
    std::size_t count(const std::string &prefix)
    {
        const auto sent = commands();
        return static_cast<std::size_t>(
            std::count_if(sent.begin(), sent.end(), [&](const std::string &c) { return c.starts_with(prefix); }));
    }
    bool waitValues()
    {
        bool shown = false;
        auto c = QObject::connect(light->levelPanel(), &light::LevelPanel::valuesShown, [&] { shown = true; });
        const bool ok = QTest::qWaitFor([&] { return shown; }, 10000);
        QObject::disconnect(c);
        return ok;
    }
};

TEST_F(LevelPanelTest, AHoldOpensThePanelAndADragSendsOneLevel)
{
    open(kDimmers);
    holdButton(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return part("light_barLevel")->caption() == QLatin1String("80%"); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return part("light_barColorTemp")->caption() == QLatin1String("2700 K"); }, 5000));
    EXPECT_TRUE(part("light_barColorTemp")->isVisible());
    EXPECT_EQ(part("light_lblLevelName")->caption(), QStringLiteral("Room 1"));
    // Named for the tools, the bars as sliders with their values.
    EXPECT_EQ(part("light_barLevel")->accessibleName(), QStringLiteral("Brightness"));
    EXPECT_TRUE(part("light_barLevel")->isSlider());
    EXPECT_EQ(part("light_barLevel")->accessibleValue(), 80);
    EXPECT_TRUE(part("light_barColorTemp")->isSlider());
    EXPECT_EQ(part("light_cmdLevelClose")->accessibleName(), QStringLiteral("Close level"));
    // The hold's release pressed nothing.
    QTest::qWait(200);
    EXPECT_EQ(commands(),
        (std::vector<std::string> { "keystrel:caps:A1o", "keystrel:level:A1o", "keystrel:colortemp:A1o" }));
    // KEYSTREL_LEVEL_SHOT=<file.png> keeps a picture of the open panel to look at.
    if (const char *keep = std::getenv("KEYSTREL_LEVEL_SHOT"))
        main->grab().save(QString::fromLocal8Bit(keep));

    control("reset-log");
    drag("light_barLevel", 0.9, 0.3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return part("light_barLevel")->caption() == QLatin1String("30%"); }, 5000));
    ASSERT_TRUE(waitValues());
    EXPECT_EQ(count("keystrel:setlevel:"), 1u);
    EXPECT_EQ(count("keystrel:setlevel:A1o:30"), 1u);
    EXPECT_EQ(count("keystrel:level:A1o"), count("keystrel:level:")); // the open device only
    EXPECT_EQ(count("keystrel:setcolortemp:"), 0u);

    // Colour temperature: the left end is the device's warmest.
    control("reset-log");
    drag("light_barColorTemp", 0.5, 0.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("keystrel:setcolortemp:") == 1; }, 5000));
    EXPECT_EQ(count("keystrel:setcolortemp:A1o:2200"), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return part("light_barColorTemp")->caption() == QLatin1String("2200 K"); }, 5000));
    EXPECT_EQ(count("keystrel:setlevel:"), 0u);

    // Off from the panel is the button's own off command; the level follows.
    control("reset-log");
    emit part("light_cmdLevelOff")->clicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return part("light_barLevel")->caption() == QLatin1String("0%"); }, 5000));
    EXPECT_EQ(count("exA1off"), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state(1) == QLatin1String("off"); }, 5000));

    emit part("light_cmdLevelClose")->clicked();
    EXPECT_FALSE(panelShown());
    EXPECT_FALSE(part("light_barLevel")->isVisible());
}

TEST_F(LevelPanelTest, WhatOpensItAndWhatItShows)
{
    open(kDimmers);
    // A touch on the status picture opens it; a device without colour
    // temperature shows no such bar.
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, at("light_icon", 2, 0.5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelShown(); }, 5000));
    EXPECT_FALSE(part("light_barColorTemp")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return part("light_barLevel")->caption() == QLatin1String("0%"); }, 5000));
    emit part("light_cmdLevelClose")->clicked();

    // A device whose state is not known shows unknown.
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, at("light_icon", 3, 0.5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelShown(); }, 5000));
    ASSERT_TRUE(waitValues());
    EXPECT_EQ(part("light_barLevel")->caption(), QStringLiteral("unknown"));

    // Left alone for a minute, it closes and reads no more.
    light::LevelPanel *panel = light->levelPanel();
    auto later = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    panel->setClock([later] {
        return std::chrono::duration_cast<light::LevelPanel::Ms>(later.time_since_epoch());
    });
    QCoro::waitFor(panel->pollTick());
    EXPECT_FALSE(panelShown());
    control("reset-log");
    QCoro::waitFor(panel->pollTick());
    EXPECT_TRUE(commands().empty());
    panel->setClock([] {
        return std::chrono::duration_cast<light::LevelPanel::Ms>(std::chrono::steady_clock::now().time_since_epoch());
    });

    // A device without a level: the caps are asked, nothing opens, and the
    // hold's release presses nothing either.
    control("reset-log");
    const QPoint p = at("light_a", 4, 0.25);
    QTest::mousePress(main->windowHandle(), Qt::LeftButton, {}, p);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !commands().empty(); }, 5000));
    QTest::mouseRelease(main->windowHandle(), Qt::LeftButton, {}, p);
    QTest::qWait(300);
    EXPECT_FALSE(panelShown());
    EXPECT_EQ(commands(), (std::vector<std::string> { "keystrel:caps:A4o" }));

    // A short press is the press it always was.
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, at("light_a", 2, 0.25));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state(2) == QLatin1String("on"); }, 5000));
    EXPECT_EQ(count("exA2on"), 1u);
    EXPECT_FALSE(panelShown());
}

// The status picture of a dimmed light carries its level: A1 on at 80, A2
// off, A3 in no state word, A4 on without a level.
TEST_F(LevelPanelTest, ADimmedLightShowsItsLevelOnItsStatusPicture)
{
    startSim(R"("devices": [{"code":"A1","state":"on","level":80,"kelvin":2700},)"
             R"({"code":"A2","state":"off","level":40},{"code":"A3","state":"ON","level":30},)"
             R"({"code":"A4","state":"on"}])");
    startPanel(panelIni(housePort, kFourthDevice));
    ASSERT_TRUE(waitStatus());
    // The caps once each, after the features; the level only of a dimmable
    // device that is on.
    EXPECT_EQ(commands(),
        (std::vector<std::string> { "stA1o", "stA2o", "stA3o", "stA4o", "stNig", "keystrel:features",
            "keystrel:caps:A1o", "keystrel:level:A1o", "keystrel:caps:A2o", "keystrel:caps:A3o",
            "keystrel:caps:A4o", "keystrel:caps:Nig" }));
    auto level = [&](int i) { return main->control(QStringLiteral("light_level"), i); };
    main->TimerStop();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    EXPECT_TRUE(level(1)->isVisible());
    EXPECT_EQ(level(1)->caption(), QStringLiteral("80%"));
    EXPECT_EQ(level(1)->accessibleName(), QStringLiteral("Light 1 level"));
    EXPECT_EQ(level(1)->accessibleValue(), 80);
    for (int i : { 2, 3, 4, 5 })
        EXPECT_FALSE(level(i)->isVisible()) << i;
    // It sits on the status picture, whose touch still opens the panel.
    Control *icon = main->control(QStringLiteral("light_icon"), 1);
    EXPECT_TRUE(icon->box().contains(level(1)->box().center()));
    // KEYSTREL_LEVEL_SHOT=<file.png> keeps a picture of the grid with the level.
    if (const char *keep = std::getenv("KEYSTREL_LEVEL_SHOT"))
        main->grab().save(QString::fromLocal8Bit(keep) + QStringLiteral(".grid.png"));
    control("reset-log");
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, at("light_level", 1, 0.5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelShown(); }, 5000));

    // A set from the panel shows the new level on the picture.
    drag("light_barLevel", 0.9, 0.45);
    ASSERT_TRUE(QTest::qWaitFor([&] { return level(1)->caption() == QLatin1String("45%"); }, 5000));
    EXPECT_EQ(count("keystrel:caps:"), 1u); // the panel's own; the section's are kept
    // Off: no level, and none asked.
    control("reset-log");
    emit part("light_cmdLevelOff")->clicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state(1) == QLatin1String("off"); }, 5000));
    EXPECT_FALSE(level(1)->isVisible());
    emit part("light_cmdLevelClose")->clicked();
    QTest::qWait(200);
    EXPECT_EQ(count("keystrel:level:"), count("keystrel:level:A1o")); // the panel's, while open
    // On again from the grid: it comes back at its level.
    control("reset-log");
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, at("light_a", 1, 0.25));
    ASSERT_TRUE(QTest::qWaitFor([&] { return level(1)->isVisible(); }, 5000));
    EXPECT_EQ(level(1)->caption(), QStringLiteral("45%"));
    EXPECT_EQ(commands(), (std::vector<std::string> { "exA1on", "keystrel:level:A1o" }));
    // Full on is simply on.
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, at("light_icon", 1, 0.5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelShown(); }, 5000));
    drag("light_barLevel", 0.5, 1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("keystrel:setlevel:A1o:100") == 1; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !level(1)->isVisible(); }, 5000));
}

// A server without the extensions: the one question, then the section as it
// always was; a hold is a press, the status picture is no button.
TEST_F(LevelPanelTest, AServerWithoutTheExtensionsSeesNothingNew)
{
    startSim(std::string(kDimmers) + R"(, "extensions": false)");
    startPanel(panelIni(housePort, kFourthDevice));
    ASSERT_TRUE(waitStatus());
    EXPECT_EQ(commands(), (std::vector<std::string> { "stA1o", "stA2o", "stA3o", "stA4o", "stNig", "keystrel:features" }));
    EXPECT_FALSE(light->features().level);
    main->TimerStop();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    EXPECT_FALSE(main->control(QStringLiteral("light_icon"), 1)->isInteractive());
    control("reset-log");

    const QPoint p = at("light_a", 1, 0.25);
    QTest::mousePress(main->windowHandle(), Qt::LeftButton, {}, p);
    QTest::qWait(Control::kHoldMs * 2);
    QTest::mouseRelease(main->windowHandle(), Qt::LeftButton, {}, p);
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, at("light_icon", 1, 0.5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !commands().empty(); }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(commands(), (std::vector<std::string> { "exA1on" }));
    EXPECT_FALSE(panelShown());

    // Asked once per binding: entering again asks only the states.
    control("reset-log");
    host->navigate(Section::Light, Section::Light);
    ASSERT_TRUE(waitStatus());
    EXPECT_EQ(commands(), (std::vector<std::string> { "stA1o", "stA2o", "stA3o", "stA4o", "stNig" }));
}

} // namespace
