// The light section end to end: the real panel (offscreen) on its command
// channel against keystrel-sim, asserting on the simulator's request log and
// on the forms. What needs a real server is here: a press and the lists on
// the wire, faulty answers repeated, a house that does not answer, a level
// set round trip. The rest of the section runs on a scripted house in
// light_section_test.
#include "sections/health/health_line.h"
#include "sections/light/light_fixture.h"
#include "support/sim_client.h"

#include <QListWidget>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace keystrel;
using namespace keystrel::shell;
using keystrel::forms::Control;
using keystrel::test::kOffSize;
using keystrel::test::kOnSize;
using keystrel::test::kUnknownSize;
using keystrel::test::SimProcess;

namespace {

class LightPanel : public keystrel::test::LightFixture
{
protected:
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

    // The commands the house received, in order.
    std::vector<std::string> commands() { return keystrel::test::loggedCommands(dir.file("sim.log")); }

    void control(const std::string &what)
    {
        auto r = keystrel::test::roundTrip(housePort, keystrel::test::shortRequest("sim:" + what));
        ASSERT_NE(r.bytes.find("ok"), std::string::npos) << what;
    }

    std::unique_ptr<SimProcess> sim;
    int housePort = 0;
};

const char *const kHouse = R"("devices": [{"code":"A1","state":"on"},{"code":"A2","state":"off"},)"
                           R"({"code":"A3","state":"ON"},{"code":"A4","state":"off"}],)"
                           R"("info": {"info:one": "Sunny", "info:two": "none"},)"
                           R"("events": ["Evening", "Night"])";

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
    EXPECT_EQ(commands(), (std::vector<std::string>{"stA1o",
                                                    "stA2o",
                                                    "stA3o",
                                                    "stNig",
                                                    "device:count",
                                                    "info:one",
                                                    "et:count",
                                                    "info:two",
                                                    "device:name:1",
                                                    "device:code:1",
                                                    "device:location:1",
                                                    "device:name:2",
                                                    "device:code:2",
                                                    "device:location:2",
                                                    "device:name:3",
                                                    "device:code:3",
                                                    "device:location:3",
                                                    "device:name:4",
                                                    "device:code:4",
                                                    "device:location:4",
                                                    "et:name:1",
                                                    "et:name:2"}));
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

TEST_F(LightPanel, FaultyAnswersAreRepeatedUntilGood)
{
    startSim(kHouse);
    for (const char *fault : {"fault:garbage:1", "fault:status500:1", "fault:close:1", "fault:short:1", "fault:split:1",
                              "fault:delay:1:1500"})
        control(fault);
    startPanel(panelIni(housePort));
    ASSERT_TRUE(waitStatus(30000));
    EXPECT_EQ(iconPicture(1), kOnSize);
    EXPECT_EQ(iconPicture(2), kOffSize);
    EXPECT_EQ(iconPicture(3), kUnknownSize);
}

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

bool dimmed(keystrel::forms::Control *c)
{
    return keystrel::sections::HealthLine::isDimmed(c);
}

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


// A1 dims and has a colour temperature, A2 only dims, A3 dims but its state
// is not known, A4 neither dims nor has a colour temperature.
const char *const kDimmers = R"("devices": [{"code":"A1","state":"on","level":80,"kelvin":2700},)"
                             R"({"code":"A2","state":"off","level":40},{"code":"A3","state":"ON","level":30},)"
                             R"({"code":"A4","state":"off"}])";
// Button 4 gets an off command, so it shows A4's state.

class LevelPanelTest : public keystrel::test::LevelFixture<LightPanel>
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
};

TEST_F(LevelPanelTest, AHoldOpensThePanelAndADragSendsOneLevel)
{
    open(kDimmers);
    holdButton(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return part("light_barLevel")->caption() == QLatin1String("80%"); }, 5000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return part("light_barColorTemp")->caption() == QLatin1String("2700 K"); }, 5000));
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
              (std::vector<std::string>{"keystrel:caps:A1o", "keystrel:level:A1o", "keystrel:colortemp:A1o"}));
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
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return part("light_barColorTemp")->caption() == QLatin1String("2200 K"); }, 5000));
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

} // namespace
