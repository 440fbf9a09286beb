#pragma once
// A reachability monitor over the platform's reachability service: reads the flags of
// one target address, turns them into a network status, and posts
// "kNetworkReachabilityChangedNotification" (object: the monitor) on the main run loop
// when they change while it is started.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/Reachability.h"

namespace odl {

inline constexpr const char* kReachabilityChangedNotification =
    "kNetworkReachabilityChangedNotification";

// Network status numbers. A platform that sees the network but cannot tell what kind of
// link carries it reports ReachableViaUnknownLink.
enum NetworkStatus : int {
  NotReachable = 0,
  ReachableViaWWAN = 1,
  ReachableViaWiFi = 2,
  ReachableViaUnknownLink = 3,
};

class ODLReachability : public std::enable_shared_from_this<ODLReachability> {
  // Construction is reserved to the class's factory: only it can make a Key.
  struct Key {
    explicit Key() = default;
  };

 public:
  // A monitor of general internet reachability (the IPv4 "any" address).
  static std::shared_ptr<ODLReachability> reachabilityForInternetConnection();
  // Nothing when the platform has no reachability service or refuses the address.
  static std::shared_ptr<ODLReachability> reachabilityWithAddress(const SocketAddressIPv4& address);
  // The live monitor whose identity is `object` (a notification's object); nothing when
  // `object` is not a monitor.
  static std::shared_ptr<ODLReachability> monitorForObject(const void* object);
  ODLReachability(Key, std::shared_ptr<NetworkReachability> handle);

  ~ODLReachability();
  ODLReachability(const ODLReachability&) = delete;
  ODLReachability& operator=(const ODLReachability&) = delete;

  // Registers the change callback and schedules it on the main run loop; true when both
  // succeed.
  bool startNotifier();
  void stopNotifier();
  NetworkStatus currentReachabilityStatus() const;
  bool connectionRequired() const;
  static NetworkStatus networkStatusForFlags(std::uint32_t flags);

  // The callback the platform runs with the monitor as context: posts the change
  // notification, or logs when the monitor is gone.
  static void ReachabilityCallback(const std::weak_ptr<ODLReachability>& info);

 private:
  std::shared_ptr<NetworkReachability> reachabilityRef_;
};

}  // namespace odl
