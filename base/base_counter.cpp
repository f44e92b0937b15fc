#include "base/base_counter.hpp"

#include <new>

namespace base {
namespace {

std::atomic<uint64_t> g_next_counter_id{1};  // hands out counter identities (atomic, no lock)

}  // namespace

SpreadCounter::SpreadCounter() : id_(g_next_counter_id.fetch_add(1, std::memory_order_relaxed)) {}

SpreadCounter::~SpreadCounter() = default;

CounterSlot* SpreadCounter::thread_slot() noexcept {
  CounterSlotCache& cache = t_counter_slots[id_ & 3];
  const void* owner = &t_counter_slots;
  CounterSlot* slot = nullptr;
  {
    std::lock_guard<std::mutex> guard(slots_lock_);
    for (const auto& s : slots_) {
      if (s->owner == owner) {
        slot = s.get();
        break;
      }
    }
    if (slot == nullptr) {
      std::unique_ptr<CounterSlot> fresh(new (std::nothrow) CounterSlot);
      if (fresh == nullptr) return nullptr;
      fresh->owner = owner;
      try {
        slots_.push_back(std::move(fresh));
      } catch (...) {
        return nullptr;
      }
      slot = slots_.back().get();
    }
  }
  cache = {id_, slot};
  return slot;
}

uint64_t SpreadCounter::sum_slots_locked() const {
  uint64_t sum = shared_.load(std::memory_order_relaxed);
  for (const auto& s : slots_) sum += s->value.load(std::memory_order_relaxed);
  return sum;
}

uint32_t SpreadCounter::take() {
  std::lock_guard<std::mutex> guard(slots_lock_);
  const uint64_t sum = sum_slots_locked();
  const uint64_t since = sum - taken_;
  taken_ = sum;
  return static_cast<uint32_t>(since);
}

uint32_t SpreadCounter::load() const {
  std::lock_guard<std::mutex> guard(slots_lock_);
  return static_cast<uint32_t>(sum_slots_locked() - taken_);
}

}  // namespace base
