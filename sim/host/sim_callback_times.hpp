// The real time the simulated host spends inside the add-on: around every handler call it makes
// for an event (Host::fire), while switched on, one read of the steady clock before the call and
// one after. A check of the add-on's own handler timing from outside it.
//
// Each call is also read against what the add-on's own timing counted in it: the host reads the
// calling thread's handler-timing counters (the add-on's SunweftThreadTimingCounters export)
// before and after the call. The call's nanoseconds go to the categories whose parts the add-on
// timed in it: all of them to the one category of a call whose timed parts were all of one, and
// a call whose parts were of several (one row of the event table runs each module's part) divided
// between them as the add-on's own ticks in that call divide (by its parts when it counted no
// ticks). A call in which the add-on timed nothing (its timing off) counts as untimed. So both
// sides are summed over exactly the same calls, and per category the host checks the add-on's
// whole time of the calls that category took part in, divided by the add-on's own shares.
//
// Each call's nanoseconds are the clock pair's difference less the host's own cost of timing a
// call: the least of 1000 timed calls of an empty handler of the host's own (measured at the
// first start), which holds the halves of the two clock reads and the host's steps between them,
// and nothing of the add-on's. Nothing else is taken off.
//
// Contract:
// - Off by default; while off a fire pays one relaxed load. While on, a handler call pays the two
//   clock reads, twice ten loads of the add-on's counters and a few additions into the calling
//   thread's record (no lock, no shared line), all of it outside the clock pair but the reads'
//   own halves.
// - start() is called after the add-on was loaded (again after each load): the threads' pointers
//   to the add-on's counters are asked for anew from then on.
// - Each thread that ever timed a call has a record, made on its first timed call and kept until
//   the CallbackTimes goes; totals() sums them under the records lock (a value a moment old is
//   fine). The figures of a span are the differences of two totals.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace sim {

inline constexpr size_t callback_event_kinds = 128;  // event numbers the host keeps handlers for
inline constexpr size_t callback_categories = 5;     // the add-on's timing categories
inline constexpr size_t callback_counters = 12;      // the add-on's counters per thread (see base_timing.hpp)

// The add-on's export: the calling thread's handler-timing counters ([0..4] ticks, [5..9] calls
// per category), or null.
using ThreadCountersFn = const std::atomic<uint64_t>* (*)();

// Sums over a set of calls, as both sides saw them.
struct CallSums {
  uint64_t calls = 0;        // handler calls
  uint64_t shared = 0;       // of them, calls that ran parts of other categories too (category sums only)
  uint64_t parts = 0;        // parts the add-on timed in them
  uint64_t host_ns = 0;      // the host's nanoseconds in them, less its clock's cost (a category's share)
  uint64_t addon_ticks = 0;  // the add-on's time-stamp ticks in them
};

struct CallbackTotals {
  std::array<CallSums, callback_event_kinds> events{};            // by event number, every call
  std::array<CallSums, callback_categories> categories{};         // by category, the calls its parts ran in
  CallSums untimed;                                               // calls in which the add-on timed nothing
  std::array<uint32_t, callback_event_kinds> event_categories{};  // by event: bit c when a part of c was timed
  uint64_t timing_cost_ns = 0;  // the host's cost of timing a call (an empty one of its own), taken off each
};

// `to` less `from`, field by field.
CallSums operator-(const CallSums& to, const CallSums& from);

// How a call's nanoseconds divide between the categories the add-on timed in it: by its ticks in
// each, by its parts when it counted no ticks; the rounding's remainder goes to the last of them,
// so the shares add up to `ns`. `ticks` and `parts` are the call's, by category.
std::array<uint64_t, callback_categories> divide_call(uint64_t ns,
                                                      const std::array<uint64_t, callback_categories>& ticks,
                                                      const std::array<uint64_t, callback_categories>& parts);

class CallbackTimes {
 public:
  CallbackTimes();
  ~CallbackTimes();
  CallbackTimes(const CallbackTimes&) = delete;
  CallbackTimes& operator=(const CallbackTimes&) = delete;

  // Switches the timing on, reading the add-on's counters through `counters` (null: every call
  // counts as untimed); measures the host's cost of timing a call the first time.
  void start(ThreadCountersFn counters);
  void stop() { on_.store(false, std::memory_order_relaxed); }
  bool on() const { return on_.load(std::memory_order_relaxed); }

  // One call of a handler, timed: the add-on's counters read, then the clock, the call, the clock
  // again, then the sums. Inline, so that between the two clock reads the host does nothing but
  // make the call.
  template <typename F, typename... A>
  [[gnu::always_inline]] inline auto time_call(uint32_t event, F fn, A... args) {
    Call call;
    before_call(&call);
    call.start_ns = now_ns();
    if constexpr (std::is_void_v<decltype(fn(args...))>) {
      fn(args...);
      const uint64_t stop_ns = now_ns();
      after_call(event, call, stop_ns);
    } else {
      const auto answer = fn(args...);
      const uint64_t stop_ns = now_ns();
      after_call(event, call, stop_ns);
      return answer;
    }
  }

  // Every thread's record summed, with the host's cost of timing a call beside them.
  CallbackTotals totals() const;

  static uint64_t now_ns() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }

 private:
  struct Record;
  Record* thread_record();
  // What a timed call saw before it.
  struct Call {
    uint64_t start_ns = 0;                                   // the host's clock before the call
    std::array<uint64_t, 2 * callback_categories> before{};  // the add-on's ticks and calls before it
  };
  void before_call(Call* call);                                         // the add-on's counters
  void after_call(uint32_t event, const Call& call, uint64_t stop_ns);  // the sums

  std::atomic<bool> on_{false};                      // calls are timed while set
  std::atomic<uint64_t> generation_{0};              // new at each start(): threads ask for the add-on's counters again
  std::atomic<ThreadCountersFn> counters_{nullptr};  // the add-on's export, from start()
  std::atomic<uint64_t> timing_cost_ns_{0};          // see CallbackTotals
  mutable std::mutex records_lock_;                  // guards records_
  std::vector<std::unique_ptr<Record>> records_;     // one per thread and start(); guarded by records_lock_
};

}  // namespace sim
