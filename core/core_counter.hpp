// A count that many threads add to at once (draws, dispatches): kept in slots on cache lines of
// their own, each thread adding to the slot it was given at its first add, so that the recording
// threads do not pass one cache line between them at every event. The reader sums the slots.
//
// Contract:
// - add is one relaxed atomic add to the calling thread's slot; threads are given slots round
//   robin, so two threads share one only when more threads than slots have counted.
// - take empties every slot and returns the sum; an add racing with it lands in this sum or the
//   next, never in neither.
// Pitfall: the slot a thread was given stays its own for its life (a thread-local index), also
// across add-on objects: the index only spreads threads, it names nothing.
#pragma once

#include <atomic>
#include <cstdint>

namespace core {

// The calling thread's slot; UINT32_MAX until its first add. Defined here so that the add reaches
// it without a call (its initializer is a constant, so no thread-local wrapper is needed either).
inline thread_local uint32_t t_counter_slot = UINT32_MAX;

// Gives the calling thread its slot (round robin); the first add of each thread.
uint32_t assign_counter_slot();

// The calling thread's slot index (given round robin at its first call).
inline uint32_t counter_slot_of_thread() {
  const uint32_t slot = t_counter_slot;
  return slot != UINT32_MAX ? slot : assign_counter_slot();
}

class SpreadCounter {
 public:
  static constexpr uint32_t slot_count = 16;

  void add(uint32_t n) { slots_[counter_slot_of_thread() % slot_count].value.fetch_add(n, std::memory_order_relaxed); }
  uint32_t take() {
    uint32_t sum = 0;
    for (Slot& s : slots_) sum += s.value.exchange(0, std::memory_order_relaxed);
    return sum;
  }
  uint32_t load() const {
    uint32_t sum = 0;
    for (const Slot& s : slots_) sum += s.value.load(std::memory_order_relaxed);
    return sum;
  }

 private:
  struct alignas(64) Slot {
    std::atomic<uint32_t> value{0};  // this slot's part of the count
  };
  Slot slots_[slot_count];
};

}  // namespace core
