// The options dialog in the running panel: opened by the Setup button beside
// a panel that stays usable, reloading the main window after OK with another
// skin, and the on-screen keyboard on its text boxes.
#include "common/settings_store.h"
#include "keyboard/onscreen_keyboard.h"
#include "options/frm_options.h"
#include "shell/main_window.h"
#include "shell/mqtt_switch_off.h"
#include "shell/section_host.h"
#include "support/fake_transport.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace keystrel;
using namespace keystrel::shell;
using keystrel::test::TempDir;

namespace {

class OptionsInPanel : public ::testing::Test
{
protected:
    std::unique_ptr<SectionHost> start(const std::string &ini)
    {
        dir.write("Keystrel.ini", ini);
        // The music view binds server 1 when it loads: a port here where nothing listens.
        WriteSetting(dir.file("Keystrel.ini"), "Section2", "HostIP1", "127.0.0.1");
        WriteSetting(dir.file("Keystrel.ini"), "Section2", "HostPort1", std::to_string(test::unusedLoopbackPort()));
        // A house that never answers: what the light section asks waits.
        house = new test::FakeTransport;
        auto host = std::make_unique<SectionHost>(SectionHost::Options{dir.path().string(), {}, true, house});
        host->start();
        return host;
    }

    // Null when no dialog is open or it is of another class, so a test can check the result before
    // using it.
    static options::FrmOptions *pressSetup(SectionHost &host)
    {
        QTest::mouseClick(host.mainWindow()->setupButton()->widget(), Qt::LeftButton);
        return qobject_cast<options::FrmOptions *>(host.optionsDialog());
    }

    TempDir dir;
    test::FakeTransport *house = nullptr; // the last host's house link's
};

const char *const kPanel = "[Options]\nStartSection=1\nSkin=Blue\n"
                           "[Section1]\nEnabled=1\n[Section2]\nEnabled=1\n";

TEST_F(OptionsInPanel, SetupOpensOneDialogAndThePanelStaysUsable)
{
    auto host = start(kPanel);
    options::FrmOptions *dialog = pressSetup(*host);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // A modal dialog would keep clicks from the main window, and the second press below could not
    // reach Setup.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(pressSetup(*host), dialog);
    // Behind it the sections still switch.
    host->navigate(Section::Light, Section::Music);
    EXPECT_TRUE(host->view(Section::Music)->isVisible());
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(OptionsInPanel, OkWithAnotherSkinLoadsTheMainWindowAgain)
{
    std::filesystem::create_directories(dir.path() / "skin/Slate");
    dir.write("skin/Slate/skin.ini", "[Section1]\nPosXY_cmdSetup=100,100\n");
    auto host = start(kPanel);
    host->navigate(Section::Light, Section::Music);
    SectionView *music = host->view(Section::Music);
    host->navigate(Section::Music, Section::Light);

    // Apply with a new skin reloads nothing.
    QPointer<MainWindow> first = host->mainWindow();
    options::FrmOptions *dialog = pressSetup(*host);
    dialog->control<QComboBox>(QStringLiteral("Skin"))->setEditText(QStringLiteral("Slate"));
    QSignalSpy saved(dialog, &options::FrmOptions::saveFinished);
    QTest::mouseClick(dialog->control<QPushButton>(QStringLiteral("cmdApply")), Qt::LeftButton);
    ASSERT_TRUE(saved.wait(10000));
    EXPECT_EQ(host->mainWindow(), first.data());

    // The old window's question still waits for the house.
    const serverlink::Transport::RequestId firstWaiting = house->currentRequest();
    ASSERT_NE(firstWaiting, 0u);
    QTest::mouseClick(dialog->control<QPushButton>(QStringLiteral("cmdOK")), Qt::LeftButton);
    ASSERT_TRUE(saved.wait(10000));
    MainWindow *second = host->mainWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    // The old window goes, and what it waited for ends with it: the link,
    // which stays with the host, holds the new window's question, not the
    // old one's. The new window ran the whole start-up.
    EXPECT_TRUE(house->busy());
    EXPECT_NE(house->currentRequest(), firstWaiting);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 2000));
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(second->clockTimer()->isRunning());
    EXPECT_TRUE(second->pollTimer()->isRunning());
    EXPECT_EQ(second->setupButton()->box().topLeft(), QPointF(100, 100));
    EXPECT_EQ(host->view(Section::Music), music);
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->optionsDialog() == nullptr; }, 2000));
    // Its Setup button opens the dialog again.
    EXPECT_NE(pressSetup(*host), nullptr);
}

TEST_F(OptionsInPanel, TheKeyboardSettingOpensAKeyboardOnTheDialogsBoxes)
{
    auto quiet = start(kPanel);
    EXPECT_EQ(quiet->onScreenKeyboard(), nullptr);
    // The first host must be gone before the second starts on the same ini file.
    quiet.reset();

    auto host = start("[Options]\nOnScreenKeyboard=1\n[Section1]\nEnabled=1\n");
    ASSERT_NE(host->onScreenKeyboard(), nullptr);
    options::FrmOptions *dialog = pressSetup(*host);
    auto *box = dialog->control<QLineEdit>(QStringLiteral("HostName"));
    QTest::mouseClick(box, Qt::LeftButton);
    keyboard::OnScreenKeyboard *keys = host->onScreenKeyboard();
    ASSERT_TRUE(keys->isVisible());
    // Enter closes the keyboard and adds nothing to the text.
    for (const char *k : {"h", "s", "Enter"})
        QTest::mouseClick(keys->key(QLatin1String(k)), Qt::LeftButton);
    EXPECT_EQ(box->text(), QStringLiteral("hs"));
    EXPECT_FALSE(keys->isVisible());
}

// The panel's device is asked to retire after a save that leaves [MQTT]
// Host empty, and only then.
TEST_F(OptionsInPanel, ASaveWithTheMqttHostEmptiedRetiresTheDevice)
{
    auto host = start(std::string(kPanel) + "[MQTT]\nHost=broker.lan\n");
    int retired = 0;
    QObject context;
    retireWhenMqttSwitchedOff(*host, &context, [&retired] { ++retired; });
    options::FrmOptions *dialog = pressSetup(*host);
    ASSERT_NE(dialog, nullptr);
    QSignalSpy saved(host.get(), &SectionHost::settingsSaved);
    auto apply = [&] {
        QTest::mouseClick(dialog->control<QPushButton>(QStringLiteral("cmdApply")), Qt::LeftButton);
        return saved.wait(10000);
    };
    auto *topic = dialog->control<QLineEdit>(QStringLiteral("MQTT_Topic"));
    auto *broker = dialog->control<QLineEdit>(QStringLiteral("MQTT_Host"));
    ASSERT_TRUE(topic && broker);
    topic->setText(QStringLiteral("keystrel/hall"));
    ASSERT_TRUE(apply());
    EXPECT_EQ(retired, 0);
    broker->clear();
    ASSERT_TRUE(apply());
    EXPECT_EQ(ReadSetting(dir.file("Keystrel.ini"), "MQTT", "Host", "<absent>"), "");
    EXPECT_EQ(retired, 1);
}

} // namespace
