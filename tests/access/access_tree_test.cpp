// The panel as a screen reader or an automation tool sees it over the Linux
// accessibility bus, on a private virtual display and buses: every view
// without unnamed controls, the navigation images found and pressed by name,
// the light states and the song list read, names and values after a light
// press and a volume step, and the keyboard path to another view.
#include "sections/music/music_section.h"
#include "shell/main_window.h"
#include "shell/music_window.h"
#include "shell/section_host.h"
#include "support/atspi_client.h"
#include "support/atspi_session.h"
#include "support/drain_events.h"
#include "support/sim_client.h"
#include "support/temp_dir.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

using namespace keystrel::shell;
using keystrel::test::AtspiClient;
using keystrel::test::SimProcess;
using keystrel::test::TempDir;
using Node = AtspiClient::Node;

namespace {

const char *const kAppName = "keystrel-access-tree-test";

// Roles a person acts on: one of these without a name is a control nobody
// can find.
const QStringList kInteractiveRoles = {QStringLiteral("push button"), QStringLiteral("check box"),
                                       QStringLiteral("radio button"), QStringLiteral("list"),
                                       QStringLiteral("text"),        QStringLiteral("entry"),
                                       QStringLiteral("slider"),      QStringLiteral("toggle button")};

class AccessTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.connect()) << "no accessibility bus";
        dir.write("panel.json",
                  R"({"house": {"port": 0, "devices": [{"code":"A1","state":"on"},{"code":"A2","state":"off"}]},)"
                  R"( "music": [{"name": "music1", "current": 0, "systemVolume": 40, "playlist": [)"
                  R"("C:\\Music\\Rock\\Zed - One.mp3", "C:\\Music\\Pop\\Abba - Two.mp3"]}]})");
        sim = std::make_unique<SimProcess>(
            std::vector<std::string>{dir.file("panel.json"), "--log", dir.file("sim.log"), "--exit-on-stdin-close"});
        ASSERT_TRUE(sim->ready());
        std::string ini = "[Options]\nHostName=127.0.0.1\nHostPort=" + std::to_string(sim->port("house")) +
                          "\nFullScreen=0\nStartSection=1\n"
                          "[Section1]\nEnabled=1\n[Section2]\nEnabled=1\nHostName1=Living Room\nHostIP1=127.0.0.1\n"
                          "HostPort1=" + std::to_string(sim->port("music1")) +
                          "\n[Section3]\nEnabled=1\nNumURL=2\nQuickLink1Label=Garden\nQuickLink1URL=http://127.0.0.1:9/\n"
                          "[Section4]\nEnabled=1\n"
                          "[HomeSeerButtons]\nButtonCount=2\n";
        for (int i = 1; i <= 2; ++i) {
            const std::string n = std::to_string(i);
            ini += "Button" + n + "aCode=exA" + n + "on\nButton" + n + "bCode=exA" + n + "off\nButton" + n +
                   "LabelLine1=Room " + n + "\n";
        }
        dir.write("Keystrel.ini", ini);
        host = std::make_unique<SectionHost>(SectionHost::Options{dir.path().string(), {}, true});
        QObject::connect(host.get(), &SectionHost::viewLoaded, [this](Section s) {
            if (s == Section::Music)
                QObject::connect(static_cast<MusicWindow *>(host->view(s))->musicSection(),
                                 &keystrel::music::MusicSection::started, [this] { musicStarted = true; });
        });
        host->start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host->mainWindow()));
        app = bus.application(QString::fromLatin1(kAppName));
        ASSERT_TRUE(app.valid()) << "the panel never joined the accessibility bus";
    }

    // The window of a view on the bus (its description is the form's name).
    Node window(const QString &formName)
    {
        for (const Node &w : bus.children(app))
            if (bus.description(w) == formName)
                return w;
        return {};
    }

    // Waits until an object of that name shows in the window.
    Node waitFor(const QString &formName, const QString &name, const QString &role = {})
    {
        Node found;
        AtspiClient::waitUntil([&] {
            const Node w = window(formName);
            found = w.valid() ? bus.find(w, name, role) : Node{};
            return found.valid() && bus.has(found, AtspiClient::Showing);
        });
        return found;
    }

    // Presses a navigation image by its name and waits for the view.
    void pressNavigation(const QString &from, const QString &name, Section to)
    {
        const Node image = waitFor(from, name, QStringLiteral("push button"));
        ASSERT_TRUE(image.valid()) << name.toStdString() << " not found on " << from.toStdString();
        ASSERT_TRUE(bus.act(image, QStringLiteral("Press")));
        ASSERT_TRUE(AtspiClient::waitUntil([&] { return host->view(to) && host->view(to)->isVisible(); }))
            << name.toStdString() << " did not open its view";
    }

    // Showing objects a person acts on that have no name, as "role (description)".
    std::vector<std::string> unnamed(const Node &w)
    {
        std::vector<std::string> out;
        for (const Node &n : bus.walk(w)) {
            if (!bus.has(n, AtspiClient::Showing) || !bus.name(n).trimmed().isEmpty())
                continue;
            const QString role = bus.role(n);
            if (kInteractiveRoles.contains(role) || bus.actions(n).contains(QStringLiteral("Press")))
                out.push_back(role.toStdString() + " (" + bus.description(n).toStdString() + ")");
        }
        return out;
    }

    // Listens to property changes from here on; false when the registry
    // refuses, and only once the panel has heard of the listener.
    bool listen()
    {
        if (!bus.listenToChanges(changes))
            return false;
        // The panel learns of new listeners from the registry: wait until a
        // change of its own reaches us.
        QWidget probe(host->mainWindow());
        int round = 0;
        return AtspiClient::waitUntil([&] {
            probe.setAccessibleName(QStringLiteral("probe %1").arg(++round));
            QAccessibleEvent e(&probe, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&e);
            return !changes.changes.empty();
        });
    }

    TempDir dir;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<SectionHost> host;
    AtspiClient bus;
    keystrel::test::AtspiChanges changes;
    Node app;
    bool musicStarted = false;
};

TEST_F(AccessTree, EveryViewNamesItsControlsAndItsImagesArePressedByName)
{
    // The light view once its states are in, then the views the images open.
    ASSERT_TRUE(waitFor(QStringLiteral("frmMain"), QStringLiteral("Light 2 status: off")).valid());
    struct
    {
        const char *form;
        const char *image; // pressed on this view to reach the next row's
        Section next;
    } const views[] = {{"frmMain", "Music", Section::Music},
                       {"frmMusic", "Web", Section::Web},
                       {"frmWeb", "Media", Section::Media},
                       {"frmMediaControl", "Lights", Section::Light},
                       {"frmMain", nullptr, Section::Light}};
    for (const auto &v : views) {
        const QString form = QString::fromLatin1(v.form);
        const Node w = window(form);
        ASSERT_TRUE(w.valid()) << v.form;
        EXPECT_EQ(unnamed(w), std::vector<std::string>{}) << v.form;
        for (const char *frame : {"Lights", "Music", "Web", "Media", "Exit"})
            EXPECT_TRUE(bus.find(w, QString::fromLatin1(frame), QStringLiteral("push button")).valid())
                << frame << " on " << v.form;
        if (v.image)
            pressNavigation(form, QString::fromLatin1(v.image), v.next);
    }
}

TEST_F(AccessTree, WebViewControlsReadByName)
{
    pressNavigation(QStringLiteral("frmMain"), QStringLiteral("Web"), Section::Web);
    const QString web = QStringLiteral("frmWeb");
    // The browser itself may not run here (no shared contexts, or an
    // administrator account): the controls around it are the panel's own.
    for (const char *name : {"Garden", "QuickLink2", "GO"})
        EXPECT_TRUE(waitFor(web, QString::fromLatin1(name), QStringLiteral("push button")).valid()) << name;
    const Node address = waitFor(web, QStringLiteral("Address"));
    ASSERT_TRUE(address.valid());
    EXPECT_TRUE(bus.has(address, AtspiClient::Focusable));
}

TEST_F(AccessTree, OptionsDialogTabsAndFieldsReadByName)
{
    const Node setup = waitFor(QStringLiteral("frmMain"), QStringLiteral("Setup"), QStringLiteral("push button"));
    ASSERT_TRUE(setup.valid());
    ASSERT_TRUE(bus.act(setup, QStringLiteral("Press")));
    Node dialog;
    ASSERT_TRUE(AtspiClient::waitUntil([&] {
        for (const Node &w : bus.children(app))
            if (bus.name(w) == QLatin1String("Options") && bus.has(w, AtspiClient::Showing))
                dialog = w;
        return dialog.valid();
    })) << "the options dialog did not show on the bus";

    // A page's fields show once its tab is pressed, each read by its label.
    const Node hostField = bus.find(dialog, QStringLiteral("HomeSeer Machine Name or IP:"));
    const Node title = bus.find(dialog, QStringLiteral("Lights Section Title:"));
    ASSERT_TRUE(hostField.valid() && title.valid());
    EXPECT_TRUE(bus.has(hostField, AtspiClient::Showing));
    EXPECT_FALSE(bus.has(title, AtspiClient::Showing));
    for (const char *name : {"Homeseer Setup", "WinAmp Setup", "Web Setup", "Media/IR Setup", "General"}) {
        const Node tab = bus.find(dialog, QString::fromLatin1(name), QStringLiteral("page tab"));
        ASSERT_TRUE(tab.valid()) << name;
        ASSERT_TRUE(bus.act(tab, QStringLiteral("Press")));
        // The current tab is the focused one (the toolkit's tab bar does
        // not report its selection).
        EXPECT_TRUE(AtspiClient::waitUntil([&] { return bus.has(tab, AtspiClient::Focused); })) << name;
        EXPECT_EQ(unnamed(dialog), std::vector<std::string>{}) << name;
        if (QLatin1String(name) == QLatin1String("Homeseer Setup")) {
            EXPECT_TRUE(bus.has(title, AtspiClient::Showing));
            EXPECT_FALSE(bus.has(hostField, AtspiClient::Showing));
            EXPECT_FALSE(bus.has(bus.find(dialog, QStringLiteral("General"), QStringLiteral("page tab")),
                                 AtspiClient::Focused));
        }
    }
}

TEST_F(AccessTree, LightStatesAndAPressReadByName)
{
    const QString main = QStringLiteral("frmMain");
    EXPECT_TRUE(waitFor(main, QStringLiteral("Light 1 status: on")).valid());
    EXPECT_TRUE(waitFor(main, QStringLiteral("Light 2 status: off")).valid());
    EXPECT_TRUE(waitFor(main, QStringLiteral("Room 1")).valid()); // the label box by its lines
    const Node on = waitFor(main, QStringLiteral("Light 2 on"), QStringLiteral("push button"));
    ASSERT_TRUE(on.valid());
    EXPECT_TRUE(bus.has(on, AtspiClient::Focusable));
    const Node status = waitFor(main, QStringLiteral("Light 2 status: off"));
    ASSERT_TRUE(status.valid());
    ASSERT_TRUE(listen());
    ASSERT_TRUE(bus.act(on, QStringLiteral("Press")));
    // The new state is announced, and read under the same object.
    EXPECT_TRUE(AtspiClient::waitUntil([&] { return changes.has(status.path, QStringLiteral("accessible-name")); }));
    EXPECT_TRUE(AtspiClient::waitUntil([&] { return bus.name(status) == QLatin1String("Light 2 status: on"); }))
        << bus.name(status).toStdString();
}

TEST_F(AccessTree, SongListAndVolumeReadAfterASteps)
{
    pressNavigation(QStringLiteral("frmMain"), QStringLiteral("Music"), Section::Music);
    ASSERT_TRUE(AtspiClient::waitUntil([&] { return musicStarted; }));
    const QString music = QStringLiteral("frmMusic");
    const Node songs = waitFor(music, QStringLiteral("Songs"), QStringLiteral("list"));
    ASSERT_TRUE(songs.valid());
    QStringList rows;
    for (const Node &row : bus.children(songs))
        rows << bus.name(row);
    EXPECT_TRUE(rows.contains(QStringLiteral("0001.  Zed - One"))) << rows.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("0002.  Abba - Two"))) << rows.join(QLatin1Char('|')).toStdString();

    const Node volume = bus.find(window(music), QStringLiteral("Volume"));
    ASSERT_TRUE(volume.valid());
    const std::optional<double> before = bus.value(volume);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(*before, 40);
    const Node up = bus.find(window(music), QStringLiteral("Volume up"), QStringLiteral("push button"));
    ASSERT_TRUE(listen());
    ASSERT_TRUE(bus.act(up, QStringLiteral("Press")));
    EXPECT_TRUE(AtspiClient::waitUntil([&] { return bus.value(volume) == *before + 1; }))
        << "volume reads " << bus.value(volume).value_or(-1);
    EXPECT_TRUE(AtspiClient::waitUntil([&] { return changes.has(volume.path, QStringLiteral("accessible-value")); }));

    for (const char *name : {"Play", "Previous", "Pause", "Next", "Visualization", "Mute", "Volume down", "All songs"})
        EXPECT_TRUE(bus.find(window(music), QString::fromLatin1(name), QStringLiteral("push button")).valid()) << name;
}

TEST_F(AccessTree, TabReachesMusicAndEnterOpensIt)
{
    MainWindow *main = host->mainWindow();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    ASSERT_TRUE(waitFor(QStringLiteral("frmMain"), QStringLiteral("Light 2 status: off")).valid());
    // Light buttons, Setup, then the frame: Music within a dozen steps.
    QStringList path;
    for (int step = 0; step < 12 && path.value(path.size() - 1) != QLatin1String("Music"); ++step) {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : main, Qt::Key_Tab);
        // With a listener on the bus, keys go by the bus's keyboard
        // watchers first and arrive a moment later.
        AtspiClient::waitUntil([&] {
            return QApplication::focusWidget() != focus && main->testAttribute(Qt::WA_KeyboardFocusChange);
        });
        path << (QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName() : QStringLiteral("-"));
    }
    EXPECT_EQ(path, (QStringList{QStringLiteral("Light 1 on"), QStringLiteral("Light 1 off"), QStringLiteral("Light 2 on"),
                                 QStringLiteral("Light 2 off"), QStringLiteral("Setup"), QStringLiteral("Lights"),
                                 QStringLiteral("Music")}));
    // The bus sees the focus where the keyboard put it.
    const Node music = waitFor(QStringLiteral("frmMain"), QStringLiteral("Music"), QStringLiteral("push button"));
    EXPECT_TRUE(AtspiClient::waitUntil([&] { return bus.has(music, AtspiClient::Focused); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(AtspiClient::waitUntil([&] { return host->view(Section::Music) && host->view(Section::Music)->isVisible(); }));
}

} // namespace

int main(int argc, char **argv)
{
    keystrel::test::AtspiSession session;
    const std::string why = session.start();
    if (!why.empty()) {
        std::cerr << "access tree test: " << why << "\n";
        return 1;
    }
    int result = 1;
    {
        QApplication qapp(argc, argv);
        QCoreApplication::setApplicationName(QString::fromLatin1(kAppName));
        ::testing::InitGoogleTest(&argc, argv);
        keystrel::test::drainEventsAfterEachTest();
        result = RUN_ALL_TESTS();
    }
    session.stop();
    return result;
}
