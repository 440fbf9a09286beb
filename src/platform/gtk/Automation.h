#pragma once
// WebDriver automation of the application (`ondrel run APP --automation`): WebKit's own
// WebDriver server (WebKitWebDriver) starts the host and opens an automation session on
// it. The web context of the application's web view allows automation; its
// sessions are given the application's web view as their browsing context, so a driver
// works on the application itself, with the native plugins in place. Web views created
// while automation is on are marked as controlled by automation, as WebKit requires.

#include <webkit/webkit.h>

#include <string>
#include <string_view>

namespace odl::gtk {

// Turns automation on for this process; sessions report `browserName` (the application's
// display name), which WebKitWebDriver compares with the name a client asks for.
void enableAutomation(std::string browserName);
bool automationEnabled();

// Called for each new web context: until a session starts, the newest one allows
// automation.
void prepareContextForAutomation(WebKitWebContext* context);

// Called for each new web view: the newest one created before a session starts is the
// application's, the one the session drives.
void noteAutomationWebView(WebKitWebView* webView);

// What a driven web view loads after refusing a navigation: no scheme serves it, so the
// load fails at once and the driver, which waits for a page load, answers at once. The
// web view keeps its page, and its delegates never hear of this load.
inline constexpr const char* kRefusedNavigationURI = "ondrel-refused:navigation";
// Whether `webView` is busy with that load.
bool isRefusedNavigationLoad(WebKitWebView* webView);
// Notes that the driven web view refused a navigation to `url`, for `ondrel webdriver`
// (AutomationReport.h), which answers the driver's Navigate To with an error.
void noteRefusedNavigation(std::string_view url);

}  // namespace odl::gtk
