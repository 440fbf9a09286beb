/*
 * Keeps one table from class name to factory behind a mutex and builds plugins from it on request.
 * ODL_REGISTER_CLASS fills it from static initialisers, and create() later looks a name up and
 * runs its factory.
 */
#include "bridge/ODLClassRegistry.h"

#include "bridge/ODLPlugin.h"

namespace odl {

// A function-local static is built on first use, so registrations made during static
// initialisation find the table ready, whatever order the source files are initialised in.
ODLClassRegistry& ODLClassRegistry::shared() {
  static ODLClassRegistry registry;
  return registry;
}

bool ODLClassRegistry::add(const std::string& className, Factory factory) {
  std::lock_guard lock(mutex_);
  factories_[className] = std::move(factory);
  return true;
}

void ODLClassRegistry::remove(const std::string& className) {
  std::lock_guard lock(mutex_);
  factories_.erase(className);
}

bool ODLClassRegistry::contains(const std::string& className) const {
  std::lock_guard lock(mutex_);
  return factories_.count(className) != 0;
}

std::shared_ptr<ODLPlugin> ODLClassRegistry::create(const std::string& className) const {
  // A copy, so it stays usable if the entry is replaced or removed after the lock is released.
  Factory factory;
  {
    std::lock_guard lock(mutex_);
    const auto it = factories_.find(className);
    if (it == factories_.end()) return nullptr;
    factory = it->second;
  }
  // The factory runs outside the lock: a constructor may look other classes up.
  auto instance = factory ? factory() : nullptr;
  if (instance) instance->setClassName(className);
  return instance;
}

std::vector<std::string> ODLClassRegistry::classNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  names.reserve(factories_.size());
  for (const auto& [name, factory] : factories_) names.push_back(name);
  return names;
}

}  // namespace odl
