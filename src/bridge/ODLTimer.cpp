/*
 * Times named activities and logs how long each took. ODLTimer keeps the running items in a map
 * keyed by lower-cased name: add stamps the start, while remove stamps the end, logs the
 * difference and drops the item. One mutex guards the map across threads.
 */
#include "bridge/ODLTimer.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "base/AsciiCase.h"
#include "base/Log.h"
#include "base/VerboseLog.h"
#include "platform/Platform.h"

namespace odl {
namespace {

// The platform's wall clock (virtual in the simulated backend), or the system clock before
// a platform exists.
double nowMillis() {
  if (hasPlatform()) return platform().runLoop().wallClockMillis();
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double, std::milli>(sinceEpoch).count();
}

}  // namespace

void ODLTimerItem::log() const {
  const double elapsed = ended.value_or(started) - started;
  odl::logInfo(strprintf("[ODLTimer][%s] %fms", name.c_str(), elapsed));
}

ODLTimer& ODLTimer::shared() {
  static ODLTimer timer;
  return timer;
}

ODLTimer::ODLTimer() {
  items_.reserve(6);
}

void ODLTimer::add(const std::string& name) {
  std::lock_guard lock(mutex_);
  const std::string key = asciiLowercase(name);
  // A second start under a running name keeps the first start time: after "Load", adding "load"
  // only logs a message.
  if (items_.count(key) != 0) {
    log("Timer called '" + name + "' already exists.");
    return;
  }
  items_.emplace(key, ODLTimerItem{name, nowMillis(), std::nullopt});
}

void ODLTimer::remove(const std::string& name) {
  std::lock_guard lock(mutex_);
  const auto it = items_.find(asciiLowercase(name));
  if (it == items_.end()) {
    log("Timer called '" + name + "' does not exist.");
    return;
  }
  // The end must be set before log(), which reports 0 ms for an item that has none.
  it->second.ended = nowMillis();
  it->second.log();
  items_.erase(it);
}

void ODLTimer::removeAll() {
  std::lock_guard lock(mutex_);
  items_.clear();
}

std::optional<ODLTimerItem> ODLTimer::item(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = items_.find(asciiLowercase(name));
  if (it == items_.end()) return std::nullopt;
  // A copy, so the caller can read it after the lock is released.
  return it->second;
}

}  // namespace odl
