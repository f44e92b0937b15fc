#include "core/core_counter.hpp"

namespace core {
namespace {

std::atomic<uint32_t> g_next_slot{0};       // hands the threads their slots, round robin
thread_local uint32_t t_slot = UINT32_MAX;  // the calling thread's slot; UINT32_MAX until its first add

}  // namespace

uint32_t counter_slot_of_thread() {
  if (t_slot == UINT32_MAX) t_slot = g_next_slot.fetch_add(1, std::memory_order_relaxed) % SpreadCounter::slot_count;
  return t_slot;
}

}  // namespace core
