/*
 * Wraps a platform reachability handle in a monitor, translates its flags into a network status
 * and announces changes through the notification center. The factory enters each monitor in a
 * process-wide table under its address, because a notification carries only a raw pointer;
 * monitorForObject() turns that pointer back into an owning one. The destructor removes the entry.
 */
#include "plugins/device/ODLReachability.h"

#include <map>
#include <mutex>

#include "base/Log.h"
#include "platform/Platform.h"

namespace odl {
namespace {

// The live monitors, so that a notification's object can be recognised as one.
struct LiveMonitors {
  std::mutex mutex;
  // Weak entries keep the table from prolonging a monitor's life; the mutex guards every access to
  // the map.
  std::map<const void*, std::weak_ptr<ODLReachability>> monitors;
};

LiveMonitors& liveMonitors() {
  // Never destroyed: a monitor released while the process exits still finds it.
  static auto& live = *std::make_unique<LiveMonitors>().release();
  return live;
}

}  // namespace

std::shared_ptr<ODLReachability> ODLReachability::reachabilityForInternetConnection() {
  return reachabilityWithAddress(SocketAddressIPv4{});
}

std::shared_ptr<ODLReachability> ODLReachability::reachabilityWithAddress(
    const SocketAddressIPv4& address) {
  if (!hasPlatform()) return nullptr;
  const auto service = platform().service<ReachabilityService>();
  auto handle = service ? service->createWithAddress(address) : nullptr;
  if (!handle) return nullptr;
  auto monitor = std::make_shared<ODLReachability>(Key{}, std::move(handle));
  auto& live = liveMonitors();
  std::lock_guard lock(live.mutex);
  live.monitors[monitor.get()] = monitor;
  return monitor;
}

std::shared_ptr<ODLReachability> ODLReachability::monitorForObject(const void* object) {
  if (!object) return nullptr;
  auto& live = liveMonitors();
  std::lock_guard lock(live.mutex);
  const auto it = live.monitors.find(object);
  // lock() also gives nothing when the last owner is gone but the destructor has not yet erased
  // the entry.
  return it == live.monitors.end() ? nullptr : it->second.lock();
}

ODLReachability::ODLReachability(Key, std::shared_ptr<NetworkReachability> handle)
    : reachabilityRef_(std::move(handle)) {}

ODLReachability::~ODLReachability() {
  stopNotifier();
  auto& live = liveMonitors();
  std::lock_guard lock(live.mutex);
  live.monitors.erase(this);
}

bool ODLReachability::startNotifier() {
  // The callback holds the monitor weakly: a strong pointer would let the monitor's own handle
  // keep it alive, and the destructor would not run.
  const std::weak_ptr<ODLReachability> context = weak_from_this();
  if (!reachabilityRef_->setCallback([context] { ReachabilityCallback(context); })) return false;
  return reachabilityRef_->scheduleWithRunLoop();
}

void ODLReachability::stopNotifier() {
  reachabilityRef_->unscheduleFromRunLoop();
  reachabilityRef_->setCallback({});
}

void ODLReachability::ReachabilityCallback(const std::weak_ptr<ODLReachability>& info) {
  const auto monitor = info.lock();
  if (!monitor) {
    log("info was NULL in ReachabilityCallback");
    return;
  }
  platform().notificationCenter().post(kReachabilityChangedNotification, monitor.get());
}

NetworkStatus ODLReachability::networkStatusForFlags(std::uint32_t flags) {
  using namespace reachability_flags;
  if ((flags & Reachable) == 0) return NotReachable;
  NetworkStatus status = (flags & ConnectionRequired) == 0 ? ReachableViaWiFi : NotReachable;
  // A connection that comes up by itself counts as reachable: Reachable with ConnectionRequired
  // and ConnectionOnDemand gives ReachableViaWiFi, but adding InterventionRequired leaves
  // NotReachable.
  if ((flags & (ConnectionOnDemand | ConnectionOnTraffic)) != 0 &&
      (flags & InterventionRequired) == 0) {
    status = ReachableViaWiFi;
  }
  // Tested last so that it overrides the results above, even NotReachable for a connection still
  // to be set up; connectionRequired() reports that condition separately.
  if ((flags & IsWWAN) != 0) status = ReachableViaWWAN;
  return status;
}

NetworkStatus ODLReachability::currentReachabilityStatus() const {
  const auto flags = reachabilityRef_->flags();
  if (!flags) return NotReachable;
  const NetworkStatus status = networkStatusForFlags(*flags);
  if (status != NotReachable && !reachabilityRef_->linkKindKnown()) return ReachableViaUnknownLink;
  return status;
}

bool ODLReachability::connectionRequired() const {
  const auto flags = reachabilityRef_->flags();
  return flags && (*flags & reachability_flags::ConnectionRequired) != 0;
}

}  // namespace odl
