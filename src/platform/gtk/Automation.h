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

// Turns automation on for this process.
void enableAutomation();
bool automationEnabled();

// Called for each new web context: until a session starts, the newest one allows
// automation.
void prepareContextForAutomation(WebKitWebContext* context);

// Called for each new web view: the newest one created before a session starts is the
// application's, the one the session drives.
void noteAutomationWebView(WebKitWebView* webView);

// The name a session reports as its browserName: the one WebKitWebDriver's clients ask
// for by default (the driver compares a requested browserName with this one name).
inline constexpr const char* kAutomationBrowserName = "MiniBrowser";

// What a driven web view loads after refusing a navigation: no scheme serves it, so the
// load fails at once and the driver, which waits for a page load, answers at once. The
// web view keeps its page, and its delegates never hear of this load.
inline constexpr const char* kRefusedNavigationURI = "ondrel-refused:navigation";
// Whether `webView` is busy with that load.
bool isRefusedNavigationLoad(WebKitWebView* webView);

}  // namespace odl::gtk
