#include "sim/host/sim_callback_times.hpp"

#include <algorithm>

namespace sim {

// One thread's sums. Only the owning thread writes (a load and a store); totals() reads.
struct alignas(64) CallbackTimes::Record {
  struct Sums {
    std::atomic<uint64_t> calls{0}, parts{0}, host_ns{0}, addon_ticks{0};
  };
  const std::atomic<uint64_t>* addon = nullptr;  // the thread's counters in the add-on; null: none
  std::array<Sums, callback_event_kinds> events;
  std::array<Sums, callback_categories> alone;
  Sums mixed, untimed;
  std::array<std::atomic<uint64_t>, callback_event_kinds> mixed_calls{};
  std::array<std::atomic<uint32_t>, callback_event_kinds> categories{};  // bit c: a part of category c was timed
  std::atomic<uint64_t> floor_ns{UINT64_MAX};                            // the least a call with one timed part took
};

namespace {

std::atomic<uint64_t> g_generations{0};  // the last generation handed out by any CallbackTimes

// The calling thread's record, named by the generation of the start() it was made after.
struct ThreadRecord {
  uint64_t generation = 0;  // 0 never matches
  void* record = nullptr;   // its CallbackTimes::Record
};
thread_local ThreadRecord t_record;

inline void bump(std::atomic<uint64_t>& v, uint64_t by) {
  v.store(v.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

template <typename Sums>
void add(Sums& s, uint64_t parts, uint64_t ns, uint64_t ticks) {
  bump(s.calls, 1);
  bump(s.parts, parts);
  bump(s.host_ns, ns);
  bump(s.addon_ticks, ticks);
}

template <typename Sums>
void add_to(CallSums& out, const Sums& s) {
  out.calls += s.calls.load(std::memory_order_relaxed);
  out.parts += s.parts.load(std::memory_order_relaxed);
  out.host_ns += s.host_ns.load(std::memory_order_relaxed);
  out.addon_ticks += s.addon_ticks.load(std::memory_order_relaxed);
}

}  // namespace

uint64_t time_of(const CallSums& from, const CallSums& to, const CallbackTotals& totals) {
  const uint64_t ns = to.host_ns - from.host_ns;
  const uint64_t part_cost = totals.floor_ns > totals.read_overhead_ns ? totals.floor_ns - totals.read_overhead_ns : 0;
  const uint64_t correction = (to.calls - from.calls) * totals.read_overhead_ns + (to.parts - from.parts) * part_cost;
  return ns > correction ? ns - correction : 0;
}

CallbackTimes::CallbackTimes() = default;
CallbackTimes::~CallbackTimes() = default;

void CallbackTimes::start(thread_counters_fn counters) {
  if (read_overhead_ns_.load(std::memory_order_relaxed) == 0) {
    uint64_t best = UINT64_MAX;
    for (int i = 0; i < 1000; ++i) {
      const uint64_t a = now_ns();
      const uint64_t b = now_ns();
      best = std::min(best, b - a);
    }
    read_overhead_ns_.store(best == 0 ? 1 : best, std::memory_order_relaxed);
  }
  counters_.store(counters, std::memory_order_relaxed);
  generation_.store(g_generations.fetch_add(1) + 1, std::memory_order_release);
  on_.store(true, std::memory_order_relaxed);
}

CallbackTimes::Record* CallbackTimes::thread_record() {
  const uint64_t generation = generation_.load(std::memory_order_acquire);
  if (t_record.generation == generation) return static_cast<Record*>(t_record.record);
  auto fresh = std::make_unique<Record>();
  if (thread_counters_fn counters = counters_.load(std::memory_order_relaxed)) fresh->addon = counters();
  Record* raw = fresh.get();
  {
    std::lock_guard<std::mutex> guard(records_lock_);
    records_.push_back(std::move(fresh));
  }
  t_record = {generation, raw};
  return raw;
}

CallbackTimes::Call CallbackTimes::begin() {
  Call call;
  const Record* r = thread_record();
  if (r->addon != nullptr)
    for (size_t i = 0; i < call.before.size(); ++i) call.before[i] = r->addon[i].load(std::memory_order_relaxed);
  call.start_ns = now_ns();
  return call;
}

void CallbackTimes::end(uint32_t event, const Call& call) {
  const uint64_t ns = now_ns() - call.start_ns;
  Record* r = thread_record();
  uint64_t ticks = 0, parts = 0, categories = 0;
  uint32_t seen = 0;
  size_t category = 0;
  if (r->addon != nullptr) {
    for (size_t c = 0; c < callback_categories; ++c) {
      const uint64_t calls =
          r->addon[callback_categories + c].load(std::memory_order_relaxed) - call.before[callback_categories + c];
      if (calls == 0) continue;
      ticks += r->addon[c].load(std::memory_order_relaxed) - call.before[c];
      parts += calls;
      ++categories;
      category = c;
      seen |= 1u << c;
    }
  }
  if (event < callback_event_kinds) {
    add(r->events[event], parts, ns, ticks);
    const uint32_t known = r->categories[event].load(std::memory_order_relaxed);
    if ((known | seen) != known) r->categories[event].store(known | seen, std::memory_order_relaxed);
  }
  if (categories == 0) {
    add(r->untimed, 0, ns, 0);
    return;
  }
  if (categories == 1) {
    add(r->alone[category], parts, ns, ticks);
  } else {
    add(r->mixed, parts, ns, ticks);
    if (event < callback_event_kinds) bump(r->mixed_calls[event], 1);
  }
  if (parts == 1 && ns < r->floor_ns.load(std::memory_order_relaxed)) r->floor_ns.store(ns, std::memory_order_relaxed);
}

CallbackTotals CallbackTimes::totals() const {
  CallbackTotals out;
  uint64_t floor = UINT64_MAX;
  {
    std::lock_guard<std::mutex> guard(records_lock_);
    for (const auto& r : records_) {
      for (size_t e = 0; e < callback_event_kinds; ++e) {
        add_to(out.events[e], r->events[e]);
        out.mixed_calls[e] += r->mixed_calls[e].load(std::memory_order_relaxed);
        out.categories[e] |= r->categories[e].load(std::memory_order_relaxed);
      }
      for (size_t c = 0; c < callback_categories; ++c) add_to(out.alone[c], r->alone[c]);
      add_to(out.mixed, r->mixed);
      add_to(out.untimed, r->untimed);
      floor = std::min(floor, r->floor_ns.load(std::memory_order_relaxed));
    }
  }
  out.read_overhead_ns = read_overhead_ns_.load(std::memory_order_relaxed);
  out.floor_ns = floor == UINT64_MAX ? 0 : floor;
  return out;
}

}  // namespace sim
