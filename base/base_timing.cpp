#include "base/base_timing.hpp"

#include "platform/os.hpp"

namespace base {
namespace {

struct ThreadTimingSlot {
  uint64_t generation = 0;          // generation of the timing state the record belongs to
  HandlerTiming* record = nullptr;  // the record in that state's list
};
thread_local ThreadTimingSlot t_timing;

inline void add(std::atomic<uint64_t>& counter, uint64_t v) {
  counter.store(counter.load(std::memory_order_relaxed) + v, std::memory_order_relaxed);
}

void sum_records_locked(TimingState& t, uint64_t out[counter_count]) {
  for (int i = 0; i < counter_count; ++i) out[i] = 0;
  for (const auto& r : t.records)
    for (int i = 0; i < counter_count; ++i) out[i] += r->counters[i].load(std::memory_order_relaxed);
}

void sum_records(TimingState& t, uint64_t out[counter_count]) {
  std::lock_guard<std::mutex> g(t.records_lock);
  sum_records_locked(t, out);
}

}  // namespace

HandlerTiming* thread_timing() {
  TimingState& t = *g_timing;
  if (t_timing.generation == t.generation && t_timing.record != nullptr) return t_timing.record;
  auto rec = std::make_unique<HandlerTiming>();
  for (auto& c : rec->counters) c.store(0, std::memory_order_relaxed);
  HandlerTiming* raw = rec.get();
  {
    std::lock_guard<std::mutex> g(t.records_lock);
    t.records.push_back(std::move(rec));
  }
  t_timing = {t.generation, raw};
  return raw;
}

std::atomic<uint8_t> g_watch{0};

void keep_timing_on() { g_timing->deadline_ms.store(os::tick_count_ms() + 2000, std::memory_order_relaxed); }

TimingResults timing_results() {
  TimingState& t = *g_timing;
  std::lock_guard<std::mutex> g(t.results_lock);
  return t.results;
}

void timing_frame_step() {
  TimingState& t = *g_timing;
  if (os::tick_count_ms() >= t.deadline_ms.load(std::memory_order_relaxed)) {
    t.on.exchange(false);
    return;
  }
  if (!t.on.load(std::memory_order_relaxed)) {
    if (t.tick_overhead == 0) {
      uint64_t best = UINT64_MAX;
      for (int i = 0; i < 1000; ++i) {
        const uint64_t a = os::timestamp();
        const uint64_t b = os::timestamp();
        if (b - a < best) best = b - a;
      }
      t.tick_overhead = best == 0 ? 1 : best;
    }
    sum_records(t, t.baseline);
    t.window_frames = 0;
    t.window_start_perf = os::perf_counter();
    t.window_start_stamp = os::timestamp();
    t.on.exchange(true);
    std::lock_guard<std::mutex> g(t.results_lock);
    t.results.valid = false;
    return;
  }
  t.window_frames++;
  uint64_t perf = os::perf_counter();
  uint64_t freq = os::perf_frequency();
  if (freq == 0 || perf - t.window_start_perf < freq) return;

  TimingTotals from, to;
  for (int i = 0; i < counter_count; ++i) from.counters[i] = t.baseline[i];
  from.perf_counter = t.window_start_perf;
  from.stamp = t.window_start_stamp;
  to.stamp = os::timestamp();
  to.perf_counter = perf;
  to.perf_frequency = freq;
  to.tick_overhead = t.tick_overhead;
  sum_records(t, to.counters);
  const TimingResults r = timing_between(from, to, t.window_frames);

  for (int i = 0; i < counter_count; ++i) t.baseline[i] = to.counters[i];
  t.window_frames = 0;
  t.window_start_perf = perf;
  t.window_start_stamp = to.stamp;
  std::lock_guard<std::mutex> g(t.results_lock);
  t.results = r;
}

TimingTotals timing_totals() {
  TimingState& t = *g_timing;
  TimingTotals out;
  sum_records(t, out.counters);
  out.perf_counter = os::perf_counter();
  out.perf_frequency = os::perf_frequency();
  out.stamp = os::timestamp();
  out.tick_overhead = t.tick_overhead;
  return out;
}

TimingResults timing_between(const TimingTotals& from, const TimingTotals& to, uint64_t frames) {
  TimingResults r;
  r.valid = true;
  if (frames == 0) return r;
  const uint64_t stamp_elapsed = to.stamp - from.stamp;
  const double elapsed_ms = to.perf_frequency == 0 ? 0.0
                                                   : static_cast<double>(to.perf_counter - from.perf_counter) * 1000.0 /
                                                         static_cast<double>(to.perf_frequency);
  const double ms_per_tick = stamp_elapsed == 0 ? 0.0 : elapsed_ms / static_cast<double>(stamp_elapsed);
  const double n = static_cast<double>(frames);
  double calls_total = 0;
  for (int i = 0; i < category_count; ++i) {
    const uint64_t calls = to.counters[category_count + i] - from.counters[category_count + i];
    const uint64_t ticks = to.counters[i] - from.counters[i];
    const uint64_t correction = calls * to.tick_overhead;
    r.measured_ms_per_frame[i] = ms_per_tick * static_cast<double>(ticks) / n;
    r.ms_per_frame[i] = ms_per_tick * static_cast<double>(ticks > correction ? ticks - correction : 0) / n;
    calls_total += static_cast<double>(calls);
  }
  r.calls_per_frame = calls_total / n;
  r.lock_wait_ms_per_frame = ms_per_tick * static_cast<double>(to.counters[10] - from.counters[10]) / n;
  r.lock_waits_per_frame = (to.counters[11] - from.counters[11]) / frames;
  return r;
}

uint64_t driven_stamp() noexcept { return os::timestamp(); }

void TimingFlag::store(bool on, std::memory_order order) noexcept {
  on_.store(on, order);
  watch(watch_driven_stamps, on && !os::timestamp_is_processors());
  watch(watch_timing, on);
}

bool TimingFlag::exchange(bool on, std::memory_order order) noexcept {
  const bool was = on_.exchange(on, order);
  watch(watch_driven_stamps, on && !os::timestamp_is_processors());
  watch(watch_timing, on);
  return was;
}

uint64_t lock_wait_begins() noexcept { return timing_on() ? os::timestamp() : 0; }

void lock_wait_ends(uint64_t start) noexcept {
  HandlerTiming* rec = thread_timing();
  add(rec->counters[10], os::timestamp() - start);
  add(rec->counters[11], 1);
}

}  // namespace base
