// The real time the simulated host spends inside the add-on: around every handler call it makes
// for an event (Host::fire), while switched on, one read of the steady clock before the call and
// one after. A check of the add-on's own handler timing from outside it.
//
// Each call is also told apart by what the add-on's own timing saw in it: the host reads the
// calling thread's handler-timing counters (the add-on's SunweftThreadTimingCounters export)
// before and after the call. A call in which parts of one category were timed counts for that
// category, with the add-on's own ticks for the same call beside the host's nanoseconds; a call
// that ran parts of several categories (one handler for an event, calling each module's part)
// counts as mixed; a call in which the add-on timed nothing (its timing off) as untimed. So both
// sides are summed over exactly the same calls.
//
// What a timed call costs outside the add-on's own interval (its two time-stamp reads and adding
// up, besides the host's two clock reads) is in the host's figure and not in the add-on's: the
// host takes it off as the least time any call with one timed part took (`floor_ns`), once for
// the clock pair and once per timed part beyond the clock pair's share (time_of).
//
// Contract:
// - Off by default; while off a fire pays one relaxed load. While on, a handler call pays the two
//   clock reads, twice ten loads of the add-on's counters and a few additions into the calling
//   thread's record (no lock, no shared line).
// - start() is called after the add-on was loaded (again after each load): the threads' pointers to
//   the add-on's counters are asked for anew from then on.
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
#include <vector>

namespace sim {

inline constexpr size_t callback_event_kinds = 128;  // event numbers the host keeps handlers for
inline constexpr size_t callback_categories = 5;     // the add-on's timing categories
inline constexpr size_t callback_counters = 12;      // the add-on's counters per thread (see core_timing.hpp)

// The add-on's export: the calling thread's handler-timing counters ([0..4] ticks, [5..9] calls
// per category), or null.
using thread_counters_fn = const std::atomic<uint64_t>* (*)();

// Sums over a set of calls, as both sides saw them.
struct CallSums {
  uint64_t calls = 0;        // handler calls
  uint64_t parts = 0;        // parts the add-on timed in them
  uint64_t host_ns = 0;      // nanoseconds between the host's reads
  uint64_t addon_ticks = 0;  // the add-on's time-stamp ticks in them, before its own correction
};

struct CallbackTotals {
  std::array<CallSums, callback_event_kinds> events{};       // by event number, every call
  std::array<CallSums, callback_categories> alone{};         // calls whose timed parts were of one category
  CallSums mixed;                                            // calls with timed parts of several categories
  CallSums untimed;                                          // calls in which the add-on timed nothing
  std::array<uint64_t, callback_event_kinds> mixed_calls{};  // the mixed calls, by event number
  std::array<uint32_t, callback_event_kinds>
      categories{};               // by event number: bit c set when a part of category c was timed
  uint64_t read_overhead_ns = 0;  // the smallest difference of two back-to-back clock reads
  uint64_t floor_ns = 0;          // the least a call with one timed part took, 0 when none was seen
};

// The host's nanoseconds for `to` less `from` (sums of the same set of calls), with the clock
// pair's cost taken off each call and a timed part's cost outside the add-on's interval
// (floor_ns less the clock pair's cost) off each part; never below 0.
uint64_t time_of(const CallSums& from, const CallSums& to, const CallbackTotals& totals);

class CallbackTimes {
 public:
  CallbackTimes();
  ~CallbackTimes();
  CallbackTimes(const CallbackTimes&) = delete;
  CallbackTimes& operator=(const CallbackTimes&) = delete;

  // Switches the timing on, reading the add-on's counters through `counters` (null: every call
  // counts as untimed); measures the clock's own cost the first time.
  void start(thread_counters_fn counters);
  void stop() { on_.store(false, std::memory_order_relaxed); }
  bool on() const { return on_.load(std::memory_order_relaxed); }

  // What begin() saw, for end().
  struct Call {
    uint64_t start_ns = 0;                                   // the host's clock before the call
    std::array<uint64_t, 2 * callback_categories> before{};  // the add-on's ticks and calls before it
  };
  Call begin();
  void end(uint32_t event, const Call& call);

  // Every thread's record summed, with the clock's costs beside them.
  CallbackTotals totals() const;

  static uint64_t now_ns() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }

 private:
  struct Record;
  Record* thread_record();

  std::atomic<bool> on_{false};          // calls are timed while set
  std::atomic<uint64_t> generation_{0};  // new at each start(): threads ask for the add-on's counters again
  std::atomic<thread_counters_fn> counters_{nullptr};  // the add-on's export, from start()
  std::atomic<uint64_t> read_overhead_ns_{0};          // see CallbackTotals
  mutable std::mutex records_lock_;                    // guards records_
  std::vector<std::unique_ptr<Record>> records_;       // one per thread and start(); guarded by records_lock_
};

}  // namespace sim
