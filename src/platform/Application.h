#pragma once
// The application object: opening URLs with other applications, the network-activity
// flag, the application state and facts about the device the UI runs on.

#include <functional>
#include <string>

#include "base/Value.h"
#include "platform/Geometry.h"

namespace odl {

enum class ApplicationState { Active, Inactive, Background };
enum class UserInterfaceIdiom { Phone, Pad, Desktop };

class Application {
 public:
  virtual ~Application() = default;

  // Asks the operating system to open `url` in another application. `completion` (may be
  // empty) receives whether it was opened.
  virtual void openURL(const std::string& url, const Dictionary& options,
                       std::function<void(bool)> completion) = 0;
  virtual bool canOpenURL(const std::string& url) const = 0;

  virtual void setNetworkActivityIndicatorVisible(bool visible) = 0;
  virtual bool isNetworkActivityIndicatorVisible() const = 0;

  virtual ApplicationState applicationState() const = 0;
  virtual UserInterfaceIdiom userInterfaceIdiom() const = 0;
  // Platform version text, e.g. "17.0" or the desktop's own version.
  virtual std::string systemVersion() const = 0;
  virtual Rect screenBounds() const = 0;
  // The user's preferred languages, most preferred first (e.g. "en-US").
  virtual std::vector<std::string> preferredLanguages() const = 0;
};

}  // namespace odl
