// The web section's controls, links and browser.
#include "sections/web/web_section.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "forms/form.h"
#include "forms/setting_text.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibrary>
#include <QLineEdit>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

// The toolkit's GUI library exports the setter of the context every GL user
// shares (its own modules call it); no public header declares it.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace keystrel::web {

using forms::Control;
using forms::ControlKind;

namespace {
const QString kArial = QStringLiteral("Arial");
constexpr int kNoticeMs = 8000;

// Why the browser is missing goes to stderr, the journal under systemd:
// the view says only that it is.
void logNotStarted(const QString &why)
{
    std::fprintf(stderr, "keystrel: the web browser was not started: %s\n", why.toLocal8Bit().constData());
    std::fflush(stderr);
}

void dropSharedContext()
{
    QOpenGLContext *context = QOpenGLContext::globalShareContext();
    qt_gl_set_global_share_context(nullptr);
    delete context;
}
} // namespace

void WebSection::reserveSharedContexts()
{
    // The engine draws through a GL context shared with the toolkit's own,
    // and the toolkit shares its contexts only when told so before the
    // application object exists (told later, it says so on stderr, that is
    // into the journal). Told, it makes that context as it starts, unless
    // one is already there, and making it loads the GL driver (on a machine
    // without a GPU driver, a software renderer of some 50 MB) for a section
    // that may never open. So one is put there now and made only when the
    // section first opens.
    if (QCoreApplication::instance() || QOpenGLContext::globalShareContext())
        return;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qt_gl_set_global_share_context(new QOpenGLContext);
    qAddPostRoutine(dropSharedContext);
}

void WebSection::prepareSharedContexts()
{
    QOpenGLContext *context = QOpenGLContext::globalShareContext();
    if (!context) {
        // Nothing reserved before the application object: the attribute
        // comes late (the toolkit warns) but still before the engine loads
        // and before any window draws through GL.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        context = new QOpenGLContext;
        qt_gl_set_global_share_context(context);
        qAddPostRoutine(dropSharedContext);
    }
    if (context->isValid())
        return;
    // Made as the toolkit makes it at its start, only later. Kept even where
    // no GL can be had, and the engine then draws without it.
    context->setScreen(QGuiApplication::primaryScreen());
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
}

WebSection::WebSection(forms::Form &window, Context context)
    : QObject(&window), m_window(window), m_ctx(std::move(context))
{
    for (int n = 1; n <= kQuickLinks; ++n) {
        Control *b = m_window.addControl(ControlKind::PushButton, QStringLiteral("web_QuickLink%1").arg(n));
        b->setBox(QRectF(2 + (n - 1) * 126, 51, n == kQuickLinks ? 127 : 125, 29));
        b->setFont(kArial, 8.25);
        b->setCaption(QStringLiteral("QuickLink%1").arg(n));
        connect(b, &Control::clicked, this, [this, n] { pressQuickLink(n); });
        m_links[static_cast<std::size_t>(n - 1)] = b;
    }
    m_url = m_window.addControl(ControlKind::TextBox, QStringLiteral("web_URL"));
    m_url->setBox(QRectF(2, 84, 978, 21));
    m_url->setFont(kArial, 8.25);
    m_url->setAccessibleName(QStringLiteral("Address"));
    // Enter in the box does what GO does.
    connect(m_url->lineEdit(), &QLineEdit::returnPressed, this, &WebSection::pressGo);
    m_go = m_window.addControl(ControlKind::PushButton, QStringLiteral("web_Go"));
    m_go->setBox(QRectF(982, 84, 30, 20));
    m_go->setFont(kArial, 8.25);
    m_go->setCaption(QStringLiteral("GO"));
    connect(m_go, &Control::clicked, this, &WebSection::pressGo);
    // The browser fills this frame once it exists.
    m_pane = m_window.addControl(ControlKind::Frame, QStringLiteral("web_window"));
    m_pane->setBox(QRectF(2, 108, 1010, 520));
    m_pane->setBackColor(Qt::white);
    m_pane->setBackOpaque(true);
    m_pane->setFont(kArial, 12, true); // for the line that says why there is no browser

    // Over the foot of the page, above the browser.
    m_notice = m_window.addControl(ControlKind::Label, QStringLiteral("web_lblNotice"));
    m_notice->setBox(QRectF(2, 604, 1010, 24));
    m_notice->setFont(kArial, 9.75, true);
    m_notice->setForeColor(QColor(64, 0, 0));
    m_notice->setBackColor(QColor(255, 244, 196));
    m_notice->setBackOpaque(true);
    m_notice->setAlignment(Qt::AlignLeft);
    m_notice->setVisible(false);
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    connect(m_noticeTimer, &QTimer::timeout, this, [this] { m_notice->setVisible(false); });
}

WebSection::~WebSection() = default;

void WebSection::LoadTags()
{
    const std::string &ini = m_ctx.iniPath;
    const std::string section = keys::section::name(3);
    if (Control *title = m_window.control(QStringLiteral("always_lblControl")))
        title->setCaption(forms::fromSettingText(
            ReadSetting(ini, section, keys::section::kMainLabel, keys::section::kMainLabelWebDefault)));
    m_defaultUrl = forms::fromSettingText(
        ReadSetting(ini, section, keys::section::kDefaultURL, keys::section::kDefaultURLDefault));
    for (int n = 1; n <= kQuickLinks; ++n) {
        Control *b = m_links[static_cast<std::size_t>(n - 1)];
        b->setTag(forms::fromSettingText(
            ReadSetting(ini, section, keys::section::quickLinkURL(n), keys::section::kQuickLinkURLWebDefault)));
        b->setCaption(forms::fromSettingText(
            ReadSetting(ini, section, keys::section::quickLinkLabel(n), keys::section::quickLinkLabelWebDefault(n))));
    }
}

void WebSection::load()
{
    LoadTags();
    createBrowser();
    const QString here = m_browser ? m_browser->location() : QString();
    // An empty start page leaves the fresh browser on its blank page.
    if ((here.isEmpty() || here == QLatin1String("http:///")) && !m_defaultUrl.isEmpty())
        navigate(m_defaultUrl);
}

QString WebSection::refusalReason(bool sharedContexts, bool root, const QByteArray &disableSandbox,
                                  const QByteArray &chromiumFlags)
{
    if (!sharedContexts)
        return QStringLiteral("The web browser was not prepared when the panel started.");
    const bool sandboxOff = !disableSandbox.isEmpty() || chromiumFlags.split(' ').contains("--no-sandbox");
    if (root && !sandboxOff)
        return QStringLiteral("The web browser does not run with administrator rights: start the panel as an "
                              "ordinary user.");
    return {};
}

void WebSection::createBrowser()
{
    if (m_browser)
        return;
    prepareSharedContexts();
    m_browserError = refusalReason(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts), geteuid() == 0,
                                   qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
    if (!m_browserError.isEmpty()) {
        m_pane->setCaption(m_browserError);
        logNotStarted(m_browserError);
        return;
    }
    QStringList tried;
    for (const std::string &folder : m_ctx.moduleFolders) {
        const QString path = forms::fromSettingText(folder) + QLatin1Char('/') + QLatin1String(kBrowserModuleName);
        QLibrary module(path);
        auto create = reinterpret_cast<CreateBrowserPaneFn>(module.resolve(kCreateBrowserPaneSymbol));
        if (!create) {
            tried << QStringLiteral("module ") + path + QStringLiteral(": ") + module.errorString();
            continue;
        }
        // The module stays loaded for the rest of the run (QLibrary does not
        // unload what it has not been told to).
        QWidget *host = m_pane->widget();
        m_browser.reset(create(host));
        if (!m_browser)
            tried << QStringLiteral("module ") + path + QStringLiteral(": it made no browser");
        break;
    }
    if (!m_browser) {
        m_browserError = tried.isEmpty() ? QStringLiteral("no folder to load the module from")
                                         : tried.join(QStringLiteral("; "));
        m_pane->setCaption(QStringLiteral("The web browser could not be started."));
        logNotStarted(m_browserError);
        return;
    }
    m_browser->widget()->show();
    m_browser->onLocationChanged = [this](const QString &url) {
        // Whatever is being typed gives way to where the browser now is.
        m_url->setNamedProperty(QStringLiteral("Text"), url);
        emit locationChanged(url);
    };
    m_browser->onLoadFinished = [this](bool ok) { emit loadFinished(ok); };
    m_browser->onNotice = [this](const QString &text) { showNotice(text); };
}

void WebSection::navigate(const QString &address)
{
    m_lastNavigation = address;
    if (m_browser)
        m_browser->navigate(address);
}

void WebSection::pressGo()
{
    const QString address = m_url->caption();
    if (address.isEmpty())
        return;
    navigate(address);
}

void WebSection::pressQuickLink(int n)
{
    if (n < 1 || n > kQuickLinks)
        return;
    m_url->setNamedProperty(QStringLiteral("Text"), m_links[static_cast<std::size_t>(n - 1)]->tag());
    pressGo();
}

void WebSection::openAddress(const QString &address)
{
    m_url->setNamedProperty(QStringLiteral("Text"), address);
    navigate(address);
}

void WebSection::reload()
{
    if (m_browser)
        m_browser->reload();
    else if (!m_lastNavigation.isEmpty())
        navigate(m_lastNavigation);
}

QString WebSection::currentPage() const
{
    const QString here = m_browser ? m_browser->location() : QString();
    return here.isEmpty() ? m_lastNavigation : here;
}

void WebSection::showNotice(const QString &text)
{
    m_notice->setCaption(text);
    m_notice->setVisible(true);
    m_noticeTimer->start(kNoticeMs);
}

} // namespace keystrel::web
