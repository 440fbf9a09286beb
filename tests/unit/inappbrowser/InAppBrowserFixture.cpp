/*
 * Sets up one browser plugin on the simulated platform for each test and gives the tests short
 * calls to drive it. Commands go through invokeAction and the main loop is then drained, so their
 * effects can be checked on the next line. Navigations are put to the browser's web view, which
 * returns the plugin's decision. Answers pile up in the recording delegate until they are taken,
 * and taking them clears them, so a test drains them before the step it wants to examine.
 */
#include "InAppBrowserFixture.h"

namespace odl::test {

// The simulated views and the page URL are in place before the plugin is initialised. The screen
// size is the 400 x 800 that the layout tests calculate with.
InAppBrowserTest::InAppBrowserTest() {
  delegate->runBackgroundWorkAtOnce();
  engine->pageURL = "app://localhost/www/index.html";
  views = installSimBrowserViews(sim());
  sim().simApplication().setScreenBounds(Rect{0, 0, 400, 800});
  plugin = std::make_shared<ODLWKInAppBrowser>();
  plugin->setCommandDelegate(delegate);
  plugin->initWithWebViewEngine(engine);
  plugin->pluginInitialize();
}

// The plugin is disposed of and released while the simulated platform is still up; tearDown comes
// last.
InAppBrowserTest::~InAppBrowserTest() {
  plugin->dispose();
  plugin.reset();
  sim().tearDown();
}

// A failed ASSERT_TRUE leaves this function only, so the calling test goes on after the failure.
void InAppBrowserTest::run(const std::string& action, Array arguments,
                           std::optional<std::string> callbackId) {
  ASSERT_TRUE(plugin->invokeAction(
      action,
      ODLInvokedUrlCommand(std::move(arguments), std::move(callbackId), "InAppBrowser", action)));
  loop().runUntilIdle();
}

void InAppBrowserTest::openInBrowser(const std::string& url, const std::string& features) {
  run("open", Array{Value(url), Value("_blank"), Value(features)});
}

// Null when no browser is open. The cast relies on the simulated platform having made the web
// view.
std::shared_ptr<SimWebView> InAppBrowserTest::browserWebView() const {
  const auto browser = plugin->inAppBrowserViewController();
  return browser ? std::static_pointer_cast<SimWebView>(browser->webView()) : nullptr;
}

// A browser must be open, as the controller is dereferenced unchecked.
SimBrowserToolbar& InAppBrowserTest::toolbar() const {
  return static_cast<SimBrowserToolbar&>(*plugin->inAppBrowserViewController()->toolbar());
}

// Returns the newest window even after it was closed or hidden, so tests can check that it is no
// longer visible.
std::shared_ptr<SimBrowserWindow> InAppBrowserTest::window() const {
  return views->windows().empty() ? nullptr : views->windows().back();
}

NavigationPolicy InAppBrowserTest::navigate(const std::string& url, const std::string& method,
                                            bool commit) {
  NavigationAction action;
  action.request.url = url;
  action.request.mainDocumentURL = url;
  action.request.httpMethod = method;
  action.targetFrameIsMain = true;
  return browserWebView()->simulateNavigation(action, commit);
}

// A sub-frame load keeps another main document URL, and a new window is a navigation with no
// target frame at all, hence the reset. Nothing is committed, so just the decision is tested.
NavigationPolicy InAppBrowserTest::navigateFrom(Origin origin, const std::string& url) {
  NavigationAction action;
  action.request.url = url;
  action.request.mainDocumentURL = url;
  action.targetFrameIsMain = true;
  action.isUserGesture = origin != Origin::ScriptInMainFrame;
  if (origin == Origin::UserInSubFrame) {
    action.targetFrameIsMain = false;
    action.request.mainDocumentURL = "https://example.org/";
  } else if (origin == Origin::NewWindowByUser) {
    action.targetFrameIsMain.reset();
  }
  return browserWebView()->simulateNavigation(action, false);
}

// Runs the injection and cuts the id out of the newest script: the text between the handler's
// opening quote and the next quote. Empty when the script never calls the handler.
std::string InAppBrowserTest::injectionId(const std::string& callbackId,
                                          const std::string& source) {
  run("injectScriptCode", Array{Value(source)}, callbackId);
  const std::string& script = browserWebView()->evaluatedScripts().back();
  const std::string prefix = "_odlMessageHandler(\"";
  const auto start = script.find(prefix);
  if (start == std::string::npos) return {};
  const auto end = script.find('"', start + prefix.size());
  return script.substr(start + prefix.size(), end - start - prefix.size());
}

std::vector<std::string> InAppBrowserTest::takeEventTypes() {
  std::vector<std::string> types;
  for (const auto& answer : takeAnswers()) {
    const Dictionary message = messageOf(answer);
    const Value* type = message.find("type");
    // An answer without a type, such as the plain OK of open, still takes a place in the list, so
    // a test sees surplus answers too.
    types.push_back(type && type->isString() ? type->asString() : "(no event)");
  }
  return types;
}

// A missing result, a missing message and a message of another type all give an empty dictionary,
// so callers can look up keys without checking first.
Dictionary messageOf(const Answer& answer) {
  const auto& message = answer.result ? answer.result->message() : std::nullopt;
  return message && message->isDictionary() ? message->asDictionary() : Dictionary{};
}

}  // namespace odl::test
