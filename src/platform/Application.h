#pragma once
// The application object: opening URLs with other applications, the network-activity
// flag, the application state and facts about the device the UI runs on.

#include <functional>
#include <optional>
#include <string>

#include "base/Value.h"
#include "platform/Geometry.h"

namespace odl {

enum class ApplicationState { Active, Inactive, Background };
enum class UserInterfaceIdiom { Phone, Pad, Desktop };

// What the application object's delegate offers everyone below the application layer (the
// application's delegate class implements it).
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  // A URL another application asked this one to open; false when there is none.
  virtual bool openURL(const std::optional<std::string>& url, const Dictionary& options) = 0;
};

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
  // Platform version text, e.g. "17.0" or the desktop's own version. Reported (device
  // information, user agent), never compared: see kEmulatedPlatformVersion.
  virtual std::string systemVersion() const = 0;
  virtual Rect screenBounds() const = 0;
  // The user's preferred languages, most preferred first (e.g. "en-US").
  virtual std::vector<std::string> preferredLanguages() const = 0;

  // The application object's delegate, which registers itself for its lifetime; null when
  // there is none. Main thread only.
  ApplicationDelegate* delegate() const { return delegate_; }
  void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }

 private:
  ApplicationDelegate* delegate_ = nullptr;  // not owned: the delegate clears it on exit
};

// The platform version the host behaves as wherever behaviour is gated on one ("from
// platform version 13"): the newest any feature names, on every backend. A desktop's own
// version (a distribution's "12") says nothing about which of those features it has.
inline constexpr int kEmulatedPlatformMajorVersion = 16;
inline constexpr int kEmulatedPlatformMinorVersion = 4;
constexpr bool emulatedPlatformVersionAtLeast(int major, int minor = 0) {
  return kEmulatedPlatformMajorVersion > major ||
         (kEmulatedPlatformMajorVersion == major && kEmulatedPlatformMinorVersion >= minor);
}

}  // namespace odl
