#include "frame/frame_verdicts.hpp"

namespace frame {
namespace {

constexpr uint32_t first_table_slots = 64;

uint64_t slot_value(uint32_t hash, bool verdict) { return (uint64_t{hash} << 32) | (verdict ? 2u : 0u) | 1u; }

}  // namespace

ShaderVerdicts::Table::Table(uint32_t slot_count)
    : mask(slot_count - 1), slots(std::make_unique<std::atomic<uint64_t>[]>(slot_count)) {
  for (uint32_t i = 0; i < slot_count; ++i) slots[i].store(0, std::memory_order_relaxed);
}

ShaderVerdicts::ShaderVerdicts() {
  tables_.push_back(std::make_unique<Table>(first_table_slots));
  current_.store(tables_.back().get(), std::memory_order_release);
}

// Into the first free slot of the probe sequence (the caller made sure the hash is not there and
// there is room).
void ShaderVerdicts::put(Table& t, uint64_t value) {
  uint32_t i = first_slot(static_cast<uint32_t>(value >> 32), t.mask);
  while (t.slots[i].load(std::memory_order_relaxed) != 0) i = (i + 1) & t.mask;
  t.slots[i].store(value, std::memory_order_release);
}

bool ShaderVerdicts::insert(uint32_t hash, bool verdict, size_t limit, bool* stored) {
  std::lock_guard<std::mutex> guard(writers_lock_);
  Table* t = current_.load(std::memory_order_relaxed);
  bool existing = false;
  if (find_in(*t, hash, &existing)) {
    if (stored != nullptr) *stored = existing;
    return false;
  }
  if (stored != nullptr) *stored = verdict;
  const size_t count = count_.load(std::memory_order_relaxed);
  if (count >= limit) return false;
  // At most half full, so that probes stay short and always end at a free slot.
  if ((count + 1) * 2 > size_t{t->mask} + 1) {
    auto larger = std::make_unique<Table>((t->mask + 1) * 2);
    for (uint32_t i = 0; i <= t->mask; ++i)
      if (const uint64_t v = t->slots[i].load(std::memory_order_relaxed)) put(*larger, v);
    t = larger.get();
    tables_.push_back(std::move(larger));  // the old table stays: readers may still be probing it
    current_.store(t, std::memory_order_release);
  }
  put(*t, slot_value(hash, verdict));
  count_.store(count + 1, std::memory_order_relaxed);
  return true;
}

void ShaderVerdicts::clear() {
  std::lock_guard<std::mutex> guard(writers_lock_);
  Table* t = current_.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i <= t->mask; ++i) t->slots[i].store(0, std::memory_order_relaxed);
  count_.store(0, std::memory_order_relaxed);
}

}  // namespace frame
