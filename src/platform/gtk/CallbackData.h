#pragma once
// Ownership of the data handed to GLib, GTK and WebKit callbacks as a `gpointer`: the data
// is made owned, released to the C call, and either taken back by the one callback that
// runs (async results, weak-ref notifications) or freed by GLib through a destroy notify
// (signal handlers, sources, object data) whether or not the callback ever ran.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace odl::gtk {

// Builds a T from `args`, owned from now on by the C call it is passed to.
template <class T, class... Args>
gpointer makeCallbackData(Args&&... args) {
  return std::make_unique<T>(std::forward<Args>(args)...).release();
}

// Hands data already held to the C call it is passed to.
template <class T>
gpointer releaseCallbackData(std::unique_ptr<T> owned) {
  return owned.release();
}

// In the callback that owns the data: takes it back, to be freed when the callback ends.
template <class T>
std::unique_ptr<T> takeCallbackData(gpointer data) {
  return std::unique_ptr<T>(static_cast<T*>(data));
}

// A GDestroyNotify freeing data made by makeCallbackData<T>.
template <class T>
void freeCallbackData(gpointer data) {
  takeCallbackData<T>(data);
}

// A GClosureNotify freeing the data of a signal handler made by makeCallbackData<T>.
template <class T>
void freeClosureData(gpointer data, GClosure*) {
  takeCallbackData<T>(data);
}

}  // namespace odl::gtk
