// Shared pieces of the simulated host's objects: private data, handle numbering, and the memory of
// the objects whose address is their handle.
#pragma once

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

// AddressSanitizer's manual poisoning, where it runs (GCC and Clang name it differently).
#if defined(__SANITIZE_ADDRESS__)
#define SIM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(SIM_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

#include "platform/host_api.hpp"

namespace sim {

// A handle or a state in messages: "0x" and upper-case hexadecimal digits.
inline std::string hex_text(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%" PRIX64, v);
  return text;
}

// Private data under 128-bit identifiers, as every host object carries it.
class PrivateData {
 public:
  uint64_t get(const host::guid& id) const {
    std::lock_guard<std::mutex> g(lock_);
    for (const auto& [k, v] : entries_)
      if (k == id) return v;
    return 0;
  }
  void set(const host::guid& id, uint64_t value) {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& [k, v] : entries_)
      if (k == id) {
        v = value;
        return;
      }
    entries_.emplace_back(id, value);
  }

 private:
  mutable std::mutex lock_;                               // guards entries_
  std::vector<std::pair<host::guid, uint64_t>> entries_;  // guarded by lock_
};

#define SIM_PRIVATE_DATA_METHODS                                                                           \
  void get_private_data(const host::guid& id, uint64_t* data) const override { *data = private_.get(id); } \
  void set_private_data(const host::guid& id, uint64_t data) override { private_.set(id, data); }

// Memory for the host objects of one kind whose address is their handle (command lists, effect
// runtimes): a destroyed object's block is kept, and the next object of the kind is made in the
// block freed last, as a real host's allocator may hand out an address just given back. So a
// record that outlives its object meets a new object at the same address in every build, not only
// where the allocator happens to reuse it (AddressSanitizer's quarantine never does within a test).
//
// Contract:
// - make(reuse, ...) constructs a T in the block freed last (when `reuse` and one is kept), else in
//   a block of its own; destroy(object) runs the destructor and keeps the block. Blocks go back to
//   the system only with the Recycler.
// - Under AddressSanitizer a kept block is poisoned until it is used again: a touch of a destroyed
//   object is still reported, up to the moment another object takes its place.
// - Thread safety: make and destroy may be called from any thread (the kept blocks are under the
//   recycler's lock); the objects themselves are the caller's.
template <typename T>
class Recycler {
 public:
  Recycler() = default;
  Recycler(const Recycler&) = delete;
  Recycler& operator=(const Recycler&) = delete;
  ~Recycler() {
    for (void* block : kept_) {
      unpoison(block);
      ::operator delete(block, std::align_val_t(alignof(T)));
    }
  }

  template <typename... Args>
  T* make(bool reuse, Args&&... args) {
    void* block = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (reuse && !kept_.empty()) {
        block = kept_.back();
        kept_.pop_back();
      }
    }
    if (block == nullptr) {
      block = ::operator new(sizeof(T), std::align_val_t(alignof(T)));
    } else {
      unpoison(block);
    }
    try {
      return new (block) T(std::forward<Args>(args)...);
    } catch (...) {
      keep(block);
      throw;
    }
  }

  void destroy(T* object) {
    if (object == nullptr) return;
    object->~T();
    keep(object);
  }

  // Blocks kept for the next objects.
  size_t kept() const {
    std::lock_guard<std::mutex> guard(lock_);
    return kept_.size();
  }

 private:
  void keep(void* block) {
    poison(block);
    std::lock_guard<std::mutex> guard(lock_);
    kept_.push_back(block);
  }
  static void poison([[maybe_unused]] void* block) {
#if defined(SIM_ADDRESS_SANITIZER)
    ASAN_POISON_MEMORY_REGION(block, sizeof(T));
#endif
  }
  static void unpoison([[maybe_unused]] void* block) {
#if defined(SIM_ADDRESS_SANITIZER)
    ASAN_UNPOISON_MEMORY_REGION(block, sizeof(T));
#endif
  }

  mutable std::mutex lock_;  // guards kept_
  std::vector<void*> kept_;  // blocks of destroyed objects, the one freed last at the back; guarded by lock_
};

}  // namespace sim
