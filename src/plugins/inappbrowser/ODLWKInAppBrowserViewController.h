#pragma once
// The screen of the in-app browser: a web view of its own, a toolbar with close, back and
// forward buttons, an address label and an activity spinner, laid out by the browser
// options. It keeps the buttons and the label current while pages load and passes every
// navigation event and page message on to its navigation delegate (the plugin), which
// decides and reports. The web view shares the application's website data (cookies) but
// has only the "ondrel_iab" message channel: no bridge, no application scheme, no
// shared schemes such as "odlfile".

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Value.h"
#include "platform/BrowserViews.h"
#include "platform/WebView.h"
#include "plugins/inappbrowser/ODLInAppBrowserOptions.h"

namespace odl {

class ODLWKInAppBrowserUIDelegate;

inline constexpr const char* kIABMessageHandlerName = "ondrel_iab";

// What the browser view controller passes on (implemented by the plugin).
class ODLWKInAppBrowserNavigationDelegate {
 public:
  virtual ~ODLWKInAppBrowserNavigationDelegate() = default;
  virtual void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                               std::function<void(NavigationPolicy)> decide) = 0;
  virtual void didStartProvisionalNavigation(WebView& webView) = 0;
  virtual void didFinishNavigation(WebView& webView) = 0;
  virtual void didFailNavigation(WebView& webView, const WebError& error) = 0;
  virtual void didReceiveScriptMessage(const ScriptMessage& message) = 0;
  // The browser went off screen for good.
  virtual void browserExit() = 0;
};

class ODLWKInAppBrowserViewController
    : public WebViewNavigationDelegate,
      public ScriptMessageHandler,
      public std::enable_shared_from_this<ODLWKInAppBrowserViewController> {
 public:
  static constexpr double kToolbarHeight = 44;
  static constexpr double kLocationBarHeight = 21;
  static constexpr double kFooterHeight = 65;
  static constexpr double kLabelInset = 5;
  static constexpr double kSpinnerSize = 20;
  static constexpr double kNavigationButtonSpace = 20;

  // The browser window for `options`, its web view configured from the application's
  // `settings`. Nothing when the platform has no web view or no
  // browser views.
  static std::shared_ptr<ODLWKInAppBrowserViewController> create(
      const ODLInAppBrowserOptions& options, const Dictionary& settings);

  void showLocationBar(bool show);
  void showToolBar(bool show, const std::string& toolbarPosition);
  void setCloseButtonTitle(const std::optional<std::string>& title,
                           const std::optional<std::string>& colorString, std::size_t index);
  void navigateTo(const std::string& url);
  // Ends the browser: it leaves the screen and the navigation delegate's browserExit runs.
  void close();
  void goBack();
  void goForward();
  void rePositionViews();
  void setWebViewFrame(const Rect& frame);
  static Color colorFromHexString(const std::string& hex);

  // ---- Presentation ----
  // The window that shows the browser (none while it is off screen).
  void setPresentingWindow(std::weak_ptr<BrowserWindow> window) { window_ = std::move(window); }
  void viewWillAppear() { rePositionViews(); }
  void viewDidDisappear();
  // Releases the web view and the links back (the browser is being dropped).
  void tearDown();

  // ---- Roles ----
  void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                       std::function<void(NavigationPolicy)> decide) override;
  void didStartProvisionalNavigation(WebView& webView) override;
  void didFinishNavigation(WebView& webView) override;
  void didFailProvisionalNavigation(WebView& webView, const WebError& error) override;
  void didFailNavigation(WebView& webView, const WebError& error) override;
  void didReceiveScriptMessage(const ScriptMessage& message) override;

  void setNavigationDelegate(std::weak_ptr<ODLWKInAppBrowserNavigationDelegate> delegate) {
    navigationDelegate_ = std::move(delegate);
  }

  // ---- State ----
  const ODLInAppBrowserOptions& browserOptions() const { return browserOptions_; }
  const Value* settingForKey(std::string_view key) const;
  const std::string& currentURL() const { return currentURL_; }
  std::shared_ptr<View> view() const { return view_; }
  std::shared_ptr<WebView> webView() const { return webView_; }
  std::shared_ptr<BrowserToolbar> toolbar() const { return toolbar_; }
  std::shared_ptr<BrowserLabel> addressLabel() const { return addressLabel_; }
  std::shared_ptr<ActivityIndicator> spinner() const { return spinner_; }
  std::shared_ptr<ODLWKInAppBrowserUIDelegate> webViewUIDelegate() const { return uiDelegate_; }
  // The status-bar height by which the last browser's web view was shortened.
  static double lastReducedStatusBarHeight();

  ODLWKInAppBrowserViewController(const ODLInAppBrowserOptions& options, Dictionary settings);

 private:
  bool createViews();
  WebViewConfiguration configuration();
  void buildToolbarItems();
  void updateButtons();
  void failed(const char* operation, const WebError& error);
  std::string localized(const std::string& key) const;

  ODLInAppBrowserOptions browserOptions_;
  Dictionary settings_;
  std::string currentURL_;
  std::shared_ptr<View> view_;
  std::shared_ptr<WebView> webView_;
  std::shared_ptr<BrowserToolbar> toolbar_;
  std::shared_ptr<BrowserLabel> addressLabel_;
  std::shared_ptr<ActivityIndicator> spinner_;
  std::shared_ptr<ODLWKInAppBrowserUIDelegate> uiDelegate_;
  std::weak_ptr<ODLWKInAppBrowserNavigationDelegate> navigationDelegate_;
  std::weak_ptr<BrowserWindow> window_;
  std::optional<std::size_t> backIndex_, forwardIndex_;
  // Set from close() until the browser has disappeared; a closing browser ignores a
  // second close.
  bool exiting_ = false;
};

}  // namespace odl
