// The web section on the web window: eight quick links, the address box and
// GO, the embedded browser (created when the view loads, which is the first
// time the section opens), and a line for what the browser refuses.
#pragma once

#include "sections/web/browser_pane.h"

#include <QObject>
#include <QString>
#include <array>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace keystrel::forms {
class Control;
class Form;
} // namespace keystrel::forms

namespace keystrel::web {

class WebSection : public QObject
{
    Q_OBJECT
public:
    struct Context
    {
        std::string iniPath;
        // Folders searched for the browser module, in order.
        std::vector<std::string> moduleFolders;
    };
    static constexpr int kQuickLinks = 8;

    // Adds the section's controls to the window; call before the skin pass.
    WebSection(forms::Form &window, Context context);
    ~WebSection() override;

    // The load's part after the skin pass: the links, the browser, the start page.
    void load();
    // Reads the title, the start page and the quick links.
    void LoadTags();
    void pressGo();
    void pressQuickLink(int n);
    // An address from outside the panel (the house's command): shown in the
    // box and loaded, as GO would.
    void openAddress(const QString &address);
    void reload();
    // The page shown: the browser's location, or the address last handed
    // over while there is no browser.
    QString currentPage() const;

    // Why the web engine must not be started in this process, or empty: it
    // needs the toolkit's shared contexts, and it ends the whole process when
    // run as root with its sandbox.
    static QString refusalReason(bool sharedContexts, bool root, const QByteArray &disableSandbox,
                                 const QByteArray &chromiumFlags);

    // Call before the application object exists: has the toolkit share its
    // GL contexts, with the one the engine shares with it put in place but
    // not made, so that no GL driver loads before the section opens.
    static void reserveSharedContexts();
    // Makes the GL context the engine shares with the toolkit, unless it is
    // made (reserving it now if nothing did before the application).
    static void prepareSharedContexts();

    BrowserPane *browser() const { return m_browser.get(); }
    const QString &defaultUrl() const { return m_defaultUrl; }
    // The address last handed to the browser, as it was handed over.
    const QString &lastNavigation() const { return m_lastNavigation; }
    // Why the browser could not be created; empty when it was.
    const QString &browserError() const { return m_browserError; }
    forms::Control *addressBox() const { return m_url; }
    forms::Control *notice() const { return m_notice; }

signals:
    void locationChanged(const QString &url);
    void loadFinished(bool ok);

private:
    void createBrowser();
    void navigate(const QString &address);
    void showNotice(const QString &text);

    forms::Form &m_window;
    Context m_ctx;
    std::array<forms::Control *, kQuickLinks> m_links{};
    forms::Control *m_url = nullptr;
    forms::Control *m_go = nullptr;
    forms::Control *m_pane = nullptr;
    forms::Control *m_notice = nullptr;
    QTimer *m_noticeTimer = nullptr;
    std::unique_ptr<BrowserPane> m_browser;
    QString m_defaultUrl;
    QString m_lastNavigation;
    QString m_browserError;
};

} // namespace keystrel::web
