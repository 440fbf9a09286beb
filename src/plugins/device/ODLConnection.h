#pragma once
// The connection plugin: reports the current connection type word ("wifi", "4g", "none",
// ...) to the latest getConnectionInfo caller and every later change while the
// application is in the foreground; a change that happened in the background is reported
// once on return.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/ODLPlugin.h"
#include "plugins/device/ODLReachability.h"

namespace odl {

// The type word for a network status, whether a connection must be set up first, and the
// radio access technology of the cellular link (nothing when none is known).
std::string w3cConnectionTypeForStatus(int status, bool connectionRequired,
                                       const std::optional<std::string>& radioAccessTechnology);

class ODLConnection : public ODLPlugin {
 public:
  ODLConnection();

  void pluginInitialize() override;
  void dispose() override;

  void getConnectionInfo(const ODLInvokedUrlCommand& command);

  std::string w3cConnectionTypeFor(const ODLReachability& reachability) const;
  // With a monitor: reports the type word when it changed. Without: reports it anyway.
  void updateReachability(const std::shared_ptr<ODLReachability>& reachability);
  void updateConnectionType(const Notification& notification);
  void onPause();
  void onResume();
  void sendPluginResult();

  const std::string& connectionType() const { return connectionType_; }

 private:
  std::optional<std::string> callbackId_;
  std::string connectionType_ = "none";
  std::shared_ptr<ODLReachability> internetReach_;
  std::vector<Subscription> observers_;
};

}  // namespace odl
