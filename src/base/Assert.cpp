#include "base/Assert.h"

#include <atomic>
#include <cstdlib>

#include "base/Log.h"

namespace odl {
namespace {

// The registered main thread; a default id means none is registered yet.
std::atomic<std::thread::id>& mainThreadId() {
  static std::atomic<std::thread::id> id{};
  return id;
}

}  // namespace

void registerMainThread(std::thread::id id) {
  mainThreadId().store(id);
}

bool onRegisteredMainThread() {
  const std::thread::id main = mainThreadId().load();
  return main == std::thread::id() || std::this_thread::get_id() == main;
}

void assertionFailed(const char* condition, const char* file, int line, const char* function) {
  log(strprintf("ASSERTION FAILED: %s at %s:%d in %s", condition, file, line, function));
  std::abort();
}

}  // namespace odl
