#include "core/core_counter.hpp"

namespace core {
namespace {

std::atomic<uint32_t> g_next_slot{0};  // hands the threads their slots, round robin

}  // namespace

uint32_t assign_counter_slot() {
  t_counter_slot = g_next_slot.fetch_add(1, std::memory_order_relaxed) % SpreadCounter::slot_count;
  return t_counter_slot;
}

}  // namespace core
