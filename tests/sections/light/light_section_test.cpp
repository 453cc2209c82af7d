// The light section on the real panel (offscreen) over a scripted house: the
// house link speaks to a FakeTransport whose answers come from the
// simulator's house logic in this process (FakeHouse); a test holds a
// request to play a slow or silent house. Asserts on the requests the
// section made, in order, and on the forms. Nothing here starts a process;
// light_e2e_test runs the section against keystrel-sim.
#include "house.h"
#include "sections/light/light_fixture.h"
#include "support/fake_transport.h"

#include <QCoreApplication>
#include <QListWidget>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

using namespace keystrel;
using namespace keystrel::shell;
using keystrel::forms::Control;
using keystrel::test::FakeTransport;
using keystrel::test::kOffSize;
using keystrel::test::kOnSize;
using keystrel::test::kUnknownSize;

namespace {

// The port the settings name; nothing is ever connected to it.
constexpr int kPort = 8899;

// The simulator's house, asked in the test's own process: the answers
// keystrel-sim gives, without its process or its sockets. The test holds
// requests for itself to answer: every one while the house is down, the
// next holdNext, and those `holds` names.
class FakeHouse
{
public:
    explicit FakeHouse(sim::HouseScenario house) : scenario(std::move(house)) {}

    sim::HouseScenario scenario; // as it is when the first request comes
    bool down = false;
    int holdNext = 0;
    std::function<bool(const std::string &)> holds;
    // Answers given in the house's stead: what it says before a device has
    // told it of a change.
    std::map<std::string, std::string> stale;

    std::optional<QByteArray> script(const QByteArray &command)
    {
        const std::string c = command.toStdString();
        if (down || (holds && holds(c)))
            return std::nullopt;
        if (holdNext > 0) {
            --holdNext;
            return std::nullopt;
        }
        if (const auto it = stale.find(c); it != stale.end())
            return QByteArray::fromStdString(it->second);
        return QByteArray::fromStdString(answer(c));
    }

    std::string answer(const std::string &command)
    {
        if (!m_house)
            m_house = std::make_unique<sim::House>(scenario);
        return m_house->answer(command, sim::Clock::now());
    }

private:
    std::unique_ptr<sim::House> m_house;
};

sim::Device device(std::string code, std::string state, std::optional<int> level = std::nullopt,
                   std::optional<int> kelvin = std::nullopt)
{
    sim::Device d;
    d.code = std::move(code);
    d.state = std::move(state);
    d.level = level;
    d.kelvin = kelvin;
    return d;
}

// The house most tests use: A3's state is no state word.
sim::HouseScenario fourLights()
{
    sim::HouseScenario h;
    h.devices = {device("A1", "on"), device("A2", "off"), device("A3", "ON"), device("A4", "off")};
    h.info = {{"info:one", "Sunny"}, {"info:two", "none"}};
    h.events = {{"Evening", {}, {}}, {"Night", {}, {}}};
    return h;
}

class LightView : public keystrel::test::LightFixture
{
protected:
    void TearDown() override
    {
        // The panel goes first: its requests end while the house still stands.
        host.reset();
    }

    // The house answers from the event loop at once: no sleeping between looks.
    bool waitFor(const std::function<bool()> &done, int timeoutMs) override { return test::waitUntil(done, timeoutMs); }

    void startHouse(const std::string &ini)
    {
        fake = new FakeTransport;
        fake->setScript([this](const QByteArray &command) { return house.script(command); });
        startPanel(ini, fake);
    }

    // The requests the section made, in the order it made them.
    std::vector<std::string> commands()
    {
        std::vector<std::string> out;
        for (const QByteArray &c : fake->commands())
            out.push_back(c.toStdString());
        return out;
    }
    void resetLog() { fake->clearLog(); }
    // The held request answered as the house answers it.
    void answerHeld()
    {
        const std::optional<QByteArray> held = fake->held();
        ASSERT_TRUE(held.has_value());
        fake->answerHeld(QByteArray::fromStdString(house.answer(held->toStdString())));
    }
    // What is queued runs: answers the house has given reach the section,
    // and whatever they make it ask is asked.
    static void settle()
    {
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    FakeHouse house{fourLights()};
    FakeTransport *fake = nullptr; // the house link's
};

TEST_F(LightView, EntryAsksEveryStateInOrderAndShowsIt)
{
    startHouse(panelIni(kPort));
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
    // The link bound to the server the settings name.
    EXPECT_EQ(light->hostBaseUrl(), "http://127.0.0.1:" + QByteArray::number(kPort) + "/");
    EXPECT_EQ(fake->baseUrl(), light->hostBaseUrl());

    // Entering again rebuilds without duplicates.
    const std::size_t before = main->controls().size();
    host->navigate(Section::Light, Section::Light);
    ASSERT_TRUE(waitStatus());
    EXPECT_EQ(main->controls().size(), before);
    EXPECT_EQ(main->elements(QStringLiteral("light_a")).size(), 6u);
}

// Each request chooses its cap: every answer of the house is an answer
// (64 KiB), never a list or a music status.
TEST_F(LightView, EveryRequestTakesTheHouseAnswerCap)
{
    startHouse(panelIni(kPort));
    ASSERT_TRUE(waitStatus());
    main->TimerStop();
    emit main->control(QStringLiteral("light_a"), 1)->clicked();
    QCoro::waitFor(light->LoadDeviceLists());
    for (int tick = 1; tick <= 3; ++tick)
        QCoro::waitFor(light->pollTick());
    ASSERT_TRUE(test::waitUntil([&] { return !fake->busy(); }));
    ASSERT_GT(fake->sent().size(), 20u);
    for (const FakeTransport::Sent &s : fake->sent())
        EXPECT_EQ(s.cap, (serverlink::ReplyCap{64 * 1024, false, 1024})) << s.command.constData();
}

// A count answer far too large: the lists are fetched up to their cap,
// and meanwhile the information lines are asked for on every tick, each
// after one list request at most.
TEST_F(LightView, AHugeListCountNeverHoldsUpTheInformationLines)
{
    house.scenario.devices = {device("A1", "on")};
    house.scenario.info = {
        {"info:one", "Sunny"}, {"info:two", "Windy"}, {"device:count", "2147483647"}, {"et:count", "99999999999"}};
    // The house is slow on one entry of the device list.
    house.holds = [](const std::string &c) { return c == "device:name:20"; };
    startHouse(panelIni(kPort));
    ASSERT_TRUE(waitStatus());
    main->TimerStop(); // the test drives the ticks itself
    int ticks = 0;
    QObject::connect(light, &light::LightSection::pollTicked, [&] { ++ticks; });
    for (int tick = 1; tick <= 2; ++tick)
        QCoro::waitFor(light->pollTick());
    resetLog();

    light->pollTick(); // the third: states, then the lists and the lines
    ASSERT_TRUE(test::waitUntil([&] { return ticks == 3; }));
    EXPECT_EQ(main->custom1()->caption(), QStringLiteral("Sunny"));
    EXPECT_EQ(main->custom2()->caption(), QStringLiteral("Windy"));

    // A later tick, while the device list is still being fetched.
    ASSERT_TRUE(test::waitUntil([&] { return fake->held() == QByteArray("device:name:20"); }));
    main->custom1()->setCaption(QString());
    main->custom2()->setCaption(QString());
    const std::size_t mark = commands().size();
    light->pollTick();
    answerHeld();
    ASSERT_TRUE(test::waitUntil([&] { return ticks == 4; }));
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

TEST_F(LightView, EmptyDeviceListAndTwoEvents)
{
    house.scenario.devices.clear();
    startHouse(panelIni(kPort));
    ASSERT_TRUE(waitStatus());
    main->TimerStop();
    resetLog();
    QCoro::waitFor(light->LoadDeviceLists());
    EXPECT_EQ(commands(), (std::vector<std::string>{"device:count", "et:count", "et:name:1", "et:name:2"}));
    EXPECT_EQ(main->control(QStringLiteral("light_lstEvent"))->listWidget()->count(), 2);
}

// An event's row is one line however long its name; a name too long to
// show whole is listed but never sent back to be run.
TEST_F(LightView, LongEventNamesAreCutAndOnlyWholeNamesRun)
{
    house.scenario.devices.clear();
    house.scenario.events = {{"Night", {}, {}}, {std::string(30000, 'e'), {}, {}}};
    startHouse(panelIni(kPort));
    ASSERT_TRUE(waitStatus());
    main->TimerStop();
    QCoro::waitFor(light->LoadDeviceLists());
    QListWidget *events = main->control(QStringLiteral("light_lstEvent"))->listWidget();
    ASSERT_EQ(events->count(), 2);
    EXPECT_TRUE(events->item(1)->text() == QString(500, QLatin1Char('e')) + QChar(0x2026)) << events->item(1)->text().size();
    Control *execute = main->control(QStringLiteral("light_cmdExecuteEvent"));
    resetLog();
    // Requests keep their order: had the long one been sent, it would come first.
    for (int row : {1, 0}) {
        events->setCurrentRow(row);
        emit execute->clicked();
    }
    ASSERT_TRUE(test::waitUntil([&] { return !fake->busy(); }));
    EXPECT_EQ(commands(), (std::vector<std::string>{"evNight"}));
}

TEST_F(LightView, ServerDownAtEntryStaysResponsiveAndCatchesUp)
{
    house.down = true;
    startHouse(panelIni(kPort));
    EXPECT_TRUE(main->isVisible());
    ASSERT_TRUE(fake->held().has_value());
    // Navigation works at once while the states are outstanding.
    host->navigate(Section::Light, Section::Music);
    EXPECT_TRUE(host->view(Section::Music)->isVisible());
    host->navigate(Section::Music, Section::Light);
    EXPECT_TRUE(main->isVisible());

    house.down = false;
    answerHeld();
    ASSERT_TRUE(waitStatus());
    EXPECT_EQ(iconPicture(1), kOnSize);
    EXPECT_EQ(iconPicture(2), kOffSize);
}

TEST_F(LightView, APressDuringASlowRequestWaitsItsTurn)
{
    startHouse(panelIni(kPort));
    ASSERT_TRUE(waitStatus());
    resetLog();
    house.holdNext = 1;
    host->navigate(Section::Light, Section::Light); // asks for every state again; the first answer is slow
    ASSERT_TRUE(test::waitUntil([&] { return fake->held().has_value(); }));
    emit main->control(QStringLiteral("light_a"), 2)->clicked();
    settle();
    // Nothing overlaps the slow request: the press waits right behind it.
    EXPECT_EQ(fake->held(), QByteArray("stA1o"));
    EXPECT_EQ(commands(), (std::vector<std::string>{"stA1o", "exA2on"}));
    answerHeld();
    ASSERT_TRUE(waitStatus());
    ASSERT_TRUE(test::waitUntil([&] { return state(2) == QLatin1String("on"); }));
    const auto sent = commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "exA2on"), 1);
    EXPECT_EQ(sent[1], "exA2on"); // in arrival order, right after the slow one
}

// The host's link outlives the views: what the light section still waits
// for ends with the exit, and nothing more is asked of the house.
TEST_F(LightView, ExitWhileARequestWaitsEndsCleanlyAndSendsNothingMore)
{
    house.down = true;
    startHouse(panelIni(kPort));
    ASSERT_TRUE(fake->held().has_value());
    bool finished = false;
    QObject::connect(host.get(), &SectionHost::finished, [&] { finished = true; });
    host->exitFrom(Section::Light);
    EXPECT_TRUE(finished);
    ASSERT_TRUE(test::waitUntil([&] { return !fake->busy(); }));
    settle();
    const std::size_t sent = commands().size();
    house.down = false;
    settle();
    EXPECT_EQ(commands().size(), sent);
    EXPECT_FALSE(fake->busy());
}

// An answer that belongs to a grid rebuilt since it was asked for is
// dropped: button 1 now stands for another device.
TEST_F(LightView, AnAnswerForAnOlderGridIsNotShown)
{
    house.holdNext = 2;
    std::string ini = panelIni(kPort);
    startHouse(ini);
    ASSERT_EQ(fake->held(), QByteArray("stA1o"));
    const std::string first = "Button1bCode=exA1off\n";
    ini.replace(ini.find(first), first.size(), "Button1bCode=exA2off\n");
    dir.write("Keystrel.ini", ini);
    host->navigate(Section::Light, Section::Light);
    // The rebuilt grid's first question waits for the old one.
    ASSERT_GE(commands().size(), 2u);
    EXPECT_EQ(commands()[1], "stA2o");
    answerHeld(); // A1 is on
    ASSERT_EQ(fake->held(), QByteArray("stA2o"));
    settle();
    EXPECT_NE(state(1), QLatin1String("on")); // A1's answer is not shown on A2's button
    answerHeld();
    ASSERT_TRUE(waitStatus());
    EXPECT_EQ(state(1), QLatin1String("off"));
    EXPECT_EQ(iconPicture(1), kOffSize);
}

// An information line shows at most one line of what the house sent: a long
// answer is cut before it is laid out, a line break shows as a space.
TEST_F(LightView, LongInformationAnswersAreCutToOneLine)
{
    house.scenario.devices.clear();
    house.scenario.info = {{"info:one", std::string(30000, 'w')}, {"info:two", "two\nlines"}};
    startHouse(panelIni(kPort));
    main->TimerStop();
    for (int tick = 1; tick <= 3; ++tick)
        QCoro::waitFor(light->pollTick());
    const QString one = main->custom1()->caption();
    EXPECT_TRUE(one == QString(500, QLatin1Char('w')) + QChar(0x2026)) << one.size();
    EXPECT_EQ(main->custom2()->caption().toStdString(), "two lines");
}

// A1 dims and has a colour temperature, A2 only dims, A3 dims but its state
// is not known, A4 neither dims nor has a colour temperature.
std::vector<sim::Device> dimmers()
{
    return {device("A1", "on", 80, 2700), device("A2", "off", 40), device("A3", "ON", 30), device("A4", "off")};
}

class LevelView : public keystrel::test::LevelFixture<LightView>
{
protected:
    void open(std::vector<sim::Device> devices)
    {
        house.scenario.devices = std::move(devices);
        startHouse(panelIni(kPort, kFourthDevice));
        ASSERT_TRUE(waitStatus());
        main->TimerStop(); // only the panel's own poll runs
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        resetLog();
    }
};

TEST_F(LevelView, WhatOpensItAndWhatItShows)
{
    open(dimmers());
    // A touch on the status picture opens it; a device without colour
    // temperature shows no such bar.
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, at("light_icon", 2, 0.5));
    ASSERT_TRUE(test::waitUntil([&] { return panelShown(); }));
    EXPECT_FALSE(part("light_barColorTemp")->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return part("light_barLevel")->caption() == QLatin1String("0%"); }));
    emit part("light_cmdLevelClose")->clicked();

    // A device whose state is not known shows unknown, once its values have
    // been read (the bar says "unknown" until then as well).
    bool read = false;
    const auto reading = QObject::connect(light->levelPanel(), &light::LevelPanel::valuesShown, [&] { read = true; });
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, at("light_icon", 3, 0.5));
    ASSERT_TRUE(test::waitUntil([&] { return panelShown() && read; }));
    QObject::disconnect(reading);
    EXPECT_EQ(part("light_barLevel")->caption(), QStringLiteral("unknown"));

    // Left alone for a minute, it closes and reads no more.
    light::LevelPanel *panel = light->levelPanel();
    auto later = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    panel->setClock([later] {
        return std::chrono::duration_cast<light::LevelPanel::Ms>(later.time_since_epoch());
    });
    QCoro::waitFor(panel->pollTick());
    EXPECT_FALSE(panelShown());
    resetLog();
    QCoro::waitFor(panel->pollTick());
    EXPECT_TRUE(commands().empty());
    panel->setClock([] {
        return std::chrono::duration_cast<light::LevelPanel::Ms>(std::chrono::steady_clock::now().time_since_epoch());
    });

    // A device without a level: the caps are asked, nothing opens, and the
    // hold's release presses nothing either.
    resetLog();
    const QPoint p = at("light_a", 4, 0.25);
    QTest::mousePress(main->windowHandle(), Qt::LeftButton, {}, p);
    ASSERT_TRUE(test::waitUntil([&] { return !commands().empty(); }));
    QTest::mouseRelease(main->windowHandle(), Qt::LeftButton, {}, p);
    settle();
    EXPECT_FALSE(panelShown());
    EXPECT_EQ(commands(), (std::vector<std::string> { "keystrel:caps:A4o" }));

    // A short press is the press it always was.
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, at("light_a", 2, 0.25));
    ASSERT_TRUE(test::waitUntil([&] { return state(2) == QLatin1String("on"); }));
    EXPECT_EQ(count("exA2on"), 1u);
    EXPECT_FALSE(panelShown());
}

// The status picture of a dimmed light carries its level: A1 on at 80, A2
// off, A3 in no state word, A4 on without a level.
TEST_F(LevelView, ADimmedLightShowsItsLevelOnItsStatusPicture)
{
    house.scenario.devices = {device("A1", "on", 80, 2700), device("A2", "off", 40), device("A3", "ON", 30),
                              device("A4", "on")};
    startHouse(panelIni(kPort, kFourthDevice));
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
    resetLog();
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, at("light_level", 1, 0.5));
    ASSERT_TRUE(test::waitUntil([&] { return panelShown(); }));

    // A set from the panel shows the new level on the picture.
    drag("light_barLevel", 0.9, 0.45);
    ASSERT_TRUE(test::waitUntil([&] { return level(1)->caption() == QLatin1String("45%"); }));
    EXPECT_EQ(count("keystrel:caps:"), 1u); // the panel's own; the section's are kept
    // Off: no level, and none asked.
    resetLog();
    emit part("light_cmdLevelOff")->clicked();
    ASSERT_TRUE(test::waitUntil([&] { return state(1) == QLatin1String("off"); }));
    EXPECT_FALSE(level(1)->isVisible());
    emit part("light_cmdLevelClose")->clicked();
    settle();
    EXPECT_EQ(count("keystrel:level:"), count("keystrel:level:A1o")); // the panel's, while open
    // On again from the grid: it comes back at its level.
    resetLog();
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, at("light_a", 1, 0.25));
    ASSERT_TRUE(test::waitUntil([&] { return level(1)->isVisible(); }));
    EXPECT_EQ(level(1)->caption(), QStringLiteral("45%"));
    EXPECT_EQ(commands(), (std::vector<std::string> { "exA1on", "keystrel:level:A1o" }));
    // Full on is simply on.
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, at("light_icon", 1, 0.5));
    ASSERT_TRUE(test::waitUntil([&] { return panelShown(); }));
    drag("light_barLevel", 0.5, 1.0);
    ASSERT_TRUE(test::waitUntil([&] { return count("keystrel:setlevel:A1o:100") == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return !level(1)->isVisible(); }));
}

// A house server passes a set on at once and learns the new level only when
// the device tells it, a moment later: the level it took shows on the panel
// and on the grid at once, not the one it still has until then. One it
// refuses is asked once, and what the device has is read again.
TEST_F(LevelView, ALevelTheHouseTookShowsAtOnceAndARefusedOneIsReadAgain)
{
    house.scenario.devices = {device("A1", "on", 80), device("A2", "off", 40), device("A3", "off"), device("A4", "on")};
    startHouse(panelIni(kPort, kFourthDevice));
    ASSERT_TRUE(waitStatus());
    auto level = [&](int i) { return main->control(QStringLiteral("light_level"), i); };
    main->TimerStop();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, at("light_level", 1, 0.5));
    ASSERT_TRUE(
        test::waitUntil([&] { return panelShown() && part("light_barLevel")->caption() == QLatin1String("80%"); }));

    house.stale["keystrel:level:A1o"] = "80";
    house.stale["stA1o"] = "on";
    bool shown = false;
    const auto showing = QObject::connect(light->levelPanel(), &light::LevelPanel::valuesShown, [&] { shown = true; });
    drag("light_barLevel", 0.9, 0.45);
    ASSERT_TRUE(test::waitUntil([&] { return count("keystrel:setlevel:A1o:45") == 1 && shown; }));
    EXPECT_EQ(part("light_barLevel")->caption(), QStringLiteral("45%"));
    EXPECT_EQ(level(1)->caption(), QStringLiteral("45%"));

    // Refused: the link goes on, and the panel shows what the house has.
    house.stale["keystrel:setlevel:A1o:70"] = "error";
    shown = false;
    resetLog();
    drag("light_barLevel", 0.9, 0.70);
    ASSERT_TRUE(test::waitUntil([&] { return shown; }));
    QObject::disconnect(showing);
    EXPECT_EQ(count("keystrel:setlevel:A1o:70"), 1u);
    EXPECT_EQ(part("light_barLevel")->caption(), QStringLiteral("80%"));
    ASSERT_TRUE(test::waitUntil([&] { return level(1)->caption() == QLatin1String("80%"); }));
}

// A server without the extensions: the one question, then the section as it
// always was; a hold is a press, the status picture is no button.
TEST_F(LevelView, AServerWithoutTheExtensionsSeesNothingNew)
{
    house.scenario.devices = dimmers();
    house.scenario.extensions = false;
    startHouse(panelIni(kPort, kFourthDevice));
    ASSERT_TRUE(waitStatus());
    EXPECT_EQ(commands(), (std::vector<std::string> { "stA1o", "stA2o", "stA3o", "stA4o", "stNig", "keystrel:features" }));
    EXPECT_FALSE(light->features().level);
    main->TimerStop();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    EXPECT_FALSE(main->control(QStringLiteral("light_icon"), 1)->isInteractive());
    resetLog();

    // Held twice as long as a hold that opens the panel takes.
    const QPoint p = at("light_a", 1, 0.25);
    QTest::mousePress(main->windowHandle(), Qt::LeftButton, {}, p);
    QTest::qWait(Control::kHoldMs * 2);
    QTest::mouseRelease(main->windowHandle(), Qt::LeftButton, {}, p);
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, at("light_icon", 1, 0.5));
    ASSERT_TRUE(test::waitUntil([&] { return !commands().empty(); }));
    settle();
    EXPECT_EQ(commands(), (std::vector<std::string> { "exA1on" }));
    EXPECT_FALSE(panelShown());

    // Asked once per binding: entering again asks only the states.
    resetLog();
    host->navigate(Section::Light, Section::Light);
    ASSERT_TRUE(waitStatus());
    EXPECT_EQ(commands(), (std::vector<std::string> { "stA1o", "stA2o", "stA3o", "stA4o", "stNig" }));
}

} // namespace
