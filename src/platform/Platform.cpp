/*
 * Holds the process's current platform and the set-up, service teardown and fatal-error path that
 * backends share.
 */
#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>

#include "base/Log.h"

namespace odl {
namespace {
std::shared_ptr<Platform>& current() {
  static std::shared_ptr<Platform> platform;
  return platform;
}
}  // namespace

Platform& platform() {
  auto& p = current();
  if (!p) {
    std::fputs("ondrel: no platform installed\n", stderr);
    std::abort();
  }
  return *p;
}

bool hasPlatform() {
  return current() != nullptr;
}

void setPlatform(std::shared_ptr<Platform> platform) {
  // Drops the previous platform's reference; if it was the last, references obtained earlier from
  // platform() dangle.
  current() = std::move(platform);
}

void Platform::initCommon(std::shared_ptr<Bundle> bundle,
                          std::shared_ptr<Directories> directories) {
  bundle_ = std::move(bundle);
  directories_ = std::move(directories);
  // Dereferences both members, so they must be set first and be non-null. A bundle identifier
  // "a.b" gives Preferences/a.b.json under the library directory.
  userDefaults_ = std::make_shared<UserDefaults>(directories_->library() / "Preferences" /
                                                 (bundle_->bundleIdentifier() + ".json"));
}

void Platform::releaseServices() {
  // Moved out under the lock, destroyed outside it: a service's destructor may look up
  // another service.
  std::unordered_map<std::type_index, std::shared_ptr<void>> released;
  {
    std::lock_guard lock(servicesMutex_);
    released.swap(services_);
  }
  released.clear();
}

void Platform::fatalError(const std::string& message) {
  if (fatalHandler_) {
    fatalHandler_(message);
    return;
  }
  log(message);
  std::exit(1);
}

}  // namespace odl
