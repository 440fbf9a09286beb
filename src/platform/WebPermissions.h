#pragma once
// Permission requests of web pages (geolocation, notifications, camera and microphone for
// getUserMedia, the clipboard): each is asked of the user in an alert, as the host's other
// questions are (unattended runs answer it with the "permission" answer: "granted" or
// "denied"), and the answer holds for the rest of the run for that origin and kind, as a
// phone remembers it. Requests that arrive while the same question is open share its answer.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace odl {

enum class WebPermissionKind {
  Geolocation,
  Notifications,
  Camera,
  Microphone,
  CameraAndMicrophone,
  Clipboard
};

class WebPermissions : public std::enable_shared_from_this<WebPermissions> {
 public:
  // `appName` titles the alerts. Held by a std::shared_ptr (open questions hold it weakly).
  explicit WebPermissions(std::string appName) : appName_(std::move(appName)) {}

  // Calls `completion` (on the main thread) with whether the page of `origin` may use
  // `kind`: at once when this run already decided it, else once the user (or an
  // unattended answer) has. Without a Dialogs service the request is denied.
  void decide(WebPermissionKind kind, const std::string& origin,
              std::function<void(bool granted)> completion);

  // The origins this run has decided for `kind`, each with whether it was granted.
  std::vector<std::pair<std::string, bool>> decidedOrigins(WebPermissionKind kind) const;

  // The alert's title for a kind: "“App” Would Like to Use Your Current Location", ...
  std::string titleFor(WebPermissionKind kind) const;

 private:
  using Key = std::pair<WebPermissionKind, std::string>;
  void answer(const Key& key, bool granted);

  std::string appName_;
  std::map<Key, bool> decided_;
  std::map<Key, std::vector<std::function<void(bool)>>> waiting_;
};

}  // namespace odl
