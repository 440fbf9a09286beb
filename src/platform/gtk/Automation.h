#pragma once
// WebDriver automation of the application (`ondrel run APP --automation`): WebKit's own
// WebDriver server (WebKitWebDriver) starts the host and opens an automation session on
// it. The web context of the application's web view allows automation; its
// sessions are given the application's web view as their browsing context, so a driver
// works on the application itself, with the native plugins in place. Web views created
// while automation is on are marked as controlled by automation, as WebKit requires.

#include <webkit/webkit.h>

#include <string>

namespace odl::gtk {

// Turns automation on for this process, naming the application to the driver.
void enableAutomation(const std::string& applicationName);
bool automationEnabled();

// Called for each new web context: until a session starts, the newest one allows
// automation.
void prepareContextForAutomation(WebKitWebContext* context);

// Called for each new web view: the newest one created before a session starts is the
// application's, the one the session drives.
void noteAutomationWebView(WebKitWebView* webView);

}  // namespace odl::gtk
