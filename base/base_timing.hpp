// CPU time of the add-on's handlers, by category, and the waits for the lists' locks (the command
// list table's lock and each list's own lock: together the "command-list lock" of the frame
// analysis, one lock per list).
//
// Contract:
// - While measuring is off a handler pays one test of the watch byte (below); the time stamp is
//   never read.
// - While measuring is on, a row of n parts reads the time stamp n + 1 times (Stamps), and what
//   it took from its first stamp to its last goes to its parts' categories. The Details figures
//   (ms_per_frame) take the tick overhead off each call, the smallest difference of two
//   back-to-back stamp reads, measured once at the first start: what the handlers cost with the
//   timer's own reads removed, never below 0. measured_ms_per_frame keeps the stamps' ticks as
//   they stand, the timer's reads within them: what a clock around the calls sees (the replay
//   compares that with the host's own timing; docs/performance.md says more).
// - Each thread writes only its own 128-byte record; the present thread sums them once per
//   window (a value a moment old is fine).
// - timing_frame_step runs first thing in the core's part of the present row, on the present thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/byte_bits.hpp"
#include "platform/module_local.hpp"
#include "platform/os.hpp"

namespace base {

enum class Category : uint8_t { light = 0, capture = 1, other = 2, bound_tables = 3, descriptors = 4 };
inline constexpr int category_count = 5;
inline constexpr int counter_count = 12;  // five cycles, five calls, lock wait cycles, lock waits

// One thread's counters. Only the owning thread writes (load + store, no read-modify-write);
// the summing thread reads.
struct alignas(64) HandlerTiming {
  std::atomic<uint64_t> counters[counter_count];  // [0..4] cycles, [5..9] calls, [10] lock wait cycles, [11] lock waits
  uint64_t padding[4];                            // keeps the record at 128 bytes
};
static_assert(sizeof(HandlerTiming) == 128);
static_assert(alignof(HandlerTiming) == 64);

struct TimingResults {
  double ms_per_frame[category_count] = {};           // milliseconds per frame in each category, tick overhead off
  double measured_ms_per_frame[category_count] = {};  // the same as the stamps read, the overhead in
  double calls_per_frame = 0;                         // timed calls per frame, all categories
  double lock_wait_ms_per_frame = 0;                  // waiting for the lists' locks, ms per frame
  uint64_t lock_waits_per_frame = 0;                  // waits per frame (integer division)
  bool valid = false;                                 // false until a full window after measuring started
};

// The watch byte: what every event row tests before anything else (base_event_rows.hpp), one
// byte at a fixed address, nonzero while some part must run in its timer or a gated part may have
// something to do. Bit watch_timing mirrors `timing on` (every write of the flag writes it); bit
// watch_gates is set while a gate may be open: the capture sets it before a capture's warm-up
// begins and clears it once the capture has ended, on the present thread
// (capture/capture_output.cpp); it may stay set a while longer (an interrupted capture until the
// next one ends), never shorter. Bit watch_driven_stamps is set with the timing bit while a test
// clock drives the time stamp (os::timestamp_is_processors() false when the flag was set): the
// timer then reads os::timestamp(), else the processor's stamp straight (Stamps). The root
// clears the byte with each new add-on object.
inline constexpr uint8_t watch_timing = 1;
inline constexpr uint8_t watch_gates = 2;
inline constexpr uint8_t watch_driven_stamps = 4;
extern SUNWEFT_MODULE_LOCAL std::atomic<uint8_t> g_watch;
inline void watch(uint8_t bit, bool on) {
  if (on)
    g_watch.fetch_or(bit, std::memory_order_acq_rel);
  else
    g_watch.fetch_and(static_cast<uint8_t>(~bit), std::memory_order_acq_rel);
}

// `timing on`: an atomic flag whose every write also writes the watch_timing bit, and the
// watch_driven_stamps bit by where the time stamp comes from then.
class TimingFlag {
 public:
  bool load(std::memory_order order = std::memory_order_seq_cst) const noexcept { return on_.load(order); }
  void store(bool on, std::memory_order order = std::memory_order_seq_cst) noexcept;
  bool exchange(bool on, std::memory_order order = std::memory_order_seq_cst) noexcept;
  TimingFlag& operator=(bool on) noexcept {
    store(on);
    return *this;
  }
  operator bool() const noexcept { return load(); }  // NOLINT: reads like the atomic it was

 private:
  std::atomic<bool> on_{false};  // the flag itself
};

struct TimingState {
  TimingFlag on;                         // handlers measure while set; written by the present thread
  std::atomic<uint64_t> deadline_ms{0};  // tick count at which measuring stops
  uint64_t generation = 0;               // tells this record's thread-local pointers from older ones
  // Present thread only:
  uint64_t baseline[counter_count] = {};  // summed counters at the window's start
  uint64_t window_frames = 0;             // presents since the window started
  uint64_t window_start_perf = 0;         // performance counter at the window's start
  uint64_t window_start_stamp = 0;        // time stamp at the window's start
  uint64_t tick_overhead = 0;             // least of 1000 back-to-back stamp differences (>= 1); 0 not yet
  std::mutex records_lock;                // guards `records`
  std::vector<std::unique_ptr<HandlerTiming>> records;  // one per thread that ever timed; guarded by records_lock
  std::mutex results_lock;                              // guards `results`
  TimingResults results;                                // guarded by results_lock
};

// The timing's running totals: every thread's counters summed (since the add-on object was made),
// with the clocks read beside them. Two of them taken some presents apart give that span's
// figures by the rule that closes a window (timing_between), so a tool can measure over a span
// of its own with the add-on's own figures (sunweft-replay compares them with the host's).
struct TimingTotals {
  uint64_t counters[counter_count] = {};  // as HandlerTiming's, all threads together
  uint64_t perf_counter = 0;              // the performance counter when taken
  uint64_t perf_frequency = 0;            // its counts per second
  uint64_t stamp = 0;                     // the time stamp when taken
  uint64_t tick_overhead = 0;             // the ticks a call's figure loses; 0 before measuring first started
};

// Sums the records under the records lock, then reads the clocks.
TimingTotals timing_totals();
// The figures of the span from `from` to `to` over `frames` presents, by the window's rule: each
// category's ticks, converted with the milliseconds the performance counter saw over the ticks
// the time stamp saw, per frame. `valid` is true; with no frames every figure is 0, with no time
// stamp elapsed every time is 0.
TimingResults timing_between(const TimingTotals& from, const TimingTotals& to, uint64_t frames);

// The calling thread's record, created on first use.
HandlerTiming* thread_timing();

// The current add-on object's timing state (defined and set by the add-on's root with the object),
// before any handler can run, so the hot path reads it without a call.
extern SUNWEFT_MODULE_LOCAL TimingState* g_timing;

// The flag as the handlers read it: its mirror in g_watch, one test of a byte at a fixed address.
inline bool timing_on() { return any_bits_set<watch_timing>(g_watch); }
void keep_timing_on();
TimingResults timing_results();
void timing_frame_step();

// The time stamps of one event row's parts, one after the other (base_event_rows.hpp): the row
// reads the first as it begins (open_stamps, as early in the row as can be), and part_ended()
// reads one as each part ends and adds the ticks since the stamp before, and one call, to the
// part's category. So the row's whole time from its first stamp to its last goes to the parts
// that ran, each part's share holding what ran between its two stamps: its error boundary, the
// row's glue before it and the timer's own reads. part_ended reads the counters it adds to before
// its stamp, so fetching the thread's record counts too; only the two stores come after. Nothing
// is taken off for the stamps' own cost: the figures are what the measured calls took
// (docs/performance.md).
// The stamps are the processor's, read inline, unless a test clock drives them (the watch byte
// says which, as the timing flag was last set; read once, at the opening, so one row's stamps all
// come from one clock): the first opens the row (nothing of the row runs before it), each part's
// closes what ran before it (all of it done first; the next part may begin meanwhile, its first
// steps then counting for the part before).
// Pitfall: the record is the calling thread's, so one Stamps never crosses threads.
struct Opening {
  uint64_t stamp;  // the row's first stamp
  bool driven;     // it came from a test clock, and so do the others
};
uint64_t driven_stamp() noexcept;  // os::timestamp(), out of line
inline Opening open_stamps() noexcept {
  const bool driven = any_bits_set<watch_driven_stamps>(g_watch);
  return Opening{driven ? driven_stamp() : os::opening_timestamp(), driven};
}

class Stamps {
 public:
  explicit Stamps(Opening opening) noexcept : record_(thread_timing()), last_(opening.stamp), driven_(opening.driven) {}
  void part_ended(Category c) noexcept {
    const auto i = static_cast<int>(c);
    std::atomic<uint64_t>& ticks = record_->counters[i];
    std::atomic<uint64_t>& calls = record_->counters[category_count + i];
    const uint64_t ticks_before = ticks.load(std::memory_order_relaxed);
    const uint64_t calls_before = calls.load(std::memory_order_relaxed);
    const uint64_t now = driven_ ? driven_stamp() : os::closing_timestamp();
    ticks.store(ticks_before + (now - last_), std::memory_order_relaxed);
    calls.store(calls_before + 1, std::memory_order_relaxed);
    last_ = now;
  }

 private:
  HandlerTiming* record_;  // the calling thread's record
  uint64_t last_;          // the stamp at the opening or the last part's end
  bool driven_;            // the stamps come from the test clock (decided at the opening)
};

// Times one handler call from construction to destruction (also when it leaves by an exception),
// as a row of one part: nothing when timing was off at construction.
class HandlerTimer {
 public:
  explicit HandlerTimer(Category c) noexcept : category_(c) {
    if (timing_on()) stamps_.emplace(open_stamps());
  }
  ~HandlerTimer() {
    if (stamps_) stamps_->part_ended(category_);
  }
  HandlerTimer(const HandlerTimer&) = delete;
  HandlerTimer& operator=(const HandlerTimer&) = delete;

 private:
  std::optional<Stamps> stamps_;  // while timing was on at construction
  Category category_;
};

// A wait for a lock, counted: lock_wait_begins reads the time stamp while measuring is on (0
// otherwise); lock_wait_ends adds the ticks since and one wait to the calling thread's record.
uint64_t lock_wait_begins() noexcept;
void lock_wait_ends(uint64_t start) noexcept;

// Takes the lock (a std::mutex or any lock with try_lock and lock), counting the wait in the
// calling thread's record when it had to wait while measuring is on; the caller lets it go. The
// first try is inline: a lock nobody holds costs what the lock itself costs.
template <typename Lock>
inline void take_counted(Lock& m) {
  if (m.try_lock()) return;
  const uint64_t start = lock_wait_begins();
  m.lock();
  if (start != 0) lock_wait_ends(start);
}

// The same, held by a unique_lock.
template <typename Lock>
std::unique_lock<Lock> lock_counted(Lock& m) {
  take_counted(m);
  return std::unique_lock<Lock>(m, std::adopt_lock);
}

}  // namespace base
