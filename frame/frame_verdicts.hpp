// Verdicts by shader hash (is this pixel shader the post-processing draw's, is this compute shader
// the lighting pass), read by every draw and dispatch without a lock, written once per new shader.
//
// Contract:
// - find and contains take no lock and allocate nothing: one atomic load per probed slot, in a
//   table that only grows. A verdict, once stored, never changes and is never removed.
// - insert takes the table's own writers lock (a leaf: nothing else is taken under it, no host
//   call is made under it). It stores only when the hash has no verdict yet and the table holds
//   fewer than `limit`; two threads judging the same shader at once store one verdict, and only
//   the thread whose insert stored it is told so (so a recognition is logged once).
// - Growth makes a table twice the size and publishes it; older tables stay alive with the
//   object, since a reader may still be probing one (so the memory is at most twice the newest).
// Pitfalls:
// - A reader on an older table may miss a verdict stored a moment ago: it judges the shader
//   again, and its insert then finds the stored verdict.
// - clear is for tests: it must not run while handlers do.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace frame {

class ShaderVerdicts {
 public:
  ShaderVerdicts();
  ShaderVerdicts(const ShaderVerdicts&) = delete;
  ShaderVerdicts& operator=(const ShaderVerdicts&) = delete;

  // The verdict stored for `hash`; false when there is none.
  bool find(uint32_t hash, bool* verdict) const {
    return find_in(*current_.load(std::memory_order_acquire), hash, verdict);
  }
  bool contains(uint32_t hash) const {
    bool v = false;
    return find(hash, &v);
  }
  // Stores `verdict` for `hash` when it has none and fewer than `limit` are stored. True when this
  // call stored it; `*stored` (when given) is then the verdict that stands for `hash`, or `verdict`
  // when nothing was stored.
  bool insert(uint32_t hash, bool verdict, size_t limit = SIZE_MAX, bool* stored = nullptr);
  size_t size() const { return count_.load(std::memory_order_relaxed); }
  bool empty() const { return size() == 0; }
  void clear();

 private:
  struct Table {
    explicit Table(uint32_t slot_count);
    uint32_t mask;                                   // slot count - 1 (a power of two)
    std::unique_ptr<std::atomic<uint64_t>[]> slots;  // hash << 32 | verdict << 1 | 1; 0 free
  };
  static uint32_t first_slot(uint32_t hash, uint32_t mask) { return (hash * 0x9E3779B1u) & mask; }
  static bool find_in(const Table& t, uint32_t hash, bool* verdict) {
    for (uint32_t i = first_slot(hash, t.mask), probes = 0; probes <= t.mask; i = (i + 1) & t.mask, ++probes) {
      const uint64_t v = t.slots[i].load(std::memory_order_acquire);
      if (v == 0) return false;
      if (static_cast<uint32_t>(v >> 32) == hash) {
        *verdict = (v & 2u) != 0;
        return true;
      }
    }
    return false;
  }
  static void put(Table& t, uint64_t value);

  std::atomic<Table*> current_;                 // the table readers probe; replaced by a larger one
  std::atomic<size_t> count_{0};                // verdicts stored; written under writers_lock_
  std::mutex writers_lock_;                     // serialises inserts, growth and clear
  std::vector<std::unique_ptr<Table>> tables_;  // every table made, the current one last; guarded by writers_lock_
};

}  // namespace frame
