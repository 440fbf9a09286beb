#pragma once
// A process-wide counter that keeps the application's network-activity flag on while at
// least one native request runs. Callable from any thread; each operation holds the
// instance's lock for its whole duration.

#include <mutex>

namespace odl {

class SDNetworkActivityIndicator {
  // Construction is reserved to sharedActivityIndicator(): only it can make a Key.
  struct Key {
    explicit Key() = default;
  };

 public:
  static SDNetworkActivityIndicator& sharedActivityIndicator();
  explicit SDNetworkActivityIndicator(Key) {}

  void startActivity();
  void stopActivity();
  void stopAllActivity();
  int activityCount() const;

 private:
  void setVisible(bool visible);
  mutable std::mutex mutex_;
  int counter_ = 0;
};

}  // namespace odl
