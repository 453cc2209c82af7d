// The options dialog on the offscreen platform: what it shows from a settings
// file, what it writes back, its keys and buttons, the quick-link rows, the
// skin list and the faults it reports.
#include "common/settings_store.h"
#include "options/frm_options.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace keystrel;
using namespace keystrel::options;
using keystrel::test::readFile;
using keystrel::test::TempDir;

namespace {

// Fixture for the dialog tests: a test writes a settings file into its own temporary folder, opens
// the dialog on that folder, works the controls by their object names and reads the file back. No
// test here starts an event loop of its own; the waits in click() and in the tests run one for as
// long as they need it.
class Options : public ::testing::Test
{
protected:
    // A dialog that is already gone has left the pointer null, and deleting null does nothing, so
    // this holds for tests that close the dialog as well as for those that leave it open.
    void TearDown() override { delete dialog.data(); }

    // An empty text writes no file, so a test can prepare the folder itself first and then call
    // this. A test that opens several dialogs deletes the one before, since the fixture remembers
    // only the latest.
    FrmOptions *open(const std::string &ini, double factor = 1.0, QRect screen = QRect(0, 0, 1024, 768))
    {
        if (!ini.empty())
            dir.write("Keystrel.ini", ini);
        dialog = new FrmOptions(dir.path().string(), factor, screen);
        dialog->show();
        return dialog;
    }
    std::string ini() const { return readFile(dir.file("Keystrel.ini")); }
    // The fallback text tells a key that is missing from one that is there with an empty value;
    // many tests expect the empty value and would otherwise pass on a key never written.
    std::string setting(const std::string &section, const std::string &key) const
    {
        return ReadSetting(dir.file("Keystrel.ini"), section, key, "<absent>");
    }
    QCheckBox *check(const char *name) const { return dialog->control<QCheckBox>(QLatin1String(name)); }
    QLineEdit *box(const char *name) const { return dialog->control<QLineEdit>(QLatin1String(name)); }
    QSlider *slider() const { return dialog->control<QSlider>(QStringLiteral("Section3_NumURL")); }
    // OK and Apply save beside the event loop: the click returns at once
    // and the save ends a moment later.
    void click(const char *button) const
    {
        // The spy is connected before the click, so a save that ends during the click is counted
        // too.
        QSignalSpy saved(dialog.data(), &FrmOptions::saveFinished);
        // Worked out before the click, because afterwards the dialog may be saving on account of
        // this very click, or be gone.
        const bool saves
            = !dialog->saving() && (qstrcmp(button, "cmdOK") == 0 || qstrcmp(button, "cmdApply") == 0);
        QTest::mouseClick(dialog->control<QPushButton>(QLatin1String(button)), Qt::LeftButton);
        // Waits only for a save that is really under way: the signal has not come yet, the dialog
        // still exists and it says it is saving. An OK that starts nothing, as while the skin
        // folder question is open, returns here at once instead of running into the timeout.
        if (saves && saved.isEmpty() && !dialog.isNull() && dialog->saving()) {
            EXPECT_TRUE(saved.wait(10000)) << button << " did not end its save";
        }
    }

    TempDir dir;
    // Does not own the dialog. It turns null when the dialog is deleted, by itself after closing
    // or by a test, which is why the tests ask isNull() before they touch a dialog that may have
    // closed.
    QPointer<FrmOptions> dialog;
};

TEST_F(Options, ShowsTheFileAsTheDialogReadsIt)
{
    // The four Enabled values differ in spelling on purpose, server 2 has no port, and server 3
    // has an address and a port but no name.
    open("[Options]\nHostName=hs.local\nStartSection=3\nDebug=True\nSkin=Blue\nBindPort=7\n"
         "[Section1]\nEnabled=true\nMainLabel=Lights\n"
         "[Section2]\nEnabled=1\nHostName2=Den\nHostIP2=10.0.0.2\nHostIP3=10.0.0.3\nHostPort3=1\n"
         "[Section3]\nEnabled=True\n[Section4]\nEnabled=TRUE\n");
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Options"));
    EXPECT_EQ(box("HostName")->text(), QStringLiteral("hs.local"));
    EXPECT_EQ(box("BindPort")->text(), QStringLiteral("7"));
    EXPECT_EQ(dialog->control<QComboBox>(QStringLiteral("Skin"))->currentText(), QStringLiteral("Blue"));
    EXPECT_TRUE(check("chkDebug")->isChecked());
    EXPECT_FALSE(check("chkFullScreen")->isChecked()); // absent
    EXPECT_TRUE(dialog->control<QRadioButton>(QStringLiteral("optStartup3"))->isChecked());
    EXPECT_EQ(dialog->startupTag(), QStringLiteral("3"));
    // Only "1" and "True" count as true.
    const bool enabled[] = {false, true, true, false};
    // Sections 1 to 4 hold "true", "1", "True" and "TRUE", so the second and third are checked and
    // the others are not.
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(check(("chkSection" + std::to_string(n)).c_str())->isChecked(), enabled[n - 1]) << n;
    EXPECT_EQ(box("Section1_MainLabel")->text(), QStringLiteral("Lights"));
    // The file has no VolumeSpeed, so the box shows the default.
    EXPECT_EQ(box("Section2_VolumeSpeed")->text(), QStringLiteral("5"));
    // Server 2 is on with the dialog's default port; server 3 has no name, so
    // it is off, greyed, and its address and port are not read.
    EXPECT_TRUE(check("chkSection2_Host2")->isChecked());
    // Asked relative to the page, not with isEnabled(): pages that are not in front are disabled
    // as a whole, which would make the box look disabled whatever its own state.
    EXPECT_TRUE(box("Section2_HostPort2")->isEnabledTo(box("Section2_HostPort2")->parentWidget()));
    EXPECT_EQ(box("Section2_HostIP2")->text(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(box("Section2_HostPort2")->text(), QStringLiteral("8000"));
    EXPECT_FALSE(check("chkSection2_Host3")->isChecked());
    EXPECT_FALSE(box("Section2_HostIP3")->isEnabledTo(box("Section2_HostIP3")->parentWidget()));
    EXPECT_EQ(box("Section2_HostIP3")->text(), QString());
    EXPECT_EQ(box("Section2_HostIP3")->palette().color(QPalette::Base), QColor(192, 192, 192));
}

// A change is written in the dialog's own form; a key left alone keeps its
// bytes, even where the dialog shows it in another form.
TEST_F(Options, WritesAChangeInTheDialogsOwnForm)
{
    open("[Options]\nStartSection=9\nFullScreen=True\n[Section1]\nEnabled=true\n"
         "[Section2]\nHostName1=Lounge\nHostIP1=10.0.0.1\nHostName2=Den\nHostIP2=10.0.0.2\nHostPort2=8123\n"
         "HostIP3=10.0.0.3\nHostPort3=9000\n[Section3]\nQuickLink1URL=a\nQuickLink3URL=c\n");
    EXPECT_TRUE(dialog->startupTag().isEmpty());
    check("chkSection1")->setChecked(true); // "true" is not the dialog's true
    check("chkFullScreen")->setChecked(false);
    check("chkFullScreen")->setChecked(true); // back as it was
    // Unchecking server 2 keeps its texts in the boxes but clears its keys.
    dialog->selectTab(2);
    QTest::mouseClick(check("chkSection2_Host2"), Qt::LeftButton);
    EXPECT_FALSE(box("Section2_HostName2")->isEnabled());
    EXPECT_EQ(box("Section2_HostName2")->palette().color(QPalette::Base), QColor(192, 192, 192));
    EXPECT_EQ(box("Section2_HostName2")->text(), QStringLiteral("Den"));
    // Server 3 had no name, so its address and port were not read: switched
    // on, it shows them empty, and so they are written.
    QTest::mouseClick(check("chkSection2_Host3"), Qt::LeftButton);
    box("Section2_HostName3")->setText(QStringLiteral("Loft"));
    EXPECT_EQ(box("Section2_HostIP3")->text(), QString());
    // Links are read up to the first empty one: rows 2 and 3 show empty.
    slider()->setValue(3);
    EXPECT_EQ(dialog->quickLinkUrl(3)->text(), QString());
    click("cmdOK");
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
    const std::pair<const char *, const char *> expected[] = {
        {"Options/StartSection", "9"}, // no choice was made
        {"Options/FullScreen", "True"},
        {"Options/Debug", "<absent>"},
        {"Section1/Enabled", "1"},
        {"Section2/HostName1", "Lounge"},
        {"Section2/HostPort1", "<absent>"}, // shown as the dialog's default
        {"Section2/HostName2", ""},
        {"Section2/HostIP2", ""},
        {"Section2/HostPort2", ""},
        {"Section2/HostName3", "Loft"},
        {"Section2/HostIP3", ""},
        {"Section2/HostPort3", ""},
        {"Section2/HostName4", "<absent>"},
        {"Section3/QuickLink1URL", "a"},
        {"Section3/QuickLink2URL", ""},
        {"Section3/QuickLink2Label", ""},
        {"Section3/QuickLink3URL", ""},
        {"Section3/QuickLink4URL", "<absent>"},
        {"Section4/MainLabel", "<absent>"},
    };
    for (const auto &[path, value] : expected) {
        const std::string p = path;
        const auto slash = p.find('/');
        EXPECT_EQ(setting(p.substr(0, slash), p.substr(slash + 1)), value) << p;
    }
}

// Another program (keystrel-config set) changes keys while the dialog is
// open: a save writes what the user changed and leaves every other key as
// that program wrote it, whichever rule the dialog reads it by.
TEST_F(Options, ASaveWritesOnlyWhatTheUserChanged)
{
    open("[Options]\nHostName=hs\nDebug=0\nStartSection=1\n"
         "[Section2]\nHostName1=Lounge\nHostIP1=10.0.0.1\nHostIP3=10.0.0.3\n"
         "[Section3]\nQuickLink1URL=a\nQuickLink1Label=A\n");
    const std::string file = dir.file("Keystrel.ini");
    struct Elsewhere
    {
        const char *section;
        const char *key;
        const char *value;
    } const elsewhere[] = {
        {"Options", "BindPort", "7"}, // text
        {"Options", "Debug", "1"}, // truth
        {"Options", "StartSection", "3"}, // choice
        {"Options", "FullScreen", "1"}, // absent when read
        {"Section2", "HostIP1", "10.0.0.9"}, // a server switched on
        {"Section2", "HostIP3", "10.0.0.7"}, // a server switched off
        {"Section3", "QuickLink1Label", "B"}, // a quick link shown
        {"Section3", "QuickLink5URL", "e"}, // one beyond the slider
        {"Section4", "MainLabel", "Media"},
    };
    for (const Elsewhere &e : elsewhere)
        ASSERT_EQ(WriteSetting(file, e.section, e.key, e.value), WriteResult::Written) << e.key;
    ASSERT_EQ(WriteSetting(file, "Options", "HostName", "theirs"), WriteResult::Written);
    box("HostName")->setText(QStringLiteral("mine")); // changed on both sides: the user's is written
    box("Section1_MainLabel")->setText(QStringLiteral("Lights"));
    box("Section2_MainLabel")->setText(QStringLiteral("Tunes"));
    box("Section2_MainLabel")->clear(); // back as it was
    click("cmdApply");
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(setting("Options", "HostName"), "mine");
    EXPECT_EQ(setting("Section1", "MainLabel"), "Lights");
    EXPECT_EQ(setting("Section2", "MainLabel"), "<absent>");
    for (const Elsewhere &e : elsewhere)
        EXPECT_EQ(setting(e.section, e.key), e.value) << e.section << "/" << e.key;

    // What Apply saved counts as read: changed elsewhere afterwards, it
    // survives OK too.
    ASSERT_EQ(WriteSetting(file, "Section1", "MainLabel", "Theirs"), WriteResult::Written);
    click("cmdOK");
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
    EXPECT_EQ(setting("Section1", "MainLabel"), "Theirs");
    EXPECT_EQ(setting("Options", "HostName"), "mine");
}

// The Screen group shows the screen's keys (their defaults where the file
// has none) and writes only those the user changed.
TEST_F(Options, TheScreenGroupShowsAndWritesTheScreensKeys)
{
    open("[Options]\nBrightness=70\nNightStart=22:00\nAwakeWhilePlaying=1\nRotation=90\n");
    const std::pair<const char *, const char *> shown[] = {
        {"Brightness", "70"}, {"Backlight", "auto"}, {"DimMinutes", "0"}, {"DimBrightness", "30"},
        {"IdleMinutes", "0"}, {"Rotation", "90"},    {"NightStart", "22:00"}, {"NightEnd", ""},
        {"NightBrightness", "50"},
    };
    for (const auto &[name, text] : shown) {
        ASSERT_NE(box(name), nullptr) << name;
        EXPECT_EQ(box(name)->text().toStdString(), text) << name;
    }
    EXPECT_TRUE(check("chkAwakeWhilePlaying")->isChecked());
    box("DimMinutes")->setText(QStringLiteral("2"));
    box("NightEnd")->setText(QStringLiteral("6:30"));
    check("chkAwakeWhilePlaying")->setChecked(false);
    click("cmdApply");
    EXPECT_EQ(ini(), "[Options]\nBrightness=70\nNightStart=22:00\nAwakeWhilePlaying=0\nRotation=90\n"
                     "DimMinutes=2\nNightEnd=6:30\n");
}

// The MQTT group shows the [MQTT] keys (the device's defaults where the file
// has none) and writes only those the user changed; the password stays in
// its file, of which only the path is shown.
TEST_F(Options, TheMqttGroupShowsAndWritesTheMqttKeys)
{
    open("[Options]\nHostName=hs\n[MQTT]\nHost=broker.lan\nUser=panel\nPasswordFile=/etc/keystrel/mqtt.pw\n"
         "Topic=keystrel/hall\nAllowedUrls=http://cams/\n");
    const std::pair<const char *, const char *> shown[] = {
        {"MQTT_Host", "broker.lan"}, {"MQTT_Port", ""},          {"MQTT_User", "panel"},
        {"MQTT_PasswordFile", "/etc/keystrel/mqtt.pw"},          {"MQTT_CaFile", ""},
        {"MQTT_Topic", "keystrel/hall"}, {"MQTT_Discovery", "homeassistant"},
    };
    for (const auto &[name, text] : shown) {
        ASSERT_NE(box(name), nullptr) << name;
        EXPECT_EQ(box(name)->text().toStdString(), text) << name;
    }
    dialog->selectTab(4);
    EXPECT_TRUE(box("MQTT_Host")->isVisible());
    // Another program changes a key the user leaves alone while the dialog is open.
    WriteSetting(dir.file("Keystrel.ini"), "MQTT", "User", "hall");
    box("MQTT_Port")->setText(QStringLiteral("8883"));
    box("MQTT_CaFile")->setText(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
    box("MQTT_Discovery")->clear(); // no announcement: written empty, not left out
    click("cmdApply");
    EXPECT_EQ(ini(), "[Options]\nHostName=hs\n[MQTT]\nHost=broker.lan\nUser=hall\n"
                     "PasswordFile=/etc/keystrel/mqtt.pw\nTopic=keystrel/hall\nAllowedUrls=http://cams/\n"
                     "Port=8883\nCaFile=/etc/ssl/certs/ca-certificates.crt\nDiscovery=\n");
    EXPECT_EQ(dialog->statusText(), QString());
    // Emptying Host is the switch that turns MQTT off.
    box("MQTT_Host")->clear();
    click("cmdOK");
    EXPECT_EQ(setting("MQTT", "Host"), "");
    EXPECT_EQ(setting("MQTT", "User"), "hall");
}

// What happens to one file name in a folder, as the kernel reports it: the
// renames onto it and the writes into it in place.
class NameWatch
{
public:
    // The folder is watched, not the file: a rename puts another file under the name, and a watch
    // on the old file would not see what happens to the new one. Non-blocking, so that collect()
    // can read until nothing is left without hanging.
    NameWatch(const std::filesystem::path &folder, std::string name)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , m_name(std::move(name))
    {
        EXPECT_GE(m_fd, 0);
        EXPECT_GE(inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO | IN_MODIFY), 0);
    }
    ~NameWatch() { ::close(m_fd); }
    // Not copyable, as two objects would close the same descriptor.
    NameWatch(const NameWatch &) = delete;
    NameWatch &operator=(const NameWatch &) = delete;

    // Takes in what was reported since the last call.
    void collect()
    {
        // The buffer is read as event records, so it needs their alignment.
        alignas(inotify_event) char buffer[16384];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char *p = buffer; p < buffer + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(p);
                // Events about the folder itself carry no name and have length 0. The name is
                // padded with null bytes, so it compares as a plain C string.
                if (e->len > 0 && m_name == e->name) {
                    renames += (e->mask & IN_MOVED_TO) ? 1 : 0;
                    writesInPlace += (e->mask & IN_MODIFY) ? 1 : 0;
                }
                // Records vary in size: the fixed header is followed by len bytes of name, padding
                // included, and the next record starts after both.
                p += sizeof(inotify_event) + e->len;
            }
        }
        // The loop must have ended because the queue was empty; another error would mean that
        // events were missed and the counts are not to be relied on.
        EXPECT_EQ(errno, EAGAIN);
    }

    // Both counts add up over all calls of collect() and are not reset.
    int renames = 0;
    int writesInPlace = 0;

private:
    int m_fd;
    std::string m_name;
};

// However many values change, a save is one rename of the file: the panel's
// other readers see all of the new values or none, never a file half saved.
TEST_F(Options, OkAndApplyReplaceTheFileByOneRename)
{
    for (const char *button : { "cmdApply", "cmdOK" }) {
        SCOPED_TRACE(button);
        open("[Options]\nHostName=hs\n[Section2]\nHostName1=Lounge\n[Section3]\nQuickLink1URL=a\n");
        NameWatch watch(dir.path(), "Keystrel.ini");
        box("HostName")->setText(QStringLiteral("changed"));
        check("chkDebug")->setChecked(true);
        box("Section2_HostIP1")->setText(QStringLiteral("10.0.0.9"));
        slider()->setValue(4);
        dialog->quickLinkUrl(4)->setText(QStringLiteral("d"));
        click(button);
        watch.collect();
        EXPECT_EQ(watch.renames, 1);
        EXPECT_EQ(watch.writesInPlace, 0);
        EXPECT_EQ(setting("Options", "HostName"), "changed");
        EXPECT_EQ(setting("Section2", "HostIP1"), "10.0.0.9");
        EXPECT_EQ(setting("Section3", "QuickLink4URL"), "d");
        EXPECT_EQ(setting("Section3", "QuickLink10Label"), "<absent>"); // left alone
        delete dialog.data();
    }
}

// Keys missing from the file are added in the order the dialog has always
// written them, whatever order the user changed them in, each section once,
// in the file's own line ending.
TEST_F(Options, KeysTheFileLacksAreAddedInTheDialogsOrder)
{
    open("; only a comment\r\n");
    box("Section4_MainLabel")->setText(QStringLiteral("Media"));
    slider()->setValue(1);
    dialog->quickLinkUrl(1)->setText(QStringLiteral("u"));
    check("chkSection2")->setChecked(true);
    check("chkDebug")->setChecked(true);
    box("HostName")->setText(QStringLiteral("hs"));
    dialog->selectTab(2);
    QTest::mouseClick(check("chkSection2_Host1"), Qt::LeftButton);
    box("Section2_HostName1")->setText(QStringLiteral("Lounge"));
    click("cmdApply");
    const std::vector<std::string> lines = { "; only a comment", "", "[Options]", "HostName=hs", "Debug=1", "",
        "[Section2]", "Enabled=1", "HostName1=Lounge", "HostIP1=", "HostPort1=", "", "[Section3]",
        "QuickLink1URL=u", "QuickLink1Label=", "", "[Section4]", "MainLabel=Media" };
    std::string expected;
    for (const std::string &line : lines)
        expected += line + "\r\n";
    EXPECT_EQ(ini(), expected);
}

TEST_F(Options, StartupOptionsAreOneChoiceAndSetTheTag)
{
    open("[Options]\nStartSection=1\n");
    QTest::mouseClick(dialog->control<QRadioButton>(QStringLiteral("optStartup4")), Qt::LeftButton);
    // Clicking the fourth button must also release the first, which the file had chosen.
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(dialog->control<QRadioButton>(QStringLiteral("optStartup") + QString::number(n))->isChecked(), n == 4);
    click("cmdApply");
    EXPECT_EQ(setting("Options", "StartSection"), "4");
}

TEST_F(Options, QuickLinkRowsFollowTheFileAndTheSlider)
{
    // The first two cases set link 5 after a gap. Reading stops at the first empty link, so they
    // give 0 and 3 rows, not 5; the last case fills all ten.
    struct Case
    {
        int links; // links 1..links set, then an empty one
        bool fifthSet;
    } const cases[] = {{0, true}, {3, true}, {10, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.links);
        std::string file = "[Section3]\n";
        for (int i = 1; i <= c.links; ++i)
            file += "QuickLink" + std::to_string(i) + "URL=http://" + std::to_string(i) + "/\nQuickLink" +
                    std::to_string(i) + "Label=L" + std::to_string(i) + "\n";
        if (c.fifthSet && c.links < 4)
            file += "QuickLink5URL=http://5/\n";
        open(file);
        EXPECT_EQ(slider()->value(), c.links);
        for (int i = 1; i <= 10; ++i)
            EXPECT_EQ(dialog->quickLinkRowVisible(i), i <= c.links) << i;
        if (c.links > 0) {
            EXPECT_EQ(dialog->quickLinkUrl(c.links)->text().toStdString(), "http://" + std::to_string(c.links) + "/");
            EXPECT_EQ(dialog->quickLinkLabel(c.links)->text().toStdString(), "L" + std::to_string(c.links));
        }
        // Rows exist only once they are needed. With 3 links row 4 is still null; with 10 there is
        // no row 11, so the index stays at 10 and the row is found.
        EXPECT_EQ(dialog->quickLinkUrl(c.links + 1 <= 10 ? c.links + 1 : 10) != nullptr, c.links == 10);
        delete dialog.data();
    }
}

TEST_F(Options, HiddenRowsKeepTheirTextsAndApplyWritesTheRestEmpty)
{
    open("[Section3]\nQuickLink1URL=a\nQuickLink2URL=b\nQuickLink3URL=c\nQuickLink3Label=C\n"
         "QuickLink4URL=d\nQuickLink5URL=e\nQuickLink6URL=\n");
    ASSERT_EQ(slider()->value(), 5);
    QLineEdit *third = dialog->quickLinkUrl(3);
    slider()->setValue(2);
    for (int i = 3; i <= 5; ++i)
        EXPECT_FALSE(dialog->quickLinkRowVisible(i)) << i;
    slider()->setValue(5);
    EXPECT_EQ(dialog->quickLinkUrl(3), third); // the same row, not a new one
    EXPECT_TRUE(dialog->quickLinkRowVisible(5));
    EXPECT_EQ(dialog->quickLinkUrl(3)->text(), QStringLiteral("c"));
    EXPECT_EQ(dialog->quickLinkLabel(3)->text(), QStringLiteral("C"));
    // Rows created on demand sit 19 pixels below the one before.
    slider()->setValue(7);
    EXPECT_EQ(dialog->quickLinkUrl(7)->y() - dialog->quickLinkUrl(6)->y(), 19);
    EXPECT_EQ(dialog->quickLinkUrl(7)->text(), QString());

    slider()->setValue(2);
    click("cmdApply");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(setting("Section3", "QuickLink2URL"), "b");
    for (int i = 3; i <= 5; ++i)
        EXPECT_EQ(setting("Section3", "QuickLink" + std::to_string(i) + "URL"), "") << i;
    EXPECT_EQ(setting("Section3", "QuickLink3Label"), "");
    // Rows hidden at opening and now are left as the file has them.
    EXPECT_EQ(setting("Section3", "QuickLink6URL"), "");
    for (int i = 7; i <= 10; ++i)
        EXPECT_EQ(setting("Section3", "QuickLink" + std::to_string(i) + "URL"), "<absent>") << i;
}

TEST_F(Options, CtrlTabAloneStepsThroughThePagesAndWraps)
{
    open("[Options]\n");
    EXPECT_EQ(dialog->currentTab(), 0);
    auto *page0 = dialog->gc(QStringLiteral("HostName"))->parentWidget();
    EXPECT_TRUE(page0->isEnabled());
    // The dialog sees the keys before the box that has the focus.
    dialog->gc(QStringLiteral("HostName"))->setFocus();
    // The tab expected after a step builds on the step before, so the order of the rows matters: 0
    // to 1, three combinations that stay at 1, then 2, 3, 4 and back to 0.
    struct Step
    {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int tabAfter;
    } const steps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 1},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1}, // Ctrl+Shift+Tab
        {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 1},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::AltModifier, 1},
        {Qt::Key_Tab, Qt::ControlModifier, 2},
        {Qt::Key_Tab, Qt::ControlModifier, 3},
        {Qt::Key_Tab, Qt::ControlModifier, 4},
        {Qt::Key_Tab, Qt::ControlModifier, 0}, // Media/IR Setup -> General
    };
    for (const Step &s : steps) {
        // Turning a page can move the focus or leave none, so the receiver is looked up anew for
        // each key, with the dialog itself as the fallback.
        QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : dialog.data();
        QTest::keyClick(focus, s.key, s.mods);
        EXPECT_EQ(dialog->currentTab(), s.tabAfter);
    }
    EXPECT_TRUE(page0->isEnabled());
    // A page that is not in front is both disabled and moved far to the left, so neither its look
    // nor its controls can be reached.
    EXPECT_FALSE(dialog->gc(QStringLiteral("Section4_MainLabel"))->parentWidget()->isEnabled());
    EXPECT_LT(dialog->gc(QStringLiteral("Section4_MainLabel"))->parentWidget()->x(), -10000);
}

TEST_F(Options, OkReloadsOnlyAfterASkinChangeAndApplyNever)
{
    struct Case
    {
        const char *button;
        const char *skin; // typed into the skin box; null: left as it was
        bool reload;
        bool staysOpen;
    } const cases[] = {
        {"cmdOK", nullptr, false, false},
        {"cmdOK", "Slate", true, false},
        {"cmdOK", "blue", true, false}, // the comparison is case-sensitive
        {"cmdApply", "Slate", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + (c.skin ? c.skin : "-"));
        open("[Options]\nSkin=Blue\n");
        // Connected before the click, because OK may close the dialog while it is being handled.
        QSignalSpy reload(dialog.data(), &FrmOptions::mainWindowReloadRequested);
        if (c.skin)
            dialog->control<QComboBox>(QStringLiteral("Skin"))->setEditText(QLatin1String(c.skin));
        click(c.button);
        EXPECT_EQ(reload.count(), c.reload ? 1 : 0);
        EXPECT_EQ(!dialog.isNull() && dialog->isVisible(), c.staysOpen);
        // "blue" is stored as typed, although a skin "Blue" was configured.
        EXPECT_EQ(setting("Options", "Skin"), c.skin ? c.skin : "Blue");
        delete dialog.data();
    }
}

TEST_F(Options, CancelAndEscapeWriteNothing)
{
    // The comment, the spaces around the equals sign and the CR LF endings would not all survive a
    // careless rewrite, so comparing the whole text shows even a save that left the values alone.
    const std::string file = "; hand-edited\r\n[Options]\r\nHostName = hs \r\nStartSection=2\r\n"
                             "[Section3]\r\nQuickLink1URL=x\r\n";
    for (bool escape : {false, true}) {
        open(file);
        box("HostName")->setText(QStringLiteral("changed"));
        // With the slider at 0 a save would empty the link, so this change too would show in the
        // file.
        slider()->setValue(0);
        if (escape)
            QTest::keyClick(box("HostName"), Qt::Key_Escape);
        else
            click("cmdCancel");
        EXPECT_TRUE(dialog.isNull() || !dialog->isVisible()) << escape;
        EXPECT_EQ(ini(), file) << escape;
        delete dialog.data();
    }
}

TEST_F(Options, AValueLeftAloneIsWrittenBackByteForByte)
{
    // Windows-1252 text, as a file edited on the old panel holds it.
    open("[Section1]\nMainLabel=Caf\xe9 lights\n");
    EXPECT_EQ(box("Section1_MainLabel")->text(), QString::fromUtf8("Caf\u00e9 lights"));
    // Typed over with the text it shows, it is still the value as read.
    box("Section1_MainLabel")->setText(QString::fromUtf8("Caf\u00e9 lights"));
    box("Section4_MainLabel")->setText(QStringLiteral("Media"));
    click("cmdApply");
    EXPECT_EQ(setting("Section4", "MainLabel"), "Media");
    EXPECT_EQ(setting("Section1", "MainLabel"), "Caf\xe9 lights");
}

TEST_F(Options, ASaveThatFailsSaysWhyAndTheDialogStaysOpen)
{
    struct Case
    {
        const char *name;
        bool missing;
        const char *sentence;
    } const cases[] = {
        {"missing", true, "Nothing was saved: the settings file Keystrel.ini is missing."},
        {"read-only", false, "Nothing was saved: the settings file Keystrel.ini may not be changed (it is read-only)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a folder of its own, so the dialog is built here directly instead of
        // through open(), which uses the fixture's folder.
        TempDir d;
        const std::string path = d.file("Keystrel.ini");
        const std::string file = "[Options]\nHostName=hs\n";
        if (!c.missing) {
            d.write("Keystrel.ini", file);
            std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
        }
        dialog = new FrmOptions(d.path().string(), 1.0, QRect(0, 0, 1024, 768));
        dialog->show();
        EXPECT_EQ(box("HostName")->text(), c.missing ? QString() : QStringLiteral("hs"));
        // A changed skin would ask for a reload after a good save, so the count of 0 below shows
        // that a failed one does not.
        dialog->control<QComboBox>(QStringLiteral("Skin"))->setEditText(QStringLiteral("New"));
        QSignalSpy reload(dialog.data(), &FrmOptions::mainWindowReloadRequested);
        click("cmdOK");
        ASSERT_FALSE(dialog.isNull());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(reload.count(), 0);
        EXPECT_EQ(dialog->statusText().toStdString(), c.sentence);
        // Saving must not create the file where it was missing.
        EXPECT_EQ(std::filesystem::exists(path), !c.missing);
        if (!c.missing) {
            EXPECT_EQ(readFile(path), file);
        }
        delete dialog.data();
    }
    // Called directly for the case in which some values did reach the file; the second argument
    // selects that wording.
    EXPECT_EQ(saveFailureText(WriteResult::IoError, true).toStdString(),
              "Only part of the settings was saved: the settings file could not be written (the disk may be full).");
}

// The panel's clock and buttons go on while the file is locked or slow to
// sync, and a save that fails half-way leaves every value as it was.
TEST_F(Options, SavingNeverHoldsUpThePanelAndIsWholeOrNothing)
{
    open("[Options]\nHostName=hs\n");
    box("HostName")->setText(QStringLiteral("new"));
    {
        // Another program holds the file's lock: OK returns at once.
        const int held = ::open(dir.file("Keystrel.ini").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        QSignalSpy saved(dialog.data(), &FrmOptions::saveFinished);
        QElapsedTimer clicked;
        clicked.start();
        QTest::mouseClick(dialog->control<QPushButton>(QStringLiteral("cmdOK")), Qt::LeftButton);
        EXPECT_LT(clicked.elapsed(), 1000);
        EXPECT_TRUE(dialog->saving());
        EXPECT_FALSE(dialog->gc(QStringLiteral("cmdOK"))->isEnabled());
        // A second press while saving starts nothing more.
        dialog->ok();
        QTest::qWait(100);
        EXPECT_EQ(setting("Options", "HostName"), "hs");
        ::close(held);
        ASSERT_TRUE(saved.wait(10000));
        EXPECT_EQ(saved.count(), 1);
        EXPECT_EQ(saved.at(0).at(0).toBool(), true);
        EXPECT_EQ(setting("Options", "HostName"), "new");
        EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
        delete dialog.data();
    }

    // The disk fills up after the first few values: none of them is saved.
    const std::string before = "[Options]\nHostName=hs\n";
    open(before);
    box("HostName")->setText(QStringLiteral("changed"));
    for (int n = 1; n <= 4; ++n)
        box(("Section" + std::to_string(n) + "_MainLabel").c_str())->setText(QStringLiteral("A new title"));
    {
        const test::FileSizeLimit full(before.size() + 40);
        click("cmdOK");
    }
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->gc(QStringLiteral("cmdOK"))->isEnabled());
    EXPECT_EQ(ini(), before);
    EXPECT_EQ(dialog->statusText().toStdString(),
        "Nothing was saved: the settings file could not be written (the disk may be full).");
}

TEST_F(Options, PortBoxesAreMarkedButStoredAsTyped)
{
    struct Case
    {
        const char *text;
        bool bad;
    } const cases[] = {{"8000", false}, {"1", false}, {"65535", false}, {"", false},  {"0", true},
                       {"65536", true}, {"80a", true}, {" 80", true},   {"-1", true}, {"99999", true}};
    open("[Section2]\nHostName1=Lounge\n");
    for (const char *name : {"BindPort", "RemotePort", "Section2_HostPort1"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(name) + " '" + c.text + "'");
            box(name)->setText(QLatin1String(c.text));
            // An empty box is the special case: it is no port number, so isPortText() is false,
            // but it is not marked as a fault either.
            EXPECT_EQ(isPortText(QLatin1String(c.text)), !c.bad && *c.text);
            EXPECT_EQ(box(name)->palette().color(QPalette::Text) == QColor(Qt::red), c.bad);
            EXPECT_EQ(dialog->statusText().isEmpty(), !c.bad);
        }
        // The last case leaves the box at 99999, which is marked. Without clearing it the status
        // line would still show that fault while the next box is tested with the good 8000.
        box(name)->clear();
    }
    for (const char *name : {"BindPort", "RemotePort", "Section2_HostPort1"})
        box(name)->setText(QStringLiteral("70000"));
    click("cmdApply");
    // 70000 is above 65535 and marked in red, but the mark only informs: Apply stores it, and the
    // status line still has its text afterwards.
    EXPECT_EQ(setting("Options", "BindPort"), "70000");
    EXPECT_EQ(setting("Section2", "HostPort1"), "70000");
    EXPECT_FALSE(dialog->statusText().isEmpty());
}

TEST_F(Options, ScaledLikeTheViewsAndCentredOnThePanel)
{
    open("[Options]\n", 1.40625, QRect(0, 0, 1920, 1080));
    EXPECT_EQ(dialog->size(), QSize(741, 563));
    // In whole numbers this is (589, 258), as the halves of 1179 and 517 are rounded down.
    EXPECT_EQ(dialog->pos(), QPoint((1920 - 741) / 2, (1080 - 563) / 2));
    // 21 times 1.40625 is 29.53, and the box comes out 29 high.
    EXPECT_EQ(box("HostName")->height(), 29); // 21 design pixels
    EXPECT_EQ(dialog->gc(QStringLiteral("cmdOK"))->geometry(), QRect(394, 519, 102, 35));
}

TEST_F(Options, TheSkinListNamesTheSkinFoldersAndKeepsTheConfiguredName)
{
    std::filesystem::create_directories(dir.path() / "skin/Slate");
    std::filesystem::create_directories(dir.path() / "skin/Blue");
    dir.write("skin/readme.txt", "not a skin");
    open("[Options]\nSkin=Gone\n");
    auto *skin = dialog->control<QComboBox>(QStringLiteral("Skin"));
    QStringList items;
    for (int i = 0; i < skin->count(); ++i)
        items << skin->itemText(i);
    // The order in which a folder is listed is not fixed, so the names are sorted before they are
    // compared; readme.txt must not be among them.
    items.sort();
    EXPECT_EQ(items, (QStringList{QStringLiteral("Blue"), QStringLiteral("Slate")}));
    // The configured name stays in the box although no folder has it, so saving does not lose it.
    EXPECT_EQ(skin->currentText(), QStringLiteral("Gone"));
}

TEST_F(Options, AFolderListingErrorAsksRetryOrCancelWithoutBlocking)
{
    for (bool retry : {false, true}) {
        SCOPED_TRACE(retry ? "retry" : "cancel");
        TempDir d;
        d.write("Keystrel.ini", "[Options]\nSkin=Slate\nHostName=hs\n");
        // A plain file under the folder's name makes the listing fail, whatever the rights of the
        // user running the test.
        d.write("skin", "a file where the skin folder belongs");
        QPointer<QWidget> question;
        dialog = new FrmOptions(d.path().string(), 1.0, QRect(0, 0, 1024, 768));
        // The constructor returned with the question open: no nested loop ran.
        question = dialog->findChild<QMessageBox *>();
        ASSERT_FALSE(question.isNull());
        EXPECT_TRUE(question->isVisible());
        auto *asked = static_cast<QMessageBox *>(question.data());
        EXPECT_TRUE(asked->text().startsWith(QStringLiteral("Error #20\r\n")));
        EXPECT_EQ(asked->windowModality(), Qt::NonModal);
        // OK waits for the settings to be read.
        click("cmdOK");
        EXPECT_FALSE(dialog.isNull());
        // The boxes are still empty at this point. Had OK gone through, it would have written
        // these blanks over the real settings.
        EXPECT_EQ(box("HostName")->text(), QString());
        if (retry) {
            // For Retry the cause is removed first: the file gives way to a folder with one skin.
            std::filesystem::remove(d.path() / "skin");
            std::filesystem::create_directories(d.path() / "skin/Slate");
        }
        QTest::mouseClick(asked->button(retry ? QMessageBox::Retry : QMessageBox::Cancel), Qt::LeftButton);
        // Either answer lets the reading go on, which happens from the event loop a moment later,
        // hence the wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return box("HostName")->text() == QStringLiteral("hs"); }, 2000));
        EXPECT_TRUE(question.isNull() || !question->isVisible());
        // After Cancel the list stays empty, after Retry it holds the one folder; the configured
        // skin is shown in both cases.
        EXPECT_EQ(dialog->control<QComboBox>(QStringLiteral("Skin"))->count(), retry ? 1 : 0);
        EXPECT_EQ(dialog->control<QComboBox>(QStringLiteral("Skin"))->currentText(), QStringLiteral("Slate"));
        delete dialog.data();
    }
}

TEST_F(Options, ClosingWithTheFolderQuestionOpenEndsTheListing)
{
    dir.write("Keystrel.ini", "[Options]\nHostName=hs\n");
    dir.write("skin", "a file where the skin folder belongs");
    // The empty text keeps the file written above.
    open("");
    QPointer<QMessageBox> question = dialog->findChild<QMessageBox *>();
    ASSERT_FALSE(question.isNull());
    click("cmdCancel");
    // The listing ends (as with Cancel) before the dialog goes: nothing waits on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000));
    // The question is a child of the dialog and must not outlive it.
    EXPECT_TRUE(question.isNull());
    EXPECT_EQ(ini(), "[Options]\nHostName=hs\n");
}

} // namespace

// Tools for the blind read every field by the words of its label, and the
// pages by their tab captions.
TEST_F(Options, EveryFieldIsNamedByItsLabel)
{
    open("[Options]\nHostName=x\n[Section3]\nNumURL=3\n");
    QStringList unnamed;
    // Searches all levels below the dialog, so the pages not in front are covered as well.
    for (QWidget *w : dialog->findChildren<QWidget *>()) {
        if (!qobject_cast<QLineEdit *>(w) && !qobject_cast<QComboBox *>(w) && !qobject_cast<QSlider *>(w))
            continue;
        if (qobject_cast<QComboBox *>(w->parentWidget()))
            continue; // the editable list's own box, read as part of the list
        // A widget without the property also reads as index 0, so the three real fields of this
        // section are named one by one to keep them in the check.
        if (w->property("index").toInt() == 0 && w->objectName().startsWith(QLatin1String("Section3_")) &&
            w->objectName() != QLatin1String("Section3_MainLabel") &&
            w->objectName() != QLatin1String("Section3_DefaultURL") && w->objectName() != QLatin1String("Section3_NumURL"))
            continue; // the quick-link row template, never shown
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        // A widget without any accessible interface counts as unnamed too. The names are collected
        // first, so that a failure lists all of them at once.
        if (!a || a->text(QAccessible::Name).isEmpty())
            unnamed << w->objectName() + u'/' + QString::fromLatin1(w->metaObject()->className());
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u' ').toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(box("HostName"))->text(QAccessible::Name),
              QStringLiteral("HomeSeer Machine Name or IP:"));
}
