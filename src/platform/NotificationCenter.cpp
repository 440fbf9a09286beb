/*
 * Keeps a mutex-guarded list of named handlers and calls the matching ones when a notification is
 * posted. addObserver wraps a fresh id in a Subscription, which holds the centre weakly and passes
 * the id to removeObserver when reset or destroyed. Handlers run with the mutex released, so they
 * may call back into the centre.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace odl {

Subscription::Subscription(Subscription&& other) noexcept
    : center_(std::move(other.center_)), id_(other.id_) {
  // Id 0 means "holds nothing" (real ids start at 1); without this the moved-from object's
  // destructor would remove the observer just taken over.
  other.id_ = 0;
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    reset();
    center_ = std::move(other.center_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

Subscription::~Subscription() { reset(); }

void Subscription::reset() {
  if (id_ != 0) {
    if (auto center = center_.lock()) center->removeObserver(id_);
  }
  id_ = 0;
  center_.reset();
}

Subscription NotificationCenter::addObserver(std::string name, Handler handler) {
  std::lock_guard lock(mutex_);
  const auto id = nextId_++;
  observers_.push_back({id, std::move(name), std::make_shared<Handler>(std::move(handler))});
  return Subscription(weak_from_this(), id);
}

void NotificationCenter::removeObserver(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [id](const Observer& o) { return o.id == id; }),
                   observers_.end());
}

void NotificationCenter::post(const Notification& notification) {
  // Copy the matching handlers first: a handler may add or remove observers.
  std::vector<std::pair<std::uint64_t, std::shared_ptr<Handler>>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& observer : observers_) {
      if (observer.name == notification.name) matching.emplace_back(observer.id, observer.handler);
    }
  }
  for (const auto& [id, handler] : matching) {
    // Looked up again before each call: if handlers 1 and 2 match and 1 removes 2, then 2 is
    // skipped. One added meanwhile waits for the next post.
    bool stillObserving = false;
    {
      std::lock_guard lock(mutex_);
      stillObserving = std::any_of(observers_.begin(), observers_.end(),
                                   [id = id](const Observer& o) { return o.id == id; });
    }
    if (stillObserving) (*handler)(notification);
  }
}

void NotificationCenter::post(std::string name, const void* object, Value payload) {
  post(Notification{std::move(name), object, std::move(payload)});
}

}  // namespace odl
