#pragma once
// Assertions for programmer errors: live in Debug and sanitizer builds (NDEBUG unset, or
// ODL_ENABLE_ASSERTS defined), compiled out otherwise. A failed assertion logs one line
// with the place and aborts at once, so the fault shows where it happens.
//
// ODL_ASSERT_MAIN_THREAD() guards what runs on the main thread only (the command queue,
// the delegate's main-thread members, plugin actions). The run loop registers its thread
// with registerMainThread() when it is created; before that, nothing is checked.

#include <thread>

namespace odl {

void registerMainThread(std::thread::id id);
// Whether the calling thread is the registered main thread (true when none is registered).
bool onRegisteredMainThread();
[[noreturn]] void assertionFailed(const char* condition, const char* file, int line,
                                  const char* function);

}  // namespace odl

#if !defined(NDEBUG) || defined(ODL_ENABLE_ASSERTS)
#define ODL_ASSERTS_LIVE 1
#define ODL_ASSERT(condition) \
  ((condition) ? (void)0 : ::odl::assertionFailed(#condition, __FILE__, __LINE__, __func__))
#else
#define ODL_ASSERTS_LIVE 0
#define ODL_ASSERT(condition) ((void)0)
#endif

#define ODL_ASSERT_MAIN_THREAD() ODL_ASSERT(::odl::onRegisteredMainThread())
