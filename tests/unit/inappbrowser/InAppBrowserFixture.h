#pragma once
// Drives the in-app browser plugin on the simulated platform: a command delegate that
// records every answer, an engine whose web view shows an app page, and the simulated
// browser views (toolbar, label, spinner, window).

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Log.h"
#include "platform/sim/SimBrowserViews.h"
#include "plugins/inappbrowser/ODLWKInAppBrowser.h"
#include "support/FakeEngine.h"
#include "support/RecordingDelegate.h"
#include "support/TestSupport.h"

namespace odl::test {

using Answer = RecordingDelegate::Answer;

class InAppBrowserTest : public SimTest {
 public:
  InAppBrowserTest();
  ~InAppBrowserTest() override;

  // Runs an action and the main-loop work it posts.
  void run(const std::string& action, Array arguments = {},
           std::optional<std::string> callbackId = std::string("InAppBrowser1"));
  // open with target "_blank" and the features; the browser is on screen afterwards
  // unless the features say hidden.
  void openInBrowser(const std::string& url, const std::string& features = "");
  std::shared_ptr<SimWebView> browserWebView() const;
  SimBrowserToolbar& toolbar() const;
  std::shared_ptr<SimBrowserWindow> window() const;
  // A top-level navigation of the browser's web view; returns the decision.
  NavigationPolicy navigate(const std::string& url, const std::string& method = "GET",
                            bool commit = false);
  // How a navigation came about, as the web view reports it.
  enum class Origin { UserInMainFrame, ScriptInMainFrame, UserInSubFrame, NewWindowByUser };
  NavigationPolicy navigateFrom(Origin origin, const std::string& url);
  // Runs an injection with a callback and returns the id the browser page was given for
  // its answer (read from the evaluated script).
  std::string injectionId(const std::string& callbackId, const std::string& source = "1+1");
  // The "type" of every event answer (on InAppBrowser1) so far, in order; clears answers.
  std::vector<std::string> takeEventTypes();
  std::vector<Answer> takeAnswers() { return delegate->takeAnswers(); }

  LogCapture logs;
  std::shared_ptr<SimBrowserViews> views;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  // The application's engine: no web view of its own, showing the app's start page.
  std::shared_ptr<FakeEngine> engine =
      std::make_shared<FakeEngine>(FakeEngine::Options{.createsWebView = false});
  std::shared_ptr<ODLWKInAppBrowser> plugin;
};

// The dictionary message of an answer (empty when it has none).
Dictionary messageOf(const Answer& answer);

}  // namespace odl::test
