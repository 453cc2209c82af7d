// The media grid's press end to end: the panel started in the media section,
// on its own command channels, sends a button's command to keystrel-sim
// through the house link, once, before anything asked after it.
#include "servers/house_link.h"
#include "shell/media_window.h"
#include "shell/section_host.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace keystrel;
using namespace keystrel::shell;
using keystrel::test::SimProcess;
using keystrel::test::TempDir;

TEST(MediaEndToEnd, APressReachesTheHouseOnceWhenThePanelStartsInTheMediaSection)
{
    TempDir dir;
    dir.write("house.json", R"({"house": {"port": 0, "devices": []}})");
    SimProcess sim({dir.file("house.json"), "--log", dir.file("sim.log"), "--exit-on-stdin-close"});
    ASSERT_TRUE(sim.ready());
    const int port = sim.port("house");
    dir.write("Keystrel.ini", "[Options]\nFullScreen=0\nHostName=127.0.0.1\nHostPort=" + std::to_string(port) +
                                  "\nStartSection=4\n[Section1]\nEnabled=1\n[Section4]\nEnabled=1\nSendCommands=1\n");
    dir.write("Orvanta.ini", "[DeviceList]\nNumberofDevices=1\nDevice1=TV\n"
                             "[Device1]\nNumberofCommands=2\nCommand1=ir:tv:power,Power\nCommand2=ir:tv:up,Up\n");
    SectionHost host(SectionHost::Options{dir.path().string(), {}, true});
    host.start();
    auto *media = static_cast<MediaWindow *>(host.view(Section::Media));
    ASSERT_NE(media, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(media));

    QTest::mouseClick(media->control(QStringLiteral("cmdButton"), 2)->widget(), Qt::LeftButton);
    // Requests of the link go in order: once the marker is answered, the
    // press has been sent before it.
    QCoro::waitFor(host.houseLink()->send("marker"));
    EXPECT_EQ(keystrel::test::loggedCommands(dir.file("sim.log")), (std::vector<std::string>{"ir:tv:up,Up", "marker"}));
}
