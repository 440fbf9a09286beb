/*
 * Counts running requests under one lock and sets the application's network flag inside the same
 * locked section, so count and flag change in step when threads start and stop requests together.
 */
#include "plugins/http/SDNetworkActivityIndicator.h"

#include <memory>

#include "platform/Platform.h"

namespace odl {

SDNetworkActivityIndicator& SDNetworkActivityIndicator::sharedActivityIndicator() {
  // Never destroyed: requests still finishing on other threads while the process exits
  // keep a counter to update.
  static auto& shared = *std::make_unique<SDNetworkActivityIndicator>(Key{}).release();
  return shared;
}

void SDNetworkActivityIndicator::setVisible(bool visible) {
  // Without a platform only the count changes.
  if (hasPlatform()) platform().application().setNetworkActivityIndicatorVisible(visible);
}

void SDNetworkActivityIndicator::startActivity() {
  std::lock_guard lock(mutex_);
  ++counter_;
  setVisible(true);
}

void SDNetworkActivityIndicator::stopActivity() {
  std::lock_guard lock(mutex_);
  // A stop that arrives after stopAllActivity finds zero and is ignored, so the count never goes
  // negative.
  if (counter_ == 0) return;
  if (--counter_ == 0) setVisible(false);
}

void SDNetworkActivityIndicator::stopAllActivity() {
  std::lock_guard lock(mutex_);
  counter_ = 0;
  setVisible(false);
}

int SDNetworkActivityIndicator::activityCount() const {
  std::lock_guard lock(mutex_);
  return counter_;
}

}  // namespace odl
