// NeverDestroyed<T>: a process-wide object constructed once and never
// destroyed. exit() runs static destructors while other threads may still
// use such an object (a lock, a store), and destroying it under them would be
// undefined behaviour. The object itself sits in static storage, so it is no
// heap block that leak checkers or an unloaded library leave behind.
#pragma once

#include <new>
#include <utility>

namespace velmo {

template <typename T>
class NeverDestroyed {
 public:
  template <typename... Args>
  explicit NeverDestroyed(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
  T* operator->() { return &get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace velmo
