// CPU time of the add-on's handlers, by category, and the waits for the lists' locks (the command
// list table's lock and each list's own lock: together the "command-list lock" of the frame
// analysis, one lock per list).
//
// Contract:
// - While measuring is off a handler pays one relaxed load of `timing on`; the time stamp is
//   never read.
// - Each thread writes only its own 128-byte record; the present thread sums them once per
//   window (a value a moment old is fine).
// - timing_frame_step runs first thing in the core's part of the present row, on the present thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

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
  double ms_per_frame[category_count] = {};  // milliseconds per frame in each category
  double calls_per_frame = 0;                // timed calls per frame, all categories
  double lock_wait_ms_per_frame = 0;         // waiting for the lists' locks, ms per frame
  uint64_t lock_waits_per_frame = 0;         // waits per frame (integer division)
  bool valid = false;                        // false until a full window after measuring started
};

struct TimingState {
  std::atomic<bool> on{false};           // handlers measure while set; written by the present thread
  std::atomic<uint64_t> deadline_ms{0};  // tick count at which measuring stops
  uint64_t generation = 0;               // tells this record's thread-local pointers from older ones
  // Present thread only:
  uint64_t tick_overhead = 0;                           // smallest back-to-back time-stamp difference; 0 = not measured
  uint64_t baseline[counter_count] = {};                // summed counters at the window's start
  uint64_t window_frames = 0;                           // presents since the window started
  uint64_t window_start_perf = 0;                       // performance counter at the window's start
  uint64_t window_start_stamp = 0;                      // time stamp at the window's start
  std::mutex records_lock;                              // guards `records`
  std::vector<std::unique_ptr<HandlerTiming>> records;  // one per thread that ever timed; guarded by records_lock
  std::mutex results_lock;                              // guards `results`
  TimingResults results;                                // guarded by results_lock
};

// The calling thread's record, created on first use.
HandlerTiming* thread_timing();

// The current add-on object's timing state (defined and set by the add-on's root with the object),
// before any handler can run, so the hot path reads the flag without a call.
extern TimingState* g_timing;

inline bool timing_on() { return g_timing->on.load(std::memory_order_relaxed); }
void keep_timing_on();
TimingResults timing_results();
void timing_frame_step();

// Times one handler call from construction to destruction (also when it leaves by an exception).
class HandlerTimer {
 public:
  explicit HandlerTimer(Category c) noexcept : start_(timing_on() ? start_stamp() : 0), category_(c) {}
  ~HandlerTimer() {
    if (start_ != 0) record(category_, start_);
  }
  HandlerTimer(const HandlerTimer&) = delete;
  HandlerTimer& operator=(const HandlerTimer&) = delete;

 private:
  static uint64_t start_stamp() noexcept;
  static void record(Category c, uint64_t start) noexcept;
  uint64_t start_;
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
