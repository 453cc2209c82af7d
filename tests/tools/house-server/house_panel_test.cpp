// The panel's light section (offscreen) against keystrel-house-server and a
// real mosquitto: a press switches the stand-in light, and the status
// pictures show the states the devices themselves report.
#include "mqtt_fixture.h"
#include "sections/light/light_section.h"
#include "shell/main_window.h"
#include "shell/section_host.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace keystrel;
using namespace keystrel::test;

namespace {

// Status pictures of distinct sizes and colours, so the test and a person
// looking at the screenshot can tell which one shows.
const QSize kOnSize(24, 24), kOffSize(25, 25), kUnknownSize(26, 26);

TEST(LightPanelOnMqtt, APressSwitchesTheLightAndTheStatusShowsTheDevicesState)
{
    TempDir dir;
    Broker broker(dir);
    ASSERT_TRUE(broker.start()) << readFile(dir.file("mosquitto.stderr"));
    StandIn light(broker.port(), StandIn::Kind::ZigbeeLight, "zigbee2mqtt/hall");
    StandIn plug(broker.port(), StandIn::Kind::Plug, "plug2");
    ASSERT_TRUE(light.waitReady() && plug.waitReady());
    ASSERT_TRUE(light.setState(false));
    ASSERT_TRUE(plug.setState(true));
    MqttClient sensor(broker.port());
    ASSERT_TRUE(sensor.waitReady());
    ASSERT_TRUE(sensor.publish("zigbee2mqtt/outside", R"({"temperature":7.5})"));

    const std::string config = dir.write("house.ini",
        "[Broker]\nPort=" + std::to_string(broker.port())
            + "\n[Device1]\nCode=A1\nName=Hall\nKind=zigbee2mqtt\nTopic=zigbee2mqtt/hall\n"
              "[Device2]\nCode=B2\nName=Kettle\nKind=tasmota\nTopic=plug2\n"
              "[Info1]\nCommand=weather\nTopic=zigbee2mqtt/outside\nField=temperature\n"
              "Text=Outside %1 C\n");
    HouseServer server(dir, config);
    ASSERT_GT(server.port(), 0) << server.log();
    ASSERT_EQ(server.askUntil("stA1o", "off"), "off");
    ASSERT_EQ(server.askUntil("stB2o", "on"), "on");

    std::filesystem::create_directories(dir.path() / "images");
    for (auto [name, size, colour] : { std::tuple { "on.png", kOnSize, Qt::green },
             { "off.png", kOffSize, Qt::red }, { "unknown.png", kUnknownSize, Qt::gray } }) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        img.save(QString::fromStdString(dir.file(std::string("images/") + name)));
    }
    dir.write("Keystrel.ini",
        "[Options]\nHostName=127.0.0.1\nHostPort=" + std::to_string(server.port())
            + "\nFullScreen=0\nStartSection=1\n"
              "[Section1]\nEnabled=1\nMainLabel=Lights\nInfoCustom1=weather\n"
              "[HomeSeerButtons]\nDefaultOn=on.png\nDefaultOff=off.png\n"
              "DefaultUnknown=unknown.png\nButtonCount=2\n"
              "Button1aCode=exA1on\nButton1bCode=exA1off\nButton1LabelLine1=Hall\n"
              "Button2aCode=exB2on\nButton2bCode=exB2off\nButton2LabelLine1=Kettle\n");
    shell::SectionHost host(shell::SectionHost::Options { dir.path().string(), {}, true });
    bool updated = false;
    shell::MainWindow *main = nullptr;
    light::LightSection *section = nullptr;
    auto waitStatus = [&] {
        updated = false;
        return QTest::qWaitFor([&] { return updated; }, 15000);
    };
    host.start();
    main = host.mainWindow();
    section = main->lightSection();
    QObject::connect(section, &light::LightSection::statusUpdated, [&] { updated = true; });
    main->TimerStop(); // the test asks for the states itself
    host.navigate(shell::Section::Light, shell::Section::Light);
    ASSERT_TRUE(waitStatus());
    auto picture = [&](int i) { return main->control(QStringLiteral("light_icon"), i)->picture().size(); };
    EXPECT_EQ(picture(1), kOffSize);
    EXPECT_EQ(picture(2), kOnSize);

    // The press goes to the device through the broker; entering the section
    // again asks the server, which answers from the device's own message.
    emit main->control(QStringLiteral("light_a"), 1)->clicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !light.commands().empty(); }, 10000));
    EXPECT_EQ(light.commands(), std::vector<std::string> { R"({"state":"ON"})" });
    emit main->control(QStringLiteral("light_b"), 2)->clicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !plug.commands().empty(); }, 10000));
    ASSERT_EQ(server.askUntil("stA1o", "on"), "on");
    ASSERT_EQ(server.askUntil("stB2o", "off"), "off");
    host.navigate(shell::Section::Light, shell::Section::Light);
    ASSERT_TRUE(waitStatus());
    EXPECT_EQ(picture(1), kOnSize);
    EXPECT_EQ(picture(2), kOffSize);

    // Switched at the wall: the panel follows the device, not its own press.
    ASSERT_TRUE(light.setState(false));
    ASSERT_TRUE(plug.goOffline());
    ASSERT_EQ(server.askUntil("stA1o", "off"), "off");
    ASSERT_EQ(server.askUntil("stB2o", "unknown"), "unknown");
    host.navigate(shell::Section::Light, shell::Section::Light);
    ASSERT_TRUE(waitStatus());
    EXPECT_EQ(picture(1), kOffSize);
    EXPECT_EQ(picture(2), kUnknownSize);
    EXPECT_EQ(main->control(QStringLiteral("light_status"), 2)->caption(), QStringLiteral("unknown"));

    // The information line from the sensor, shown from the poll's third tick on.
    for (int tick = 1; tick <= 3; ++tick)
        QCoro::waitFor(section->pollTick());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return main->custom1()->caption() == QLatin1String("Outside 7.5 C"); }, 10000))
        << main->custom1()->caption().toStdString();
    const QString shot = QString::fromStdString(dir.file("light-over-mqtt.png"));
    EXPECT_TRUE(main->grab().save(shot));
    if (const char *keep = std::getenv("KEYSTREL_SHOT_DIR"))
        main->grab().save(QString::fromLocal8Bit(keep) + QStringLiteral("/light-over-mqtt.png"));
}

} // namespace
