#pragma once
// Process-wide notification centre, real on every backend. Observers are removed when
// their Subscription is destroyed. Posting is synchronous on the calling thread.

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Value.h"

namespace odl {

struct Notification {
  std::string name;
  // Identity of the object the notification is about (e.g. the engine's web view), or null.
  const void* object = nullptr;
  // Payload: a URL string, a dictionary, a size...
  Value payload;
};

class NotificationCenter;

// Removes its observer on destruction. Movable, not copyable.
class Subscription {
 public:
  Subscription() = default;
  Subscription(std::weak_ptr<NotificationCenter> center, std::uint64_t id)
      : center_(std::move(center)), id_(id) {}
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription();
  void reset();

 private:
  std::weak_ptr<NotificationCenter> center_;
  std::uint64_t id_ = 0;
};

class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
 public:
  using Handler = std::function<void(const Notification&)>;

  // Observes `name` from any sender.
  [[nodiscard]] Subscription addObserver(std::string name, Handler handler);
  void post(const Notification& notification);
  void post(std::string name, const void* object = nullptr, Value payload = {});
  void removeObserver(std::uint64_t id);

 private:
  struct Observer {
    std::uint64_t id;
    std::string name;
    std::shared_ptr<Handler> handler;
  };
  std::mutex mutex_;
  std::vector<Observer> observers_;
  std::uint64_t nextId_ = 1;
};

// Names of the application notifications the platform posts.
inline constexpr const char* UIApplicationWillTerminateNotification =
    "UIApplicationWillTerminateNotification";
inline constexpr const char* UIApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* UIApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* UIApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* UIApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";

}  // namespace odl
