// A count that many threads add to at once (draws, dispatches). Each thread adds to a slot of its
// own with a plain load and store: no locked instruction (even uncontended, one cost a recording
// thread about 6 ns per draw of the heavy frame, a quarter of all the add-on adds to a draw and
// its binding, push and descriptor writes) and no cache line passed from thread to thread. The
// reader sums the slots.
//
// Contract:
// - add finds the calling thread's slot through a thread-local cache under the counter's identity
//   (unique in the process, never reused). A thread's first add to a counter finds or makes its
//   slot under the slots lock (one allocation); should that allocation fail, the add goes to a
//   shared slot with an atomic add. No add is ever lost.
// - take returns what was added since the last take: the slots only grow, and the counter keeps
//   the sum it last handed out. An add racing with take lands in this sum or the next, never in
//   neither and never in both. load is the same sum without moving on.
// - take and load take the slots lock: they are for the present and the Details, not for the
//   hot handlers.
// Pitfall: a slot belongs to a thread by the address of the thread's own thread-locals. A thread
// that ends leaves its slot, with its count, and the next thread given the same addresses takes
// it over (the old one can no longer write it), so threads that come and go do not grow the list
// without end.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace base {

struct alignas(64) CounterSlot {
  std::atomic<uint64_t> value{0};  // this thread's adds since the slot was made (only it writes)
  const void* owner = nullptr;     // the thread's cache address (under the counter's slots lock)
};

// The calling thread's last slots, direct-mapped by counter identity. Constant-initialized, so
// reaching it needs no thread-local wrapper call.
struct CounterSlotCache {
  uint64_t counter = 0;         // the counter's identity; 0 never names one
  CounterSlot* slot = nullptr;  // the thread's slot in it
};
inline thread_local CounterSlotCache t_counter_slots[4];

class SpreadCounter {
 public:
  SpreadCounter();
  ~SpreadCounter();
  SpreadCounter(const SpreadCounter&) = delete;
  SpreadCounter& operator=(const SpreadCounter&) = delete;

  void add(uint32_t n) {
    const CounterSlotCache& c = t_counter_slots[id_ & 3];
    CounterSlot* slot = c.counter == id_ ? c.slot : thread_slot();
    if (slot != nullptr) {
      // Only this thread writes its slot, so a load and a store are enough.
      slot->value.store(slot->value.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    } else {
      shared_.fetch_add(n, std::memory_order_relaxed);
    }
  }
  uint32_t take();
  uint32_t load() const;

 private:
  // The calling thread's slot, found or made under the lock and cached; null when none could be
  // made (the add then goes to shared_).
  CounterSlot* thread_slot() noexcept;
  uint64_t sum_slots_locked() const;

  const uint64_t id_;                                // this counter's identity in the thread caches
  std::atomic<uint64_t> shared_{0};                  // adds of threads that could not be given a slot
  mutable std::mutex slots_lock_;                    // the slots lock: guards the two below
  std::vector<std::unique_ptr<CounterSlot>> slots_;  // one per thread that added, kept until the counter goes
  uint64_t taken_ = 0;                               // the sum the last take handed out
};

}  // namespace base
