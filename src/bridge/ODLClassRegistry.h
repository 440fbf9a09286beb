#pragma once
// Creating classes by name: a table from class name to factory, filled by
// ODL_REGISTER_CLASS next to each plugin and engine class.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace odl {

class ODLPlugin;

class ODLClassRegistry {
 public:
  using Factory = std::function<std::shared_ptr<ODLPlugin>()>;

  static ODLClassRegistry& shared();

  // Returns true so it can initialise a static. A second registration replaces the first.
  bool add(const std::string& className, Factory factory);
  void remove(const std::string& className);
  bool contains(const std::string& className) const;
  // A new instance with its className set, or nothing when no class has that name.
  std::shared_ptr<ODLPlugin> create(const std::string& className) const;
  std::vector<std::string> classNames() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Factory> factories_;
};

}  // namespace odl

#define ODL_REGISTER_CLASS(Class)                                                              \
  namespace {                                                                                  \
  [[maybe_unused]] const bool odlRegistered_##Class =                                          \
      ::odl::ODLClassRegistry::shared().add(#Class, [] { return std::make_shared<Class>(); }); \
  }
