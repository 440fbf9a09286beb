#pragma once
// A process-wide counter that keeps the application's network-activity flag on while at
// least one native request runs. Callable from any thread; each operation holds the
// instance's lock for its whole duration.

#include <mutex>

namespace odl {

class SDNetworkActivityIndicator {
 public:
  static SDNetworkActivityIndicator& sharedActivityIndicator();

  void startActivity();
  void stopActivity();
  void stopAllActivity();
  int activityCount() const;

 private:
  SDNetworkActivityIndicator() = default;
  void setVisible(bool visible);
  mutable std::mutex mutex_;
  int counter_ = 0;
};

}  // namespace odl
