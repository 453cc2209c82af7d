// The web view with the real web engine (offscreen) against a page server
// the test starts on loopback: quick links, GO, the address box following
// the browser, the page kept while the view is hidden, and the kiosk rules.
#include "sections/web/web_section.h"
#include "forms/control.h"
#include "forms/form.h"
#include "shell/section_host.h"
#include "shell/web_window.h"
#include "support/temp_dir.h"
#include "page_server.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <cstdio>
#include <unistd.h>

using namespace keystrel;
using namespace keystrel::shell;
using keystrel::forms::Control;
using keystrel::test::PageServer;
using keystrel::test::TempDir;

namespace {

// Before the application exists: the engine shares its context with the
// toolkit (reserved as the panel reserves it, made at the first open), draws
// without a GPU, and (for this test process only, when it runs as root as CI
// does) runs without its sandbox, which refuses root.
const bool kEngineSetUp = [] {
    web::WebSection::reserveSharedContexts();
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // A camera and a microphone that exist, so that asking for them reaches
    // the permission request.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --use-fake-device-for-media-stream");
    return true;
}();

constexpr int kWaitMs = 20000;

class WebPanel : public ::testing::Test
{
protected:
    void startPanel(const std::string &section3)
    {
        dir.write("Keystrel.ini", "[Options]\nFullScreen=0\nStartSection=3\n[Section1]\nEnabled=1\n[Section4]\n"
                                  "Enabled=1\n[Section3]\n" + section3);
        host = std::make_unique<SectionHost>(SectionHost::Options{dir.path().string(), {}, true});
        host->start();
        window = static_cast<WebWindow *>(host->view(Section::Web));
        ASSERT_NE(window, nullptr);
        web = window->webSection();
        ASSERT_NE(web->browser(), nullptr) << web->browserError().toStdString();
        view = window->findChild<QWebEngineView *>();
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        host.reset();
        // The views go with deleteLater; the engine's pages must be gone
        // before its profile at the end of the run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString box() const { return web->addressBox()->caption(); }
    QString location() const { return web->browser()->location(); }
    bool waitLocation(const QString &url) const
    {
        return QTest::qWaitFor([&] { return location() == url && box() == url; }, kWaitMs);
    }
    bool waitTitle(const QString &title) const
    {
        return QTest::qWaitFor([&] { return view->page()->title() == title; }, kWaitMs);
    }
    void script(const QString &js) const { view->page()->runJavaScript(js); }
    std::string startKeys() const
    {
        return "DefaultURL=" + server.url("/start.html").toStdString() + "\nQuickLink2URL=" +
               server.url("/a.html").toStdString() + "\nQuickLink2Label=Alpha\nMainLabel=Browse\n";
    }

    PageServer server;
    TempDir dir;
    std::unique_ptr<SectionHost> host;
    WebWindow *window = nullptr;
    web::WebSection *web = nullptr;
    QWebEngineView *view = nullptr;
};

TEST_F(WebPanel, NoWebKeysGiveTheDesignCaptionsAnEmptyStartAndErrLinks)
{
    startPanel("");
    EXPECT_EQ(window->titleLabel()->caption(), QStringLiteral("Section 3"));
    for (int n = 1; n <= 8; ++n) {
        Control *link = window->control(QStringLiteral("web_QuickLink%1").arg(n));
        EXPECT_EQ(link->caption(), QStringLiteral("QuickLink%1").arg(n));
        EXPECT_EQ(link->tag(), QStringLiteral("err"));
    }
    // An empty start page leaves the browser blank and the box empty.
    EXPECT_TRUE(web->defaultUrl().isEmpty());
    EXPECT_TRUE(web->lastNavigation().isEmpty());
    EXPECT_TRUE(box().isEmpty());
    // Quick link 4 has no URL: "err" goes to the box and to the browser.
    web->pressQuickLink(4);
    EXPECT_EQ(box(), QStringLiteral("err"));
    EXPECT_EQ(web->lastNavigation(), QStringLiteral("err"));
    EXPECT_TRUE(server.paths().isEmpty());
    EXPECT_EQ(window->control(QStringLiteral("web_window"))->box(), QRectF(2, 108, 1010, 520));
    EXPECT_EQ(window->control(QStringLiteral("web_Go"))->caption(), QStringLiteral("GO"));
}

TEST_F(WebPanel, QuickLinkAndGoNavigateAndTheBoxFollows)
{
    startPanel(startKeys());
    ASSERT_TRUE(waitLocation(server.url("/start.html")));
    EXPECT_EQ(window->titleLabel()->caption(), QStringLiteral("Browse"));
    EXPECT_EQ(window->control(QStringLiteral("web_QuickLink2"))->caption(), QStringLiteral("Alpha"));

    web->pressQuickLink(2);
    EXPECT_EQ(box(), server.url("/a.html")); // at once, before the page comes
    ASSERT_TRUE(waitLocation(server.url("/a.html")));
    ASSERT_TRUE(waitTitle(QStringLiteral("Alpha")));

    struct
    {
        const char *what;
        QString typed;
        QString handedOver; // what the browser is asked for; empty: nothing
    } const cases[] = {
        {"an empty box does nothing", QString(), QString()},
        {"no scheme is added", QStringLiteral("127.0.0.1:%1/b.html").arg(server.port()),
         QStringLiteral("127.0.0.1:%1/b.html").arg(server.port())},
        {"blanks are not trimmed", QStringLiteral(" x "), QStringLiteral(" x ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString before = web->lastNavigation();
        web->addressBox()->setNamedProperty(QStringLiteral("Text"), c.typed);
        web->pressGo();
        EXPECT_EQ(web->lastNavigation(), c.handedOver.isEmpty() ? before : c.handedOver);
    }
    // None of them reached the page server as a web address.
    EXPECT_FALSE(server.paths().contains(QStringLiteral("/b.html")));

    web->addressBox()->setNamedProperty(QStringLiteral("Text"), server.url("/redirect"));
    web->pressGo();
    // A redirect shows where it led.
    ASSERT_TRUE(waitLocation(server.url("/b.html")));
}

TEST_F(WebPanel, LinksNewWindowsAndInPageStepsUpdateTheBox)
{
    startPanel(startKeys());
    ASSERT_TRUE(waitTitle(QStringLiteral("Start")));
    script(QStringLiteral("document.getElementById('next').click()"));
    ASSERT_TRUE(waitLocation(server.url("/b.html")));
    ASSERT_TRUE(waitTitle(QStringLiteral("Beta")));

    script(QStringLiteral("location.hash = 'part2'"));
    ASSERT_TRUE(waitLocation(server.url("/b.html#part2")));
    script(QStringLiteral("history.pushState({}, '', '/b.html?step=3')"));
    ASSERT_TRUE(waitLocation(server.url("/b.html?step=3")));

    // A link for a new window opens in this view.
    web->addressBox()->setNamedProperty(QStringLiteral("Text"), server.url("/start.html"));
    web->pressGo();
    ASSERT_TRUE(waitTitle(QStringLiteral("Start")));
    script(QStringLiteral("document.getElementById('blank').click()"));
    ASSERT_TRUE(waitLocation(server.url("/a.html")));
    EXPECT_EQ(window->findChildren<QWebEngineView *>().size(), 1);
}

TEST_F(WebPanel, ReturningKeepsThePageAndDoesNotLoadTheStartAgain)
{
    startPanel(startKeys());
    ASSERT_TRUE(waitTitle(QStringLiteral("Start")));
    script(QStringLiteral("document.getElementById('next').click()"));
    ASSERT_TRUE(waitLocation(server.url("/b.html")));

    host->navigate(Section::Web, Section::Media);
    EXPECT_FALSE(window->isVisible());
    host->navigate(Section::Media, Section::Light);
    host->navigate(Section::Light, Section::Web);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->findChild<QWebEngineView *>(), view);
    EXPECT_EQ(location(), server.url("/b.html"));
    EXPECT_EQ(box(), server.url("/b.html"));
    EXPECT_EQ(server.paths().count(QStringLiteral("/start.html")), 1);
}

TEST_F(WebPanel, KioskRefusesDownloadsAndPermissionsAndNeverWaitsOnADialog)
{
    startPanel(startKeys());
    ASSERT_TRUE(waitTitle(QStringLiteral("Start")));
    Control *notice = web->notice();
    EXPECT_FALSE(notice->isVisible());

    script(QStringLiteral("document.getElementById('file').click()"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisible(); }, kWaitMs));
    EXPECT_TRUE(notice->caption().contains(QStringLiteral("manual.bin")));
    EXPECT_EQ(location(), server.url("/start.html"));

    // The page goes on at once after its dialogs; confirm and prompt are
    // answered "cancel".
    script(QStringLiteral("alert('Hello'); document.title = 'after ' + confirm('Sure?') + ' ' + prompt('Name?')"));
    ASSERT_TRUE(waitTitle(QStringLiteral("after false null")));
    EXPECT_EQ(notice->caption(), QStringLiteral("Name?"));

    const struct
    {
        const char *what;
        const char *js;
    } requests[] = {
        {"notifications", "Notification.requestPermission().then(p => document.title = 'n:' + p)"},
        {"location", "navigator.geolocation.getCurrentPosition(() => document.title = 'g:granted',"
                     " e => document.title = 'g:' + e.code)"},
        {"camera", "navigator.mediaDevices.getUserMedia({video: true}).then(() => document.title = 'c:granted',"
                   " e => document.title = 'c:' + e.name)"},
    };
    const char *refused[] = {"n:denied", "g:1", "c:NotAllowedError"};
    for (std::size_t i = 0; i < std::size(requests); ++i) {
        SCOPED_TRACE(requests[i].what);
        script(QString::fromLatin1(requests[i].js));
        EXPECT_TRUE(waitTitle(QString::fromLatin1(refused[i]))) << view->page()->title().toStdString();
    }
}

// What a call writes to stderr (the journal, under systemd), the toolkit's
// warnings included.
template <class Call>
std::string stderrOf(Call call)
{
    std::fflush(stderr);
    FILE *captured = std::tmpfile();
    const int kept = dup(STDERR_FILENO);
    dup2(fileno(captured), STDERR_FILENO);
    call();
    std::fflush(stderr);
    dup2(kept, STDERR_FILENO);
    close(kept);
    std::string text;
    std::rewind(captured);
    for (int c; (c = std::fgetc(captured)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(captured);
    return text;
}

// Without a loadable module the view says the browser could not be started,
// and the log says which file was tried and what the loader said of it;
// the shared context, reserved before the application, is made without the
// toolkit's warning about a late attribute.
TEST(WebEngineStart, AModuleThatDoesNotLoadIsLoggedWithItsPathAndTheLoadersError)
{
    const struct
    {
        const char *what;
        const char *module; // the file's bytes; null: no file
        const char *loaderSays;
    } cases[] = {
        {"no module", nullptr, "No such file or directory"},
        {"not a library", "not a library", "file too short"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("Keystrel.ini", "[Section3]\n");
        const std::string module = dir.file("keystrel-browser.so");
        if (c.module)
            dir.write("keystrel-browser.so", c.module);
        forms::Form form(QStringLiteral("frmWeb"));
        web::WebSection section(form, {dir.file("Keystrel.ini"), {dir.path().string()}});
        const std::string log = stderrOf([&] { section.load(); });
        EXPECT_EQ(section.browser(), nullptr);
        EXPECT_EQ(form.control(QStringLiteral("web_window"))->caption(),
                  QStringLiteral("The web browser could not be started."));
        EXPECT_NE(log.find("keystrel: the web browser was not started: module " + module + ": "), std::string::npos)
            << log;
        EXPECT_NE(log.find(c.loaderSays), std::string::npos) << log;
        EXPECT_EQ(log.find("must be set before"), std::string::npos) << log;
        EXPECT_NE(QOpenGLContext::globalShareContext(), nullptr);
    }
}

TEST(WebEngineStart, RefusedWhereItWouldEndThePanel)
{
    struct
    {
        const char *what;
        bool shared, root;
        QByteArray disable, flags;
        bool refused;
    } const cases[] = {
        {"an ordinary user", true, false, "", "", false},
        {"root with the sandbox on", true, true, "", "--disable-gpu", true},
        {"root, sandbox off by variable", true, true, "1", "", false},
        {"root, sandbox off by flag", true, true, "", "--disable-gpu --no-sandbox", false},
        {"a flag that only looks like it", true, true, "", "--no-sandboxes", true},
        {"contexts not shared", false, false, "", "", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(web::WebSection::refusalReason(c.shared, c.root, c.disable, c.flags).isEmpty(), !c.refused)
            << c.what;
}

} // namespace
