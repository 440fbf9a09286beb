#pragma once
// The one hand-off to the main loop for work that refers back to an object it does not own:
// the task holds a weak reference and runs only if the object still exists when its turn
// comes. Work never keeps the host, an engine, a delegate or a plugin alive by being queued.

#include <chrono>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/Platform.h"

namespace odl {

// The object behind `weak` as a `T` (T is the class of the object or one of its bases), or
// nothing when it is gone. For objects whose weak_from_this() names a base class.
template <class T, class Source>
std::shared_ptr<T> lockAs(const std::weak_ptr<Source>& weak) {
  return std::static_pointer_cast<T>(weak.lock());
}

// Runs `task(object)` on the main loop on a later turn if the object behind `weak` still
// exists then; `object` is a std::shared_ptr<T> (T defaults to the weak pointer's class).
// Callable from any thread.
template <class T = void, class Source, class Task>
void postIfAlive(const std::weak_ptr<Source>& weak, Task&& task) {
  using Target = std::conditional_t<std::is_void_v<T>, Source, T>;
  platform().runLoop().post([weak, task = std::forward<Task>(task)]() mutable {
    if (const auto object = lockAs<Target>(weak)) task(object);
  });
}

// The same once `delay` has passed; the timer can be cancelled through the run loop.
template <class T = void, class Source, class Task>
RunLoop::TimerId postAfterIfAlive(std::chrono::milliseconds delay,
                                  const std::weak_ptr<Source>& weak, Task&& task) {
  using Target = std::conditional_t<std::is_void_v<T>, Source, T>;
  return platform().runLoop().postAfter(delay, [weak, task = std::forward<Task>(task)]() mutable {
    if (const auto object = lockAs<Target>(weak)) task(object);
  });
}

}  // namespace odl
