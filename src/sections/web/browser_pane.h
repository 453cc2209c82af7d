// The embedded browser as the web section sees it: navigate, the current
// location, and notes about what changed. The engine behind it lives in a
// module of its own that is loaded the first time the web section opens, so
// the panel starts without the web engine in memory.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace keystrel::web {

class BrowserPane
{
public:
    virtual ~BrowserPane() = default;

    // The widget that shows the pages; owned by the parent given at creation.
    virtual QWidget *widget() const = 0;
    // Loads the address as it stands: no scheme is added, nothing trimmed.
    virtual void navigate(const QString &address) = 0;
    // The current location; empty before anything was loaded.
    virtual QString location() const = 0;
    // Loads the current page again.
    virtual void reload() { navigate(location()); }

    // The location changed (a navigation, a redirect, an in-page step).
    std::function<void(const QString &)> onLocationChanged;
    // A page finished loading (true) or failed (false).
    std::function<void(bool)> onLoadFinished;
    // A short line for the user: a refused download, a page's message.
    std::function<void(const QString &)> onNotice;
};

// The module's one exported function (extern "C", no name mangling).
using CreateBrowserPaneFn = BrowserPane *(*)(QWidget *parent);
inline constexpr const char *kCreateBrowserPaneSymbol = "keystrel_create_browser_pane";
inline constexpr const char *kBrowserModuleName = "keystrel-browser.so";

} // namespace keystrel::web
