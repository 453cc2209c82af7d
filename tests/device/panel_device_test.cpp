// The panel as a device of the house against a real mosquitto of the test's
// own: every command and the bad ones, the doorbell from end to end, state
// and availability (the last will of a killed panel included), the hub's
// announcement and its repeat, and TLS with a password.
#include "common/settings_store.h"
#include "device/panel_device.h"
#include "kiosk/screen_care.h"
#include "sections/web/web_section.h"
#include "shell/section_host.h"
#include "shell/section_view.h"
#include "shell/shell_panel.h"
#include "shell/web_window.h"
#include "support/child_program.h"
#include "support/temp_dir.h"
#include "tools/house-server/mqtt_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

using namespace keystrel;
using keystrel::test::Broker;
using keystrel::test::MqttClient;
using keystrel::test::TempDir;

namespace {

constexpr int kWaitMs = 15000;

std::string panelIni(int brokerPort, const std::string &extra = {})
{
    return "[Options]\nFullScreen=0\nStartSection=2\n"
           "[Section1]\nEnabled=1\n[Section2]\nEnabled=1\nHostIP1=127.0.0.1\nHostPort1=" +
           std::to_string(test::unusedLoopbackPort()) +
           "\n[Section3]\nEnabled=1\nDefaultURL=http://127.0.0.1:9/start.html\n"
           "QuickLink1URL=http://cam.local:8080/live\n[Section4]\nEnabled=0\n"
           "[MQTT]\nHost=127.0.0.1\nPort=" +
           std::to_string(brokerPort) + "\nTopic=house/hall\n" + extra;
}

QJsonObject lastJson(MqttClient &hub, const std::string &topic)
{
    const auto got = hub.received(topic);
    if (got.empty())
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(got.back())).object();
}

class PanelOnBroker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(broker.start()) << test::readFile(dir.file("mosquitto.stderr"));
        hub = std::make_unique<MqttClient>(
            broker.port(), std::vector<std::string>{"house/hall/#", "homeassistant/device/#"});
        ASSERT_TRUE(hub->waitReady());
    }

    void startPanel(const std::string &extra = {})
    {
        dir.write("Keystrel.ini", panelIni(broker.port(), extra));
        host = std::make_unique<shell::SectionHost>(shell::SectionHost::Options{dir.path().string(), {}, true});
        screen = std::make_unique<kiosk::ScreenCare>(std::chrono::milliseconds(0));
        host->start();
        panel = std::make_unique<shell::ShellPanel>(*host, *screen);
        device = std::make_unique<device::PanelDevice>(
            device::readDeviceConfig(dir.file("Keystrel.ini"), "hall"), *panel, "0.1",
            [this](const std::string &line) {
                std::lock_guard lock(logMutex);
                log += line + "\n";
            });
        QObject::connect(device.get(), &device::PanelDevice::commandHandled, [this] { ++handled; });
        ASSERT_TRUE(device->start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return hub->received("house/hall/availability") ==
                                                 std::vector<std::string>{"online"}; }, kWaitMs));
    }

    std::string logText()
    {
        std::lock_guard lock(logMutex);
        return log;
    }

    // Sends a command as the hub would and waits until the panel handled it.
    void command(const std::string &payload)
    {
        const int before = handled;
        ASSERT_TRUE(hub->publish("house/hall/set", payload, false));
        ASSERT_TRUE(QTest::qWaitFor([&] { return handled > before; }, kWaitMs)) << payload.substr(0, 60);
    }

    std::string shown() const
    {
        const shell::SectionView *v = host->visibleView();
        return v ? std::to_string(static_cast<int>(v->section())) : "-";
    }

    std::string page() const
    {
        auto *web = static_cast<shell::WebWindow *>(host->view(shell::Section::Web));
        return web ? web->webSection()->currentPage().toStdString() : "";
    }

    // Waits until the retained state says field is value.
    bool stateSays(const char *field, const QJsonValue &value)
    {
        return QTest::qWaitFor([&] { return lastJson(*hub, "house/hall/state").value(QLatin1String(field)) == value; },
                               kWaitMs);
    }

    TempDir dir;
    Broker broker{dir};
    std::unique_ptr<MqttClient> hub;
    std::unique_ptr<shell::SectionHost> host;
    std::unique_ptr<kiosk::ScreenCare> screen;
    std::unique_ptr<shell::ShellPanel> panel;
    std::unique_ptr<device::PanelDevice> device;
    std::mutex logMutex;
    std::string log;
    int handled = 0;
};

} // namespace

TEST_F(PanelOnBroker, EveryCommandAndTheBadOnesLeaveThePanelAsItWas)
{
    startPanel();
    EXPECT_EQ(shown(), "2");
    ASSERT_TRUE(stateSays("section", QStringLiteral("music")));

    command(R"({"screen":"OFF"})");
    EXPECT_TRUE(screen->blanked());
    EXPECT_TRUE(stateSays("screen", QStringLiteral("OFF")));
    command(R"({"screen":"ON"})");
    EXPECT_FALSE(screen->blanked());
    command(R"({"screen":"OFF"})");
    command(R"({"wake":30})");
    EXPECT_FALSE(screen->blanked());
    EXPECT_TRUE(stateSays("screen", QStringLiteral("ON")));
    command(R"({"brightness":40})");
    EXPECT_TRUE(stateSays("brightness", 40));
    command(R"({"section":"lights"})");
    EXPECT_EQ(shown(), "1");
    EXPECT_TRUE(stateSays("section", QStringLiteral("lights")));
    command(R"({"url":"http://cam.local:8080/snapshot"})");
    EXPECT_EQ(shown(), "3");
    EXPECT_EQ(page(), "http://cam.local:8080/snapshot");
    EXPECT_TRUE(stateSays("url", QStringLiteral("http://cam.local:8080/snapshot")));
    command(R"({"reload":true})");
    EXPECT_EQ(page(), "http://cam.local:8080/snapshot");
    command(R"({"nowplaying":true})");
    EXPECT_EQ(shown(), "2"); // the music section; its server announces no view here
    EXPECT_NE(logText().find("now playing"), std::string::npos);

    // Each bad message leaves the panel as it was and says why in one line.
    struct
    {
        std::string payload, logged;
    } bad[] = {
        {"not json", "not a JSON object"},
        {std::string(1 << 20, '{'), "larger than 8192 bytes"},
        {R"({"section":"garage"})", "bad \"section\""},
        {R"({"section":"media"})", "media section, which is not enabled"},
        {R"({"url":"http://elsewhere.example/"})", "not within [MQTT] AllowedUrls"},
        {R"({"url":"http://cam.local:8080.elsewhere.example/"})", "not within [MQTT] AllowedUrls"},
        {R"({"wake":-1})", "bad \"wake\""},
        {R"({"wake":99999999})", "bad \"wake\""},
        {R"({"url":"http://cam.local:8080/","for":-60})", "bad \"for\""},
        {R"({"url":"http://cam.local:8080/","for":1000000})", "bad \"for\""},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.payload.substr(0, 60));
        const std::string before = logText();
        command(b.payload);
        EXPECT_EQ(shown(), "2");
        EXPECT_FALSE(screen->blanked());
        const std::string after = logText();
        EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), std::count(before.begin(), before.end(), '\n') + 1);
        EXPECT_NE(after.find(b.logged), std::string::npos) << after;
    }
    EXPECT_EQ(page(), "http://cam.local:8080/snapshot");
}

// The doorbell: the hub shows the camera for a while, then the panel goes
// back to the section (and the page) it showed before.
TEST_F(PanelOnBroker, DoorbellShowsThePageThenTheEarlierSectionAndPage)
{
    startPanel();
    command(R"({"screen":"OFF"})");
    command(R"({"wake":60,"url":"http://cam.local:8080/door","for":2})");
    EXPECT_FALSE(screen->blanked());
    EXPECT_EQ(shown(), "3");
    EXPECT_EQ(page(), "http://cam.local:8080/door");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == "2"; }, kWaitMs));
    EXPECT_TRUE(stateSays("section", QStringLiteral("music")));

    // From a page of the web section, the same page comes back.
    command(R"({"url":"http://cam.local:8080/garden"})");
    command(R"({"url":"http://cam.local:8080/door","for":1})");
    command(R"({"url":"http://cam.local:8080/door2","for":1})"); // a second ring keeps the first return
    EXPECT_EQ(page(), "http://cam.local:8080/door2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page() == "http://cam.local:8080/garden"; }, kWaitMs));
    EXPECT_EQ(shown(), "3");

    // Someone who took the panel elsewhere meanwhile is left there.
    command(R"({"url":"http://cam.local:8080/door","for":1})");
    command(R"({"section":"lights"})");
    QTest::qWait(1500);
    EXPECT_EQ(shown(), "1");
}

// The state and availability the hub sees, the clean exit's "offline", and
// the announcement: at connect, again when the hub says it is back, and
// removed when MQTT is switched off.
TEST_F(PanelOnBroker, StateAvailabilityAndTheAnnouncement)
{
    startPanel();
    ASSERT_TRUE(stateSays("section", QStringLiteral("music")));
    const QJsonObject state = lastJson(*hub, "house/hall/state");
    EXPECT_EQ(state.value(QStringLiteral("screen")), QStringLiteral("ON"));
    EXPECT_EQ(state.value(QStringLiteral("brightness")), 255);
    EXPECT_TRUE(state.value(QStringLiteral("server_health")).toObject().contains(QStringLiteral("lights")));

    const std::string config = "homeassistant/device/house_hall/config";
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->received(config).size() == 1; }, kWaitMs));
    const QJsonObject announced = lastJson(*hub, config);
    EXPECT_EQ(announced.value(QStringLiteral("avty_t")), QStringLiteral("house/hall/availability"));
    EXPECT_EQ(announced.value(QStringLiteral("cmps")).toObject().size(), 5);
    // Sections that are not enabled are not offered.
    EXPECT_EQ(announced.value(QStringLiteral("cmps")).toObject().value(QStringLiteral("section")).toObject()
                  .value(QStringLiteral("ops")).toArray().size(), 3);

    ASSERT_TRUE(hub->publish("homeassistant/status", "online", false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return hub->received(config).size() == 2; }, kWaitMs));
    ASSERT_TRUE(hub->publish("homeassistant/status", "offline", false));

    // Many changes at once go out as a few messages, the last one winning.
    const std::size_t before = hub->received("house/hall/state").size();
    for (int level = 0; level < 100; ++level) {
        device::DeviceCommand c;
        c.brightness = level;
        device->apply(c);
    }
    ASSERT_TRUE(stateSays("brightness", 99));
    QTest::qWait(600);
    EXPECT_LE(hub->received("house/hall/state").size() - before, 4u);

    device->retire();
    EXPECT_TRUE(QTest::qWaitFor([&] { return hub->received(config).back().empty(); }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return hub->received("house/hall/availability").back() == "offline"; }, kWaitMs));
    // A hub that comes later finds nothing announced.
    MqttClient later(broker.port(), {config});
    ASSERT_TRUE(later.waitReady());
    QTest::qWait(300);
    EXPECT_TRUE(later.received(config).empty());
}

// The panel program itself: "online" while it runs, "offline" from its last
// will when it is killed, and from itself when it is stopped.
TEST_F(PanelOnBroker, TheProgramsLastWillAndCleanExit)
{
    // The music section asks a server that never answers: its request still
    // waits when the program ends, and must end with it (the sanitizer build
    // would count a waiting frame left behind as a leak).
    dir.write("Keystrel.ini", panelIni(broker.port(), "Discovery=\n"));
    const std::string panelPath = qEnvironmentVariable("KEYSTREL_PROGRAM_DIR").toStdString() + "/keystrel";
    const std::string availability = "house/hall/availability";
    auto lastIs = [&](const std::string &value, std::size_t count) {
        return QTest::qWaitFor([&] {
            const auto got = hub->received(availability);
            return got.size() >= count && got.back() == value;
        }, kWaitMs);
    };
    {
        test::ChildProcess killed({panelPath, "--program-dir", dir.path().string()}, dir.file("panel1.stderr"));
        ASSERT_TRUE(lastIs("online", 1)) << test::readFile(dir.file("panel1.stderr"));
        killed.stop(SIGKILL);
        EXPECT_TRUE(lastIs("offline", 2));
    }
    {
        test::ChildProcess stopped({panelPath, "--program-dir", dir.path().string()}, dir.file("panel2.stderr"));
        ASSERT_TRUE(lastIs("online", 3)) << test::readFile(dir.file("panel2.stderr"));
        EXPECT_EQ(stopped.stop(), 0) << test::readFile(dir.file("panel2.stderr"));
        EXPECT_TRUE(lastIs("offline", 4));
    }
    const std::string err = test::readFile(dir.file("panel2.stderr"));
    EXPECT_NE(err.find("connected to broker 127.0.0.1"), std::string::npos) << err;
}

// A broker down at start: the panel works, says so once, and gets in by
// itself once the broker is there.
TEST_F(PanelOnBroker, BrokerDownIsSaidOnceAndTheClientGetsInLater)
{
    broker.stop();
    dir.write("Keystrel.ini", panelIni(broker.port()));
    host = std::make_unique<shell::SectionHost>(shell::SectionHost::Options{dir.path().string(), {}, true});
    screen = std::make_unique<kiosk::ScreenCare>(std::chrono::milliseconds(0));
    host->start();
    panel = std::make_unique<shell::ShellPanel>(*host, *screen);
    device = std::make_unique<device::PanelDevice>(device::readDeviceConfig(dir.file("Keystrel.ini"), "hall"),
                                                   *panel, "0.1", [this](const std::string &line) {
                                                       std::lock_guard lock(logMutex);
                                                       log += line + "\n";
                                                   });
    ASSERT_TRUE(device->start());
    EXPECT_EQ(shown(), "2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return logText().find("not reached") != std::string::npos; }, kWaitMs));
    QTest::qWait(2000); // several attempts
    const std::string down = logText();
    EXPECT_EQ(down.find("not reached"), down.rfind("not reached")) << down;
    ASSERT_TRUE(broker.start());
    hub = std::make_unique<MqttClient>(broker.port(), std::vector<std::string>{"house/hall/#"});
    ASSERT_TRUE(hub->waitReady());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hub->received("house/hall/availability").empty() &&
                                             hub->received("house/hall/availability").back() == "online"; },
                                40000));
}

// TLS with the house's certificate authority and a password from its file:
// the right ones get in; a wrong password or another authority stay out;
// the password is never in the log.
TEST(PanelDeviceTls, PasswordFromItsFileAndTheHousesAuthority)
{
    TempDir dir;
    const std::string secret = "s3cret-Panel-4471";
    auto certificate = [&](const std::string &name, const std::string &subject, const std::string &signer) {
        const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                              "-nodes", "-keyout", dir.file(name + ".key"), "-subj", subject};
        if (signer.empty()) {
            std::vector<std::string> args = {"openssl", "req", "-x509", "-days", "1", "-out", dir.file(name + ".crt")};
            args.insert(args.end(), key.begin(), key.end());
            return test::runTool(dir, args);
        }
        std::vector<std::string> request = {"openssl", "req", "-out", dir.file(name + ".csr")};
        request.insert(request.end(), key.begin(), key.end());
        const std::string ext = dir.write(name + ".ext", "subjectAltName=IP:127.0.0.1\n");
        return test::runTool(dir, request) &&
               test::runTool(dir, {"openssl", "x509", "-req", "-in", dir.file(name + ".csr"), "-CA",
                                   dir.file(signer + ".crt"), "-CAkey", dir.file(signer + ".key"), "-CAcreateserial",
                                   "-days", "1", "-extfile", ext, "-out", dir.file(name + ".crt")});
    };
    ASSERT_TRUE(certificate("ca", "/CN=House CA", ""));
    ASSERT_TRUE(certificate("other-ca", "/CN=Someone Else", ""));
    ASSERT_TRUE(certificate("broker", "/CN=127.0.0.1", "ca"));
    ASSERT_TRUE(test::runTool(dir, {"mosquitto_passwd", "-c", "-b", dir.file("users"), "panel", secret}));
    Broker broker(dir, "allow_anonymous false\npassword_file " + dir.file("users") + "\ncafile " +
                           dir.file("ca.crt") + "\ncertfile " + dir.file("broker.crt") + "\nkeyfile " +
                           dir.file("broker.key") + "\n");
    ASSERT_TRUE(broker.start()) << test::readFile(dir.file("mosquitto.stderr"));

    struct
    {
        const char *name;
        std::string password, caFile;
        bool getsIn;
    } cases[] = {
        {"right password and authority", secret, "ca.crt", true},
        {"wrong password", "not-" + secret, "ca.crt", false},
        {"another authority", secret, "other-ca.crt", false},
    };
    struct Quiet : device::PanelControl
    {
        void setScreen(bool) override {}
        void wakeFor(std::chrono::seconds) override {}
        void setBrightness(int) override {}
        bool showSection(device::PanelSection) override { return true; }
        bool openUrl(const std::string &) override { return true; }
        void reloadPage() override {}
        bool openNowPlaying() override { return false; }
        device::PanelState state() const override { return {}; }
        std::vector<device::PanelSection> enabledSections() const override { return {}; }
    } quiet;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string passwordFile = dir.write("password", c.password + "\n");
        ::chmod(passwordFile.c_str(), 0600);
        dir.write("Keystrel.ini", "[MQTT]\nHost=127.0.0.1\nPort=" + std::to_string(broker.port()) +
                                      "\nUser=panel\nPasswordFile=" + passwordFile + "\nCaFile=" + dir.file(c.caFile) +
                                      "\n");
        std::mutex mutex;
        std::string log;
        device::PanelDevice device(device::readDeviceConfig(dir.file("Keystrel.ini"), "tls"), quiet, "0.1",
                                   [&](const std::string &line) {
                                       std::lock_guard lock(mutex);
                                       log += line + "\n";
                                   });
        ASSERT_TRUE(device.start());
        auto logged = [&](const char *what) {
            std::lock_guard lock(mutex);
            return log.find(what) != std::string::npos;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return logged(c.getsIn ? "connected to broker" : "not reached"); }, kWaitMs))
            << log;
        device.stop();
        std::lock_guard lock(mutex);
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
        EXPECT_EQ(log.find("connected to broker") != std::string::npos, c.getsIn) << log;
    }
}
