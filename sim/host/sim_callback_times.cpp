#include "sim/host/sim_callback_times.hpp"

#include <algorithm>

namespace sim {

// One thread's sums. Only the owning thread writes (a load and a store); totals() reads.
struct alignas(64) CallbackTimes::Record {
  struct Sums {
    std::atomic<uint64_t> calls{0}, shared{0}, parts{0}, host_ns{0}, addon_ticks{0};
  };
  const std::atomic<uint64_t>* addon = nullptr;  // the thread's counters in the add-on; null: none
  std::array<Sums, callback_event_kinds> events;
  std::array<Sums, callback_categories> categories;
  Sums untimed;
  std::array<std::atomic<uint32_t>, callback_event_kinds> event_categories{};  // bit c: a part of c was timed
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
void add(Sums& s, bool shared, uint64_t parts, uint64_t ns, uint64_t ticks) {
  bump(s.calls, 1);
  if (shared) bump(s.shared, 1);
  bump(s.parts, parts);
  bump(s.host_ns, ns);
  bump(s.addon_ticks, ticks);
}

template <typename Sums>
void add_to(CallSums& out, const Sums& s) {
  out.calls += s.calls.load(std::memory_order_relaxed);
  out.shared += s.shared.load(std::memory_order_relaxed);
  out.parts += s.parts.load(std::memory_order_relaxed);
  out.host_ns += s.host_ns.load(std::memory_order_relaxed);
  out.addon_ticks += s.addon_ticks.load(std::memory_order_relaxed);
}

}  // namespace

CallSums operator-(const CallSums& to, const CallSums& from) {
  return CallSums{to.calls - from.calls, to.shared - from.shared, to.parts - from.parts, to.host_ns - from.host_ns,
                  to.addon_ticks - from.addon_ticks};
}

std::array<uint64_t, callback_categories> divide_call(uint64_t ns,
                                                      const std::array<uint64_t, callback_categories>& ticks,
                                                      const std::array<uint64_t, callback_categories>& parts) {
  std::array<uint64_t, callback_categories> out{};
  uint64_t tick_sum = 0, part_sum = 0;
  size_t last = callback_categories;
  for (size_t c = 0; c < callback_categories; ++c) {
    tick_sum += ticks[c];
    part_sum += parts[c];
    if (parts[c] != 0) last = c;
  }
  if (last == callback_categories) return out;
  const std::array<uint64_t, callback_categories>& weights = tick_sum != 0 ? ticks : parts;
  const uint64_t weight_sum = tick_sum != 0 ? tick_sum : part_sum;
  uint64_t given = 0;
  for (size_t c = 0; c < last; ++c) {
    // In floating point: a long call's nanoseconds times its ticks may pass 64 bits.
    out[c] = static_cast<uint64_t>(static_cast<double>(ns) * static_cast<double>(weights[c]) /
                                   static_cast<double>(weight_sum));
    given += out[c];
  }
  out[last] = given < ns ? ns - given : 0;
  return out;
}

CallbackTimes::CallbackTimes() = default;
CallbackTimes::~CallbackTimes() = default;

namespace {

// What the host's cost of timing a call is measured with: a handler of its own that does nothing.
[[gnu::noinline]] void empty_handler() noexcept { asm volatile(""); }

}  // namespace

void CallbackTimes::start(ThreadCountersFn counters) {
  counters_.store(counters, std::memory_order_relaxed);
  generation_.store(g_generations.fetch_add(1) + 1, std::memory_order_release);
  if (timing_cost_ns_.load(std::memory_order_relaxed) == 0) {
    // The host's own work between its two clock reads of a timed call, as time_call does it: the
    // halves of the two reads and the call of a handler through a pointer. The least of many,
    // so that nothing of the add-on's is ever in it.
    void (*volatile handler)() noexcept = empty_handler;
    uint64_t best = UINT64_MAX;
    for (int i = 0; i < 1000; ++i) {
      Call call;
      before_call(&call);
      call.start_ns = now_ns();
      handler();
      const uint64_t stop_ns = now_ns();
      best = std::min(best, stop_ns - call.start_ns);
    }
    timing_cost_ns_.store(best == 0 ? 1 : best, std::memory_order_relaxed);
  }
  on_.store(true, std::memory_order_relaxed);
}

CallbackTimes::Record* CallbackTimes::thread_record() {
  const uint64_t generation = generation_.load(std::memory_order_acquire);
  if (t_record.generation == generation) return static_cast<Record*>(t_record.record);
  auto fresh = std::make_unique<Record>();
  if (ThreadCountersFn counters = counters_.load(std::memory_order_relaxed)) fresh->addon = counters();
  Record* raw = fresh.get();
  {
    std::lock_guard<std::mutex> guard(records_lock_);
    records_.push_back(std::move(fresh));
  }
  t_record = {generation, raw};
  return raw;
}

void CallbackTimes::before_call(Call* call) {
  const Record* r = thread_record();
  if (r->addon != nullptr)
    for (size_t i = 0; i < call->before.size(); ++i) call->before[i] = r->addon[i].load(std::memory_order_relaxed);
}

void CallbackTimes::after_call(uint32_t event, const Call& call, uint64_t stop_ns) {
  const uint64_t elapsed = stop_ns - call.start_ns;
  const uint64_t overhead = timing_cost_ns_.load(std::memory_order_relaxed);
  const uint64_t ns = elapsed > overhead ? elapsed - overhead : 0;
  Record* r = thread_record();
  std::array<uint64_t, callback_categories> ticks{}, parts{};
  uint64_t tick_sum = 0, part_sum = 0;
  uint32_t seen = 0;
  if (r->addon != nullptr) {
    for (size_t c = 0; c < callback_categories; ++c) {
      parts[c] =
          r->addon[callback_categories + c].load(std::memory_order_relaxed) - call.before[callback_categories + c];
      if (parts[c] == 0) continue;
      ticks[c] = r->addon[c].load(std::memory_order_relaxed) - call.before[c];
      tick_sum += ticks[c];
      part_sum += parts[c];
      seen |= 1u << c;
    }
  }
  const bool shared = (seen & (seen - 1)) != 0;  // more than one category
  if (event < callback_event_kinds) {
    add(r->events[event], shared, part_sum, ns, tick_sum);
    const uint32_t known = r->event_categories[event].load(std::memory_order_relaxed);
    if ((known | seen) != known) r->event_categories[event].store(known | seen, std::memory_order_relaxed);
  }
  if (seen == 0) {
    add(r->untimed, false, 0, ns, 0);
    return;
  }
  const std::array<uint64_t, callback_categories> share = divide_call(ns, ticks, parts);
  for (size_t c = 0; c < callback_categories; ++c)
    if (parts[c] != 0) add(r->categories[c], shared, parts[c], share[c], ticks[c]);
}

CallbackTotals CallbackTimes::totals() const {
  CallbackTotals out;
  {
    std::lock_guard<std::mutex> guard(records_lock_);
    for (const auto& r : records_) {
      for (size_t e = 0; e < callback_event_kinds; ++e) {
        add_to(out.events[e], r->events[e]);
        out.event_categories[e] |= r->event_categories[e].load(std::memory_order_relaxed);
      }
      for (size_t c = 0; c < callback_categories; ++c) add_to(out.categories[c], r->categories[c]);
      add_to(out.untimed, r->untimed);
    }
  }
  out.timing_cost_ns = timing_cost_ns_.load(std::memory_order_relaxed);
  return out;
}

}  // namespace sim
