// The browser module: the web engine's view set up for a wall panel. Links
// that open a window open in the same view, downloads are refused, requests
// for camera, microphone, location and notifications are refused, and page
// dialogs never wait for an answer, so the rest of the panel keeps running.
#include "sections/web/browser_pane.h"

#include <QVBoxLayout>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace keystrel::web {
namespace {

class KioskPage : public QWebEnginePage
{
public:
    KioskPage(QWebEngineProfile *profile, QObject *parent, std::function<void(const QString &)> notice)
        : QWebEnginePage(profile, parent), m_notice(std::move(notice))
    {
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl &origin, Feature feature) {
                    setFeaturePermission(origin, feature, PermissionDeniedByUser);
                });
        connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
                [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::fullScreenRequested, this,
                [](QWebEngineFullScreenRequest request) { request.reject(); });
    }

protected:
    // A panel has one view: the new window's first address goes to this one.
    QWebEnginePage *createWindow(WebWindowType) override
    {
        auto *opened = new QWebEnginePage(profile(), this);
        connect(opened, &QWebEnginePage::urlChanged, this, [this, opened](const QUrl &url) {
            if (url.isEmpty())
                return;
            setUrl(url);
            opened->deleteLater();
        });
        return opened;
    }

    // The base class asks in a modal box with its own event loop: here the
    // message becomes a line in the view and the page goes on at once.
    void javaScriptAlert(const QUrl &, const QString &msg) override { say(msg); }
    bool javaScriptConfirm(const QUrl &, const QString &msg) override
    {
        say(msg);
        return false;
    }
    bool javaScriptPrompt(const QUrl &, const QString &msg, const QString &, QString *) override
    {
        say(msg);
        return false;
    }

private:
    void say(const QString &msg)
    {
        if (m_notice)
            m_notice(msg);
    }
    std::function<void(const QString &)> m_notice;
};

class EnginePane : public BrowserPane
{
public:
    explicit EnginePane(QWidget *parent)
    {
        m_view = new QWebEngineView(parent);
        auto *layout = new QVBoxLayout(parent);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        // Fingers scroll and pinch-zoom the page.
        m_view->setAttribute(Qt::WA_AcceptTouchEvents);
        QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
        m_page = new KioskPage(profile, m_view, [this](const QString &msg) { notice(msg); });
        m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
        m_page->settings()->setAttribute(QWebEngineSettings::ScrollAnimatorEnabled, true);
        m_view->setPage(m_page);
        QObject::connect(profile, &QWebEngineProfile::downloadRequested, m_view,
                         [this](QWebEngineDownloadRequest *download) {
                             if (download->page() != m_page)
                                 return;
                             download->cancel();
                             notice(QStringLiteral("Downloads are not saved on this panel (%1).")
                                        .arg(download->downloadFileName()));
                         });
        QObject::connect(m_page, &QWebEnginePage::urlChanged, m_view, [this](const QUrl &url) {
            if (onLocationChanged)
                onLocationChanged(url.toString());
        });
        QObject::connect(m_page, &QWebEnginePage::loadFinished, m_view, [this](bool ok) {
            if (onLoadFinished)
                onLoadFinished(ok);
        });
    }

    QWidget *widget() const override { return m_view; }
    void navigate(const QString &address) override { m_page->load(QUrl(address)); }
    QString location() const override { return m_page->url().toString(); }
    void reload() override { m_page->triggerAction(QWebEnginePage::Reload); }

private:
    void notice(const QString &msg)
    {
        if (onNotice)
            onNotice(msg);
    }

    QWebEngineView *m_view = nullptr;
    KioskPage *m_page = nullptr;
};

} // namespace
} // namespace keystrel::web

extern "C" Q_DECL_EXPORT keystrel::web::BrowserPane *keystrel_create_browser_pane(QWidget *parent)
{
    return new keystrel::web::EnginePane(parent);
}
