#pragma once
// Small RAII holders for GLib and GObject resources: a strong GObject reference, a
// g_free'd string, and a GLib source that is removed on destruction.

#include <glib-object.h>

#include <string>
#include <utility>

namespace odl::gtk {

// Holds one strong reference to a GObject. `adopt` takes over a reference the caller owns
// (floating references are sunk); `retain` adds one.
template <class T>
class GObjectRef {
 public:
  GObjectRef() = default;
  static GObjectRef adopt(T* object) {
    GObjectRef ref;
    if (object && g_object_is_floating(object)) g_object_ref_sink(object);
    ref.object_ = object;
    return ref;
  }
  static GObjectRef retain(T* object) {
    GObjectRef ref;
    ref.object_ = object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr;
    return ref;
  }
  GObjectRef(const GObjectRef& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectRef() { reset(); }

  void reset() {
    if (auto* object = std::exchange(object_, nullptr)) g_object_unref(object);
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// A string allocated by GLib, freed with g_free.
class GCharPtr {
 public:
  explicit GCharPtr(gchar* text) : text_(text) {}
  GCharPtr(const GCharPtr&) = delete;
  GCharPtr& operator=(const GCharPtr&) = delete;
  ~GCharPtr() { g_free(text_); }
  const char* get() const { return text_; }
  std::string str() const { return text_ ? std::string(text_) : std::string(); }
  explicit operator bool() const { return text_ != nullptr; }

 private:
  gchar* text_;
};

// A GError, freed on destruction.
class GErrorPtr {
 public:
  GErrorPtr() = default;
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  ~GErrorPtr() {
    if (error_) g_error_free(error_);
  }
  GError** out() { return &error_; }
  GError* get() const { return error_; }
  GError* operator->() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }

 private:
  GError* error_ = nullptr;
};

// A GLib source id removed on destruction (or when reset).
class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) : id_(id) {}
  SourceId(const SourceId&) = delete;
  SourceId& operator=(const SourceId&) = delete;
  SourceId(SourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  SourceId& operator=(SourceId&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~SourceId() { reset(); }
  void reset() {
    if (id_) g_source_remove(std::exchange(id_, 0));
  }
  // Forgets the id without removing the source (it removed itself by returning FALSE).
  void release() { id_ = 0; }
  explicit operator bool() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

}  // namespace odl::gtk
