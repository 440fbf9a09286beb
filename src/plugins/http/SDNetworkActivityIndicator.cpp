#include "plugins/http/SDNetworkActivityIndicator.h"

#include "platform/Platform.h"

namespace odl {

SDNetworkActivityIndicator& SDNetworkActivityIndicator::sharedActivityIndicator() {
  static SDNetworkActivityIndicator* const shared =
      new SDNetworkActivityIndicator();  // never destroyed
  return *shared;
}

void SDNetworkActivityIndicator::setVisible(bool visible) {
  if (hasPlatform()) platform().application().setNetworkActivityIndicatorVisible(visible);
}

void SDNetworkActivityIndicator::startActivity() {
  std::lock_guard lock(mutex_);
  ++counter_;
  setVisible(true);
}

void SDNetworkActivityIndicator::stopActivity() {
  std::lock_guard lock(mutex_);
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
