/*
 * Drives the status bar for the page: visibility, style, whether the web view lies under it, and a
 * coloured strip behind it. pluginInitialize reads the preferences, creates the strip and hooks up
 * the status bar and notifications; the page then calls _ready, whose callback carries all later
 * visibility and tap events. Actions change stored state first and then re-apply it through
 * resizeWebView and the strip helpers. The strip is attached to the web view's parent only while
 * overlay is off.
 */
#include "plugins/chrome/ODLStatusBar.h"

#include <algorithm>
#include <cctype>

#include "base/AsciiCase.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPageScripts.h"
#include "bridge/ODLPluginResult.h"
#include "bridge/ODLPreferenceTable.h"
#include "bridge/ODLPreferences.h"
#include "platform/ColorText.h"
#include "platform/Platform.h"
#include "plugins/chrome/StatusBarLayout.h"

namespace odl {

ODL_REGISTER_CLASS(ODLStatusBar)

// The page side (js/screen-chrome.js), compiled in by odl_page_script.
std::string_view screenChromePageScript();
ODL_REGISTER_PAGE_SCRIPT(ODLStatusBar, "screen-chrome.js", screenChromePageScript)

namespace {

constexpr auto kFrameChangeDelay = std::chrono::milliseconds(100);

}  // namespace

ODLStatusBar::ODLStatusBar() {
  registerAction("_ready", &ODLStatusBar::_ready);
  registerAction("overlaysWebView", &ODLStatusBar::overlaysWebView);
  registerAction("styleDefault", &ODLStatusBar::styleDefault);
  registerAction("styleLightContent", &ODLStatusBar::styleLightContent);
  registerAction("styleBlackTranslucent", &ODLStatusBar::styleBlackTranslucent);
  registerAction("styleBlackOpaque", &ODLStatusBar::styleBlackOpaque);
  registerAction("backgroundColorByName", &ODLStatusBar::backgroundColorByName);
  registerAction("backgroundColorByHexString", &ODLStatusBar::backgroundColorByHexString);
  registerAction("hide", &ODLStatusBar::hide);
  registerAction("show", &ODLStatusBar::show);
}

// The status bar is shared with the platform and may outlive this plugin, so both handlers
// installed in pluginInitialize are cleared here.
ODLStatusBar::~ODLStatusBar() {
  if (statusBar_) {
    statusBar_->setHiddenObserver({});
    statusBar_->setTapHandler({});
  }
}

// No delegate and no such key both give nullopt. The value is returned as a copy because the
// pointer refers into the local settings dictionary, which is gone after the return.
std::optional<Value> ODLStatusBar::settingForKey(std::string_view key) const {
  const auto delegate = commandDelegate();
  if (!delegate) return std::nullopt;
  const Dictionary settings = delegate->settings();
  const Value* value = ondrelSettingForKey(settings, key);
  if (!value) return std::nullopt;
  return *value;
}

// Without a status bar this is an empty rectangle, so the strip gets no size and the layout sees a
// bar height of 0.
Rect ODLStatusBar::statusBarFrame() const {
  return statusBar_ ? statusBar_->frame() : Rect{};
}

// The order matters. The appearance flag must be read before a style is set, since it chooses the
// route the style takes; the status bar must be fetched before the strip, which copies its frame;
// and the strip must exist before the preferred colour is painted on it.
void ODLStatusBar::pluginInitialize() {
  if (const Value* based = platform().mainBundle().objectForInfoDictionaryKey(
          "UIViewControllerBasedStatusBarAppearance")) {
    _uiviewControllerBasedStatusBarAppearance = plainBoolValue(*based);
  }
  statusBar_ = platform().service<StatusBar>();
  // The handlers are stored by the status bar and the notification centre, so they hold the plugin
  // weakly; a shared pointer would keep it alive for as long as they stay registered.
  const std::weak_ptr<ODLStatusBar> weak =
      std::static_pointer_cast<ODLStatusBar>(shared_from_this());
  if (statusBar_) {
    statusBar_->setHiddenObserver([weak](bool hidden) {
      if (const auto self = weak.lock()) self->updateIsVisible(!hidden);
    });
  }
  auto& center = platform().notificationCenter();
  observers_.push_back(center.addObserver(UIApplicationDidChangeStatusBarFrameNotification,
                                          [weak](const Notification& n) {
                                            if (const auto self = weak.lock())
                                              self->statusBarDidChangeFrame(n);
                                          }));
  observers_.push_back(
      center.addObserver(ODLViewWillAppearNotification, [weak](const Notification& n) {
        if (const auto self = weak.lock()) self->ondrelViewWillAppear(n);
      }));

  // Overlay starts on, so the strip is created but not yet attached to a parent. The overlay
  // preference is applied later, in _ready.
  _statusBarOverlaysWebView = true;
  initializeStatusBarBackgroundView();

  if (const auto color = settingForKey(pref::StatusBarBackgroundColor);
      color && color->isString()) {
    _backgroundColorByHexString(color->asString());
  }
  if (const auto style = settingForKey(pref::StatusBarStyle); style && style->isString()) {
    setStatusBarStyle(style->asString());
  }
  const auto scrollToTop = settingForKey(pref::StatusBarDefaultScrollToTop);
  scrollsToTop_ = scrollToTop && plainBoolValue(*scrollToTop);

  // The status bar reports every tap here; the page scrolls to the top only when the
  // application asked for it.
  if (statusBar_) {
    statusBar_->setTapHandler([weak] {
      if (const auto self = weak.lock()) self->fireTappedEvent();
    });
  }
  // With no status bar service the bar counts as visible.
  _statusBarVisible = !(statusBar_ && statusBar_->isHidden());
}

// The stored callback belongs to the page being left. Events are dropped from here until the next
// _ready supplies a new one.
void ODLStatusBar::onReset() {
  _eventsCallbackId.reset();
}

void ODLStatusBar::ondrelViewWillAppear(const Notification&) {
  resizeWebView();
}

// The frames are read when the delayed task runs, 100 ms after the notification, not at the moment
// it arrives. A plugin destroyed in between makes the task do nothing.
void ODLStatusBar::statusBarDidChangeFrame(const Notification&) {
  const std::weak_ptr<ODLStatusBar> weak =
      std::static_pointer_cast<ODLStatusBar>(shared_from_this());
  platform().runLoop().postAfter(kFrameChangeDelay, [weak] {
    const auto self = weak.lock();
    if (!self) return;
    self->resizeStatusBarBackgroundView();
    self->resizeWebView();
  });
}

void ODLStatusBar::sendEvent(Value message) {
  if (!_eventsCallbackId) return;
  ODLPluginResult result(ODLCommandStatus_OK, std::move(message));
  // One callback id serves every later event, so it must stay open after each result.
  result.setKeepCallbackAsBool(true);
  sendResult(std::move(result), _eventsCallbackId);
}

// Visibility goes out as a bare boolean and a tap as a dictionary with a "type" key, which lets
// the receiver tell the two apart.
void ODLStatusBar::updateIsVisible(bool visible) {
  _statusBarVisible = visible;
  sendEvent(Value(visible));
}

void ODLStatusBar::fireTappedEvent() {
  sendEvent(Value(Dictionary{{"type", Value("tap")}}));
  // The tap event has already been sent by now, so the page hears of the tap even when scrolling
  // is off.
  if (!scrollsToTop_) return;
  if (const auto engine = webViewEngine()) engine->evaluateJavaScript("window.scrollTo(0, 0);", {});
}

// Makes a new strip in place of the old one without attaching it; addStripToWebViewParent does
// that. The last colour set by hex string is carried over to the new view.
void ODLStatusBar::initializeStatusBarBackgroundView() {
  // A desktop window has one orientation, so the strip always sits at the status bar's
  // frame.
  _statusBarBackgroundView = platform().createView(statusBarFrame());
  if (_statusBarBackgroundColor)
    _statusBarBackgroundView->setBackgroundColor(*_statusBarBackgroundColor);
}

void ODLStatusBar::resizeStatusBarBackgroundView() {
  if (!_statusBarBackgroundView) return;
  const Rect bar = statusBarFrame();
  // Only the size follows the status bar; the strip keeps its own origin.
  Rect frame = _statusBarBackgroundView->frame();
  frame.width = bar.width;
  frame.height = bar.height;
  _statusBarBackgroundView->setFrame(frame);
}

void ODLStatusBar::addStripToWebViewParent() {
  const auto web = webView();
  const auto parent = web ? web->superview() : nullptr;
  if (!parent || !_statusBarBackgroundView) return;
  parent->addSubview(_statusBarBackgroundView);
}

// Each call starts again from the full screen bounds, so repeated calls don't shrink the web view
// step by step. The host view is sized even when there is no web view yet.
void ODLStatusBar::resizeWebView() {
  Rect bounds = platform().application().screenBounds();
  const auto host = viewController();
  const auto hostView = host ? host->view() : nullptr;
  if (hostView) hostView->setFrame(bounds);
  const auto web = webView();
  if (!web) return;
  web->setFrame(bounds);
  const double inset = statusBar_ ? statusBar_->topSafeAreaInset() : 0;
  web->setFrame(webViewFrameUnderStatusBar(bounds, statusBarFrame().height,
                                           _statusBarOverlaysWebView, inset));
}

void ODLStatusBar::setStatusBarOverlaysWebView(bool overlays) {
  // An unchanged value does nothing, so turning overlay off twice doesn't add a second strip. It
  // also means no resize happens, which is why _ready does its own.
  if (overlays == _statusBarOverlaysWebView) return;
  _statusBarOverlaysWebView = overlays;
  resizeWebView();
  // Overlay off needs a fresh strip attached to the parent; overlay on only detaches the strip and
  // keeps the object.
  if (!overlays) {
    initializeStatusBarBackgroundView();
    addStripToWebViewParent();
  } else if (_statusBarBackgroundView) {
    _statusBarBackgroundView->removeFromSuperview();
  }
}

// Case is ignored, so "LightContent" works. The two black names map to light content, and an
// unknown name leaves the style as it was.
void ODLStatusBar::setStatusBarStyle(const std::string& styleName) {
  const std::string name = asciiLowercase(styleName);
  if (name == "default") {
    setStyleForStatusBar(StatusBarStyleDefault);
  } else if (name == "lightcontent" || name == "blacktranslucent" || name == "blackopaque") {
    setStyleForStatusBar(StatusBarStyleLightContent);
  }
}

// There are two routes, also used by hiding and showing. With controller-based appearance the
// value is stored in hostAppearance_ and then pushed by the refresh; otherwise it goes straight to
// the status bar.
void ODLStatusBar::setStyleForStatusBar(int style) {
  if (_uiviewControllerBasedStatusBarAppearance) {
    hostAppearance_.sb_statusBarStyle = style;
    refreshStatusBarAppearance();
  } else if (statusBar_) {
    statusBar_->setStyle(style);
  }
}

void ODLStatusBar::hideStatusBar() {
  if (_uiviewControllerBasedStatusBarAppearance) {
    hostAppearance_.sb_hideStatusBar = true;
    refreshStatusBarAppearance();
  } else if (statusBar_) {
    statusBar_->setHidden(true);
  }
}

void ODLStatusBar::showStatusBar() {
  if (_uiviewControllerBasedStatusBarAppearance) {
    hostAppearance_.sb_hideStatusBar = false;
    refreshStatusBarAppearance();
  } else if (statusBar_) {
    statusBar_->setHidden(false);
  }
}

// The platform re-reads the host's answers: the status bar takes the stored values.
void ODLStatusBar::refreshStatusBarAppearance() {
  // Style and visibility are pushed together, so changing one also re-applies the stored value of
  // the other.
  if (!statusBar_) return;
  statusBar_->setStyle(hostAppearance_.preferredStatusBarStyle());
  statusBar_->setHidden(hostAppearance_.prefersStatusBarHidden());
}

void ODLStatusBar::_backgroundColorByHexString(const std::string& text) {
  // The colour is remembered as well as painted, because turning overlay off creates a new strip
  // that has to take it again.
  _statusBarBackgroundColor = colorFromHexString(text);
  if (_statusBarBackgroundView)
    _statusBarBackgroundView->setBackgroundColor(*_statusBarBackgroundColor);
}

// ---- Actions ----

void ODLStatusBar::_ready(const ODLInvokedUrlCommand& command) {
  // The callback must be stored before updateIsVisible, or the first visibility event would be
  // dropped for want of a receiver.
  _eventsCallbackId = command.callbackId();
  updateIsVisible(!(statusBar_ && statusBar_->isHidden()));
  if (const auto overlays = settingForKey(pref::StatusBarOverlaysWebView)) {
    setStatusBarOverlaysWebView(plainBoolValue(*overlays));
    // When the preference is on, it usually matches the initial state and the setter returns
    // early, so the web view gets its layout here. When it is off, the setter has already done the
    // resize.
    if (_statusBarOverlaysWebView) resizeWebView();
  }
}

void ODLStatusBar::overlaysWebView(const ODLInvokedUrlCommand& command) {
  const Value value = command.argumentAtIndex(0);
  // Booleans and numbers give their truth; anything else turns overlay on.
  const bool overlays = value.isBool()     ? value.asBool()
                        : value.isNumber() ? value.asDouble() != 0
                                           : true;
  setStatusBarOverlaysWebView(overlays);
}

void ODLStatusBar::styleDefault(const ODLInvokedUrlCommand&) {
  setStyleForStatusBar(StatusBarStyleDefault);
}
void ODLStatusBar::styleLightContent(const ODLInvokedUrlCommand&) {
  setStyleForStatusBar(StatusBarStyleLightContent);
}
void ODLStatusBar::styleBlackTranslucent(const ODLInvokedUrlCommand&) {
  setStyleForStatusBar(StatusBarStyleLightContent);
}
void ODLStatusBar::styleBlackOpaque(const ODLInvokedUrlCommand&) {
  setStyleForStatusBar(StatusBarStyleLightContent);
}

void ODLStatusBar::backgroundColorByName(const ODLInvokedUrlCommand& command) {
  // A missing name means black; a name that namedColor doesn't know leaves the strip unchanged.
  const std::string name = command.stringArgument(0).value_or("black");
  // The named colour paints the strip only: a re-created strip takes the last hex colour.
  if (const auto color = namedColor(name); color && _statusBarBackgroundView) {
    _statusBarBackgroundView->setBackgroundColor(*color);
  }
}

void ODLStatusBar::backgroundColorByHexString(const ODLInvokedUrlCommand& command) {
  const std::string text = command.stringArgument(0).value_or("#000000");
  // At least seven characters starting with '#' are required, so "#fff" is ignored while "#ffffff"
  // passes. A missing argument becomes black.
  if (text.size() < 7 || text[0] != '#') return;
  _backgroundColorByHexString(text);
}

void ODLStatusBar::hide(const ODLInvokedUrlCommand&) {
  _statusBarVisible = false;
  // A bar that is already hidden needs no new layout, so only the flag is updated.
  if (!statusBar_ || statusBar_->isHidden()) return;
  hideStatusBar();
  if (_statusBarBackgroundView) _statusBarBackgroundView->removeFromSuperview();
  resizeWebView();
  if (_statusBarBackgroundView) _statusBarBackgroundView->setHidden(true);
}

void ODLStatusBar::show(const ODLInvokedUrlCommand&) {
  _statusBarVisible = true;
  if (statusBar_ && statusBar_->isHidden()) {
    showStatusBar();
    resizeWebView();
    // With overlay on, the strip stays detached. With it off, the strip takes the bar's current
    // size before going back into the parent that hide removed it from.
    if (!_statusBarOverlaysWebView) {
      resizeStatusBarBackgroundView();
      addStripToWebViewParent();
    }
  }
  // Runs even if the bar was already showing, and undoes the hidden flag that hide leaves on the
  // strip.
  if (_statusBarBackgroundView) _statusBarBackgroundView->setHidden(false);
}

}  // namespace odl
