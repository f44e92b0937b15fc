// A value that handlers on several threads read while another thread may write it: each access
// is one relaxed atomic load or store, so it can never tear, and reads look like plain reads.
#pragma once

#include <atomic>

namespace base {

template <typename T>
class Relaxed {
 public:
  constexpr Relaxed(T v = T()) noexcept : value_(v) {}  // NOLINT: implicit by design
  Relaxed(const Relaxed& other) noexcept : value_(other.get()) {}
  Relaxed& operator=(const Relaxed& other) noexcept {
    set(other.get());
    return *this;
  }
  Relaxed& operator=(T v) noexcept {
    set(v);
    return *this;
  }
  operator T() const noexcept { return get(); }  // NOLINT: implicit by design
  T get() const noexcept { return value_.load(std::memory_order_relaxed); }
  void set(T v) noexcept { value_.store(v, std::memory_order_relaxed); }

 private:
  std::atomic<T> value_;
};

}  // namespace base
