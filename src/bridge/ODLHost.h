#pragma once
// The host contract: the members of the host view controller that the bridge, the engines
// and the plugins rely on. The host view controller (host/ODLViewController) implements it.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/Value.h"
#include "platform/View.h"
#include "platform/XmlParser.h"

namespace odl {

class ODLPlugin;
class ODLCommandDelegate;
class ODLCommandQueue;
class ODLWebViewEngineProtocol;

// The host's view life cycle, posted after the host's own handling of each event.
inline constexpr const char* ODLViewWillAppearNotification = "ODLViewWillAppearNotification";
inline constexpr const char* ODLViewDidAppearNotification = "ODLViewDidAppearNotification";
inline constexpr const char* ODLViewWillDisappearNotification = "ODLViewWillDisappearNotification";
inline constexpr const char* ODLViewDidDisappearNotification = "ODLViewDidDisappearNotification";
inline constexpr const char* ODLViewWillLayoutSubviewsNotification =
    "ODLViewWillLayoutSubviewsNotification";
inline constexpr const char* ODLViewDidLayoutSubviewsNotification =
    "ODLViewDidLayoutSubviewsNotification";
inline constexpr const char* ODLViewWillTransitionToSizeNotification =
    "ODLViewWillTransitionToSizeNotification";

class ODLHost {
 public:
  virtual ~ODLHost() = default;

  virtual Dictionary& settings() = 0;
  virtual std::shared_ptr<ODLWebViewEngineProtocol> webViewEngine() const = 0;
  virtual std::shared_ptr<View> webView() const = 0;
  virtual std::shared_ptr<ODLCommandDelegate> commandDelegate() const = 0;
  virtual std::shared_ptr<ODLCommandQueue> commandQueue() const = 0;
  // Class name to plugin instance (sorted by class name).
  virtual const std::map<std::string, std::shared_ptr<ODLPlugin>>& pluginObjects() const = 0;
  virtual const std::string& wwwFolderName() const = 0;
  virtual const std::string& startPage() const = 0;
  virtual const std::optional<std::string>& appScheme() const = 0;
  virtual void setAppScheme(std::optional<std::string> scheme) = 0;
  virtual std::optional<std::string> errorURL() = 0;
  virtual std::optional<std::string> appUrl() = 0;
  virtual std::shared_ptr<ODLPlugin> getCommandInstance(const std::string& pluginName) = 0;
  virtual void showLaunchScreen(bool visible) = 0;
  // A complete, separate pass over the configuration file with `delegate` as handler.
  virtual void parseSettingsWithParser(XmlParserDelegate& delegate) = 0;
  // The handler of the host's own most recent pass over the configuration file (its
  // preferences, features and start page as read); nothing before the first pass.
  virtual std::shared_ptr<const XmlParserDelegate> configParser() const { return nullptr; }
  // The host's root view (the launch view and the web view are its subviews).
  virtual std::shared_ptr<View> view() const = 0;
  virtual std::shared_ptr<View> launchView() const = 0;
};

}  // namespace odl
