/*
 * Builds a browser screen from a web view, a toolbar, an address label and a spinner, and passes
 * the web view's events on to a navigation delegate. Creation has two steps, because the views and
 * button actions need pointers to a controller that a shared pointer already owns. Page events
 * first update the label, buttons and spinner, then go to the delegate, which also decides on
 * navigations. Closing runs from a posted task through the window's dismissal to the delegate's
 * browserExit, while tearDown detaches the web view. The last status-bar reduction is shared by
 * the whole process, so both ending paths set it back to zero.
 */
#include "plugins/inappbrowser/ODLWKInAppBrowserViewController.h"

#include <cstdlib>

#include "base/Log.h"
#include "bridge/ODLPreferenceTable.h"
#include "bridge/ODLPreferences.h"
#include "platform/Platform.h"
#include "platform/URL.h"
#include "webview/ODLWKInAppBrowserUIDelegate.h"
#include "webview/ODLWebViewProcessPoolFactory.h"
#include "webview/ODLWebViewWeakScriptMessageHandler.h"

namespace odl {
namespace {

// Shared by every browser of the process: the status-bar height by which the web view was
// last shortened, so that showing the browser again does not shorten it twice.
double& lastReduction() {
  static double height = 0;
  return height;
}

const Color kDefaultCloseTint{60.0 / 255, 136.0 / 255, 230.0 / 255, 1};

// Gives nothing when the bundle has no display name or holds a value that is not a string.
std::optional<std::string> displayName() {
  const Value* name = platform().mainBundle().objectForInfoDictionaryKey("CFBundleDisplayName");
  if (name && name->isString()) return name->asString();
  return std::nullopt;
}

}  // namespace

double ODLWKInAppBrowserViewController::lastReducedStatusBarHeight() {
  return lastReduction();
}

// Builds no views: weak_from_this and shared_from_this do not work until a shared pointer owns the
// object, so create does that part afterwards.
ODLWKInAppBrowserViewController::ODLWKInAppBrowserViewController(
    const ODLInAppBrowserOptions& options, Dictionary settings)
    : browserOptions_(options), settings_(std::move(settings)) {}

std::shared_ptr<ODLWKInAppBrowserViewController> ODLWKInAppBrowserViewController::create(
    const ODLInAppBrowserOptions& options, const Dictionary& settings) {
  auto controller = std::make_shared<ODLWKInAppBrowserViewController>(options, settings);
  controller->uiDelegate_ = std::make_shared<ODLWKInAppBrowserUIDelegate>(displayName());
  // Must precede createViews, which hands this delegate to the web view. Every path that gives the
  // controller up clears the link again: the failure branch below and tearDown.
  controller->uiDelegate_->setViewController(controller);
  if (!controller->createViews()) {
    controller->uiDelegate_->setViewController(nullptr);
    return nullptr;
  }
  return controller;
}

const Value* ODLWKInAppBrowserViewController::settingForKey(std::string_view key) const {
  return ondrelSettingForKey(settings_, key);
}

std::string ODLWKInAppBrowserViewController::localized(const std::string& key) const {
  return platform().mainBundle().localizedString(key);
}

WebViewConfiguration ODLWKInAppBrowserViewController::configuration() {
  WebViewConfiguration configuration;
  configuration.userContentController = std::make_shared<UserContentController>();
  configuration.servesSharedSchemes = false;
  // The appended text is used only when no override is set, since createViews then replaces the
  // whole user agent.
  const auto append = ondrelStringSettingForKey(settings_, pref::AppendUserAgent);
  if (append && !settingForKey(pref::OverrideUserAgent)) {
    configuration.applicationNameForUserAgent = *append;
  }
  configuration.processPool = ODLWebViewProcessPoolFactory::sharedFactory().sharedProcessPool();
  // shared_from_this throws unless a shared pointer already owns the controller. The name
  // registered here is the one tearDown removes and didReceiveScriptMessage checks, so the three
  // must stay the same.
  configuration.userContentController->addScriptMessageHandler(
      std::make_shared<ODLWebViewWeakScriptMessageHandler>(
          std::static_pointer_cast<ScriptMessageHandler>(shared_from_this())),
      kIABMessageHandlerName);
  configuration.allowsInlineMediaPlayback = browserOptions_.allowinlinemediaplayback;
  configuration.mediaTypesRequiringUserActionForPlayback =
      browserOptions_.mediaplaybackrequiresuseraction ? MediaTypes::All : MediaTypes::None;
  // With no preference set, the empty optional equals neither string and the configuration keeps
  // its default mode.
  const auto mode = ondrelStringSettingForKey(settings_, pref::PreferredContentMode);
  if (mode == "mobile") configuration.preferredContentMode = ContentMode::Mobile;
  if (mode == "desktop") configuration.preferredContentMode = ContentMode::Desktop;
  return configuration;
}

// Returns false when the view service or the web view is not available; create then discards the
// controller. The toolbar, label and spinner exist once this returns true, which is why the page
// events use them without a null check.
bool ODLWKInAppBrowserViewController::createViews() {
  const auto views = platform().service<BrowserViews>();
  if (!views) return false;
  view_ = platform().createView(platform().application().screenBounds());
  const Rect bounds = view_->bounds();
  const bool toolbarIsAtTop = browserOptions_.toolbarposition == "top";

  // The web view starts at the top of the view and gives up the footer height when the location
  // bar is wanted, else the toolbar height. A toolbar at the top moves it down only later, in
  // rePositionViews or showToolBar.
  Rect webViewBounds = bounds;
  webViewBounds.height -= browserOptions_.location ? kFooterHeight : kToolbarHeight;
  webView_ = platform().createWebView(webViewBounds, configuration());
  if (!webView_) return false;
  webView_->setInspectable(ondrelBoolSettingForKey(settings_, pref::InspectableWebview, true));
  view_->addSubview(webView_);
  view_->sendSubviewToBack(webView_);
  webView_->setNavigationDelegate(weak_from_this());
  webView_->setUIDelegate(uiDelegate_);
  webView_->setBackgroundColor(Color{1, 1, 1, 1});
  if (const auto agent = ondrelStringSettingForKey(settings_, pref::OverrideUserAgent)) {
    webView_->setCustomUserAgent(*agent);
  }
  webView_->setAllowsLinkPreview(false);
  webView_->setAllowsBackForwardNavigationGestures(false);

  const Rect webFrame = webView_->frame();
  spinner_ = views->createActivityIndicator(Rect{webFrame.x + webFrame.width / 2,
                                                 webFrame.y + webFrame.height / 2, kSpinnerSize,
                                                 kSpinnerSize});
  spinner_->stopAnimating();

  const double toolbarY = toolbarIsAtTop ? 0 : bounds.height - kToolbarHeight;
  toolbar_ = views->createToolbar(Rect{0, toolbarY, bounds.width, kToolbarHeight});
  if (const auto& color = browserOptions_.toolbarcolor) {
    toolbar_->setBarTintColor(colorFromHexString(*color));
  }
  if (!browserOptions_.toolbartranslucent) toolbar_->setTranslucent(false);

  // With the toolbar at the top the label takes the bottom edge of the view; otherwise it starts
  // one footer height above the bottom, leaving room for the toolbar beneath it.
  const double labelY =
      toolbarIsAtTop ? bounds.height - kLocationBarHeight : bounds.height - kFooterHeight;
  addressLabel_ =
      views->createLabel(Rect{kLabelInset, labelY, bounds.width - kLabelInset, kLocationBarHeight});
  addressLabel_->setText(localized("Loading..."));

  // Needs toolbar_ to exist already, because it ends by setting the items on it.
  buildToolbarItems();
  view_->setBackgroundColor(Color{0, 0, 0, 0});
  view_->addSubview(toolbar_->view());
  view_->addSubview(addressLabel_->view());
  view_->addSubview(spinner_->view());
  return true;
}

void ODLWKInAppBrowserViewController::buildToolbarItems() {
  // The toolbar belongs to the controller and keeps these actions, so a strong pointer in them
  // would form a cycle and the controller would never be freed. A tap after the controller is gone
  // does nothing.
  const std::weak_ptr<ODLWKInAppBrowserViewController> weak = weak_from_this();
  const auto act = [weak](void (ODLWKInAppBrowserViewController::*method)()) {
    return [weak, method] {
      if (const auto self = weak.lock()) ((*self).*method)();
    };
  };
  BarButtonItem close{BarButtonItem::Kind::Done,
                      "",
                      0,
                      std::nullopt,
                      true,
                      act(&ODLWKInAppBrowserViewController::close)};
  const BarButtonItem flexible{BarButtonItem::Kind::FlexibleSpace, "", 0, std::nullopt, true, {}};
  const BarButtonItem fixed{
      BarButtonItem::Kind::FixedSpace, "", kNavigationButtonSpace, std::nullopt, true, {}};
  std::optional<Color> navigationTint;
  if (const auto& color = browserOptions_.navigationbuttoncolor) {
    navigationTint = colorFromHexString(*color);
  }
  const BarButtonItem back{BarButtonItem::Kind::Plain,
                           "◄",
                           0,
                           navigationTint,
                           true,
                           act(&ODLWKInAppBrowserViewController::goBack)};
  const BarButtonItem forward{BarButtonItem::Kind::Plain,
                              "►",
                              0,
                              navigationTint,
                              true,
                              act(&ODLWKInAppBrowserViewController::goForward)};

  std::vector<BarButtonItem> items;
  // Without navigation buttons both indices stay unset, and updateButtons takes that as its sign
  // to do nothing.
  if (browserOptions_.hidenavigationbuttons) {
    items =
        browserOptions_.lefttoright ? std::vector{flexible, close} : std::vector{close, flexible};
  } else if (browserOptions_.lefttoright) {
    items = {back, fixed, forward, flexible, close};
    // The indices are positions in the list just above and must change with it: here back is 0,
    // fixed 1 and forward 2. In the other order close and the flexible space come first, so back
    // is 2 and forward 4.
    backIndex_ = 0;
    forwardIndex_ = 2;
  } else {
    items = {close, flexible, back, fixed, forward};
    backIndex_ = 2;
    forwardIndex_ = 4;
  }
  toolbar_->setItems(std::move(items));
}

// Replaces the whole item at the index with a new close button, so the caller must pass the close
// button's own position: 0 by default, or with lefttoright the last one, which is 4, or 1 when the
// navigation buttons are hidden. An index past the end is ignored. Without a title the button is
// of the Done kind, and without a colour it gets the default tint.
void ODLWKInAppBrowserViewController::setCloseButtonTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& colorString,
    std::size_t index) {
  if (!toolbar_) return;
  auto items = toolbar_->items();
  if (index >= items.size()) return;
  const std::weak_ptr<ODLWKInAppBrowserViewController> weak = weak_from_this();
  BarButtonItem close;
  close.kind = title ? BarButtonItem::Kind::Plain : BarButtonItem::Kind::Done;
  close.title = title.value_or("");
  close.tint = colorString ? colorFromHexString(*colorString) : kDefaultCloseTint;
  close.action = [weak] {
    if (const auto self = weak.lock()) self->close();
  };
  items[index] = std::move(close);
  toolbar_->setItems(std::move(items));
}

// Drops the leading '#' and reads the rest as one hexadecimal number, two digits to a channel. For
// "#3c88e6" the shifts give 60, 136 and 230, the same colour as kDefaultCloseTint. An empty string
// reads as 0, which is opaque black.
Color ODLWKInAppBrowserViewController::colorFromHexString(const std::string& hex) {
  const std::string digits = hex.empty() ? std::string() : hex.substr(1);
  const unsigned long v = std::strtoul(digits.c_str(), nullptr, 16);
  return Color{static_cast<double>((v >> 16) & 255) / 255,
               static_cast<double>((v >> 8) & 255) / 255, static_cast<double>(v & 255) / 255, 1};
}

void ODLWKInAppBrowserViewController::setWebViewFrame(const Rect& frame) {
  log("Setting the WebView's frame to " + rectText(frame));
  if (webView_) webView_->setFrame(frame);
}

void ODLWKInAppBrowserViewController::showLocationBar(bool show) {
  if (!addressLabel_ || !webView_) return;
  const auto label = addressLabel_->view();
  // Hidden differing from the wish means the label is already as asked: a visible label has hidden
  // false, and show true differs from it, so nothing is done.
  if (label->isHidden() != show) return;
  const Rect bounds = view_->bounds();
  // Starts from the full bounds and not from the current frame, so repeated toggling cannot add up
  // reductions.
  Rect webFrame = bounds;
  if (show) {
    label->setHidden(false);
    webFrame.height -= toolbar_->view()->isHidden() ? kLocationBarHeight : kFooterHeight;
    setWebViewFrame(webFrame);
    Rect labelFrame = label->frame();
    // The label begins where the web view's height ends, so it has to be placed after that height
    // is known.
    labelFrame.y = webFrame.height;
    label->setFrame(labelFrame);
  } else {
    label->setHidden(true);
    if (!toolbar_->view()->isHidden()) webFrame.height -= kToolbarHeight;
    setWebViewFrame(webFrame);
  }
}

void ODLWKInAppBrowserViewController::showToolBar(bool show, const std::string& toolbarPosition) {
  if (!toolbar_ || !webView_) return;
  const auto bar = toolbar_->view();
  const auto label = addressLabel_->view();
  if (bar->isHidden() != show) return;
  const bool labelVisible = !label->isHidden();
  Rect webFrame = view_->bounds();
  if (show) {
    bar->setHidden(false);
    webFrame.height -= labelVisible ? kFooterHeight : kToolbarHeight;
    if (labelVisible) {
      Rect labelFrame = label->frame();
      labelFrame.y = webFrame.height;
      label->setFrame(labelFrame);
    }
    // The height was already reduced above, so only the origin moves down here. Hiding the toolbar
    // starts again from the bounds and so undoes the shift.
    if (toolbarPosition == "top") webFrame.y += bar->frame().height;
  } else {
    bar->setHidden(true);
    if (labelVisible) {
      webFrame.height -= kLocationBarHeight;
      Rect labelFrame = label->frame();
      labelFrame.y = webFrame.height;
      label->setFrame(labelFrame);
    }
  }
  setWebViewFrame(webFrame);
}

void ODLWKInAppBrowserViewController::rePositionViews() {
  if (!webView_) return;
  const Rect current = webView_->frame();
  Rect frame{0, 0, current.width, current.height};
  const double statusBar = platform().service<BrowserViews>()
                               ? platform().service<BrowserViews>()->statusBarHeight()
                               : 0;
  frame.y = statusBar;
  // Gives back the previous reduction before taking the new one. A web view 600 high under a
  // status bar of 20 becomes 600 - 20 + 0 = 580; shown again it stays 580 - 20 + 20 = 580. If the
  // bar grows to 40, the result is 580 - 40 + 20 = 560.
  frame.height = frame.height - statusBar + lastReduction();
  // Has to follow the height calculation, which still needs the old value.
  lastReduction() = statusBar;
  if (browserOptions_.toolbar && browserOptions_.toolbarposition == "top") {
    // The toolbar goes directly below the status bar and the web view directly below the toolbar.
    frame.y += kToolbarHeight;
    Rect barFrame = toolbar_->view()->frame();
    barFrame.y = statusBar;
    toolbar_->view()->setFrame(barFrame);
  }
  webView_->setFrame(frame);
}

void ODLWKInAppBrowserViewController::navigateTo(const std::string& url) {
  if (!webView_) return;
  const auto parsed = URL::parse(url);
  if (parsed && parsed->isFileURL()) {
    // The file itself is also passed as the second argument, which in WebKit names the location
    // the page may read, so access is not widened to its directory.
    webView_->loadFileURL(url, url);
    return;
  }
  URLRequest request;
  request.url = url;
  // Equal URLs are how decidePolicyForNavigationAction recognises a top-level load and updates the
  // address to show.
  request.mainDocumentURL = url;
  webView_->loadRequest(request);
}

void ODLWKInAppBrowserViewController::goBack() {
  if (webView_) webView_->goBack();
}

void ODLWKInAppBrowserViewController::goForward() {
  if (webView_) webView_->goForward();
}

// The work is posted to the run loop and so happens after the caller has returned. The flag is
// tested twice because two calls can both post before either task runs; the second task then finds
// exiting_ set and stops.
void ODLWKInAppBrowserViewController::close() {
  if (exiting_) return;
  currentURL_.clear();
  const std::weak_ptr<ODLWKInAppBrowserViewController> weak = weak_from_this();
  platform().runLoop().post([weak] {
    const auto self = weak.lock();
    if (!self || self->exiting_) return;
    self->exiting_ = true;
    // A value left over here would be added to the next browser's full-height web view, for
    // example 600 - 20 + 20, and leave it unshortened.
    lastReduction() = 0;
    const auto window = self->window_.lock();
    if (window && window->isVisible()) {
      window->dismiss(true, [weak] {
        if (const auto controller = weak.lock()) controller->viewDidDisappear();
      });
    } else {
      // Off screen (hidden, or never shown): nothing to dismiss, the browser ends now.
      self->viewDidDisappear();
    }
  });
}

// Acts only while a close is under way, so a window that merely gets hidden does not end the
// browser. The flag is cleared before the delegate is told, so a second call for the same close
// reports nothing.
void ODLWKInAppBrowserViewController::viewDidDisappear() {
  if (!exiting_) return;
  exiting_ = false;
  if (const auto delegate = navigationDelegate_.lock()) delegate->browserExit();
}

void ODLWKInAppBrowserViewController::tearDown() {
  // The shortened web view goes away with the browser.
  lastReduction() = 0;
  if (webView_) {
    // The handler is reached through the web view's configuration, so it must be removed before
    // the web view is released. A second tearDown finds webView_ null and skips this block, as do
    // later calls such as navigateTo and goBack.
    webView_->configuration().userContentController->removeScriptMessageHandler(
        kIABMessageHandlerName);
    webView_->stopLoading();
    webView_->removeFromSuperview();
    webView_->setUIDelegate({});
    webView_->setNavigationDelegate({});
    webView_.reset();
  }
  if (uiDelegate_) uiDelegate_->setViewController(nullptr);
  // Comes last; from here on no event reaches the delegate, and a navigation still asking for a
  // decision is cancelled.
  navigationDelegate_.reset();
}

// ---- Page events ----

void ODLWKInAppBrowserViewController::updateButtons() {
  // Works on a copy of the items and sets the list again, so changes made by setCloseButtonTitle
  // are kept.
  if (!toolbar_ || !webView_ || !backIndex_ || !forwardIndex_) return;
  auto items = toolbar_->items();
  if (*backIndex_ < items.size()) items[*backIndex_].enabled = webView_->canGoBack();
  if (*forwardIndex_ < items.size()) items[*forwardIndex_].enabled = webView_->canGoForward();
  toolbar_->setItems(std::move(items));
}

void ODLWKInAppBrowserViewController::decidePolicyForNavigationAction(
    WebView& webView, const NavigationAction& action,
    std::function<void(NavigationPolicy)> decide) {
  // A frame inside the page has its own URL but the page's main document URL, so the two differ
  // and the address keeps naming the page.
  if (action.request.url == action.request.mainDocumentURL) currentURL_ = action.request.url;
  if (const auto delegate = navigationDelegate_.lock()) {
    delegate->decidePolicyForNavigationAction(webView, action, std::move(decide));
  } else {
    // WebKit expects an answer to each decision request, so without a delegate the load is refused
    // here. With one, the duty to call decide passes to it.
    decide(NavigationPolicy::Cancel);
  }
}

void ODLWKInAppBrowserViewController::didStartProvisionalNavigation(WebView& webView) {
  // Only the main frame's loads start: the page the label shows next, also when the page
  // moved itself by script (which the decision cannot place in a frame).
  if (!webView.url().empty()) currentURL_ = webView.url();
  addressLabel_->setText(localized("Loading..."));
  updateButtons();
  log(browserOptions_.hidespinner ? "Yes" : "No");
  if (!browserOptions_.hidespinner) spinner_->startAnimating();
  if (const auto delegate = navigationDelegate_.lock()) {
    delegate->didStartProvisionalNavigation(webView);
  }
}

void ODLWKInAppBrowserViewController::didFinishNavigation(WebView& webView) {
  // Shows the address remembered from the decision or the start of the load; it is empty if close
  // has cleared it since.
  addressLabel_->setText(currentURL_);
  updateButtons();
  spinner_->stopAnimating();
  if (const auto delegate = navigationDelegate_.lock()) delegate->didFinishNavigation(webView);
}

// Common part of both failure events; the operation name serves only the log. The label keeps the
// error text until another load starts or finishes.
void ODLWKInAppBrowserViewController::failed(const char* operation, const WebError& error) {
  log(std::string("webView:") + operation + " - " + std::to_string(error.code) + ": " +
      error.localizedDescription);
  updateButtons();
  spinner_->stopAnimating();
  addressLabel_->setText(localized("Load Error"));
}

void ODLWKInAppBrowserViewController::didFailProvisionalNavigation(WebView& webView,
                                                                   const WebError& error) {
  failed("didFailProvisionalNavigation", error);
  // Early and late failures reach the delegate through the same method, so it cannot tell them
  // apart by the call.
  if (const auto delegate = navigationDelegate_.lock()) delegate->didFailNavigation(webView, error);
}

void ODLWKInAppBrowserViewController::didFailNavigation(WebView& webView, const WebError& error) {
  failed("didFailNavigation", error);
  if (const auto delegate = navigationDelegate_.lock()) delegate->didFailNavigation(webView, error);
}

void ODLWKInAppBrowserViewController::didReceiveScriptMessage(const ScriptMessage& message) {
  if (message.name != kIABMessageHandlerName) return;
  if (const auto delegate = navigationDelegate_.lock()) delegate->didReceiveScriptMessage(message);
}

}  // namespace odl
