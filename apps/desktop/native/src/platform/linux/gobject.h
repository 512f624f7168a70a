#pragma once
// Owning references to GObjects and boxed WebKit types.

#include <utility>

#include <glib-object.h>

namespace quorvane::platform::linux_backend {

/// Holds one reference to a GObject; releases it when it goes.
template <class T>
class GRef {
 public:
  GRef() = default;
  /// Takes over a reference the caller owns (a "transfer full" result).
  static GRef adopt(T* p) { return GRef(p); }
  /// Adds a reference of its own to a borrowed pointer.
  static GRef share(T* p) { return GRef(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }

  GRef(const GRef& other) : m_p(other.m_p ? static_cast<T*>(g_object_ref(other.m_p)) : nullptr) {}
  GRef(GRef&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    std::swap(m_p, other.m_p);
    return *this;
  }
  ~GRef() {
    if (m_p) g_object_unref(m_p);
  }

  T* get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  explicit GRef(T* p) : m_p(p) {}
  T* m_p = nullptr;
};

}  // namespace quorvane::platform::linux_backend
