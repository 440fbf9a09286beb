#pragma once
// The status bar plugin: shows and hides the status bar, sets its text style, colours the
// strip behind it, lays the web view out under it (overlaying it or starting below it),
// and reports visibility changes and taps to the page on one long-lived callback.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/ODLPlugin.h"
#include "platform/Geometry.h"
#include "platform/NotificationCenter.h"
#include "platform/StatusBar.h"
#include "platform/View.h"

namespace odl {

inline constexpr const char* UIApplicationDidChangeStatusBarFrameNotification =
    "UIApplicationDidChangeStatusBarFrameNotification";

// The status-bar values the host answers the platform with when the appearance is
// host-based: hidden (absent counts as false) and style (absent counts as 0).
struct ODLViewControllerStatusBar {
  std::optional<bool> sb_hideStatusBar;
  std::optional<int> sb_statusBarStyle;
  bool prefersStatusBarHidden() const { return sb_hideStatusBar.value_or(false); }
  int preferredStatusBarStyle() const { return sb_statusBarStyle.value_or(0); }
};

class ODLStatusBar : public ODLPlugin {
 public:
  ODLStatusBar();
  ~ODLStatusBar() override;

  void pluginInitialize() override;
  void onReset() override;

  void _ready(const ODLInvokedUrlCommand& command);
  void overlaysWebView(const ODLInvokedUrlCommand& command);
  void styleDefault(const ODLInvokedUrlCommand& command);
  void styleLightContent(const ODLInvokedUrlCommand& command);
  void styleBlackTranslucent(const ODLInvokedUrlCommand& command);
  void styleBlackOpaque(const ODLInvokedUrlCommand& command);
  void backgroundColorByName(const ODLInvokedUrlCommand& command);
  void backgroundColorByHexString(const ODLInvokedUrlCommand& command);
  void hide(const ODLInvokedUrlCommand& command);
  void show(const ODLInvokedUrlCommand& command);

  bool statusBarOverlaysWebView() const { return _statusBarOverlaysWebView; }
  bool statusBarVisible() const { return _statusBarVisible; }
  void setStatusBarOverlaysWebView(bool overlays);
  void setStatusBarStyle(const std::string& styleName);
  void setStyleForStatusBar(int style);
  void hideStatusBar();
  void showStatusBar();
  void refreshStatusBarAppearance();
  void resizeWebView();
  void updateIsVisible(bool visible);
  void fireTappedEvent();
  void _backgroundColorByHexString(const std::string& text);
  // The strip behind the status bar (for tests and the layout).
  const std::shared_ptr<View>& statusBarBackgroundView() const { return _statusBarBackgroundView; }
  const ODLViewControllerStatusBar& hostAppearance() const { return hostAppearance_; }

 private:
  void ondrelViewWillAppear(const Notification& notification);
  void statusBarDidChangeFrame(const Notification& notification);
  void initializeStatusBarBackgroundView();
  void resizeStatusBarBackgroundView();
  void addStripToWebViewParent();
  void sendEvent(Value message);
  std::optional<Value> settingForKey(std::string_view key) const;
  Rect statusBarFrame() const;
  std::shared_ptr<StatusBar> statusBar_;

  bool _uiviewControllerBasedStatusBarAppearance = true;
  bool _statusBarOverlaysWebView = true;
  bool _statusBarVisible = true;
  bool scrollsToTop_ = false;
  std::shared_ptr<View> _statusBarBackgroundView;
  std::optional<Color> _statusBarBackgroundColor;
  std::optional<std::string> _eventsCallbackId;
  ODLViewControllerStatusBar hostAppearance_;
  std::vector<Subscription> observers_;
};

}  // namespace odl
