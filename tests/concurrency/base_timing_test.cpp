// Handler timing on many threads: measuring is switched on while eight threads make their first
// timed calls (each registering its record) and take a shared lock counted, and the present
// thread closes one-second windows meanwhile. Afterwards every call and every wait is found once
// in the records, the closed windows' published figures add up to the calls made, and the last
// window's results are published.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "base/base_timing.hpp"
#include "core/core_addon.hpp"
#include "support/addon_fixture.hpp"

namespace {

constexpr int thread_count = 8;
constexpr int calls_per_thread = 4000;

// A lock that tells how often a try failed, so each thread knows how many of its acquisitions
// had to wait (take_counted counts exactly those while measuring is on).
class WatchedLock {
 public:
  bool try_lock() { return m_.try_lock(); }
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }

 private:
  std::mutex m_;
};

struct ThreadTally {
  uint64_t waits = 0;  // acquisitions whose try failed
};

// Takes `lock` as take_counted does and notes whether the try failed.
void take_noting_waits(WatchedLock& lock, ThreadTally* tally) {
  if (lock.try_lock()) return;
  ++tally->waits;
  const uint64_t start = base::lock_wait_begins();
  lock.lock();
  if (start != 0) base::lock_wait_ends(start);
}

class TimingThreads : public test::AddonTest {
 protected:
  void SetUp() override {
    test::AddonTest::SetUp();
    ASSERT_TRUE(attach());
  }

  // The summed counters of every thread's record, as the present thread sums them.
  void sum_records(uint64_t out[base::counter_count], size_t* records) {
    base::TimingState& t = addon().base.timing;
    std::lock_guard<std::mutex> g(t.records_lock);
    for (int i = 0; i < base::counter_count; ++i) out[i] = 0;
    for (const auto& r : t.records)
      for (int i = 0; i < base::counter_count; ++i) out[i] += r->counters[i].load();
    *records = t.records.size();
  }

  // One present as the core's present handler runs it, with the Details section drawn each frame.
  // When it closed a window, adds that window's calls (per frame times frames) to `window_calls`.
  void present(uint64_t advance_ms, double* window_calls, int* windows) {
    host->advance_ms(advance_ms);
    base::keep_timing_on();
    base::TimingState& t = addon().base.timing;
    const bool was_on = t.on.load();
    const uint64_t frames = t.window_frames + 1;
    base::timing_frame_step();
    if (was_on && t.window_frames == 0) {
      const base::TimingResults r = base::timing_results();
      ASSERT_TRUE(r.valid);
      *window_calls += r.calls_per_frame * static_cast<double>(frames);
      ++*windows;
    }
  }
};

TEST_F(TimingThreads, FirstCallsOnEightThreadsWhileWindowsCloseAddUp) {
  WatchedLock shared;
  std::atomic<int> running{thread_count};
  std::vector<ThreadTally> tallies(thread_count);
  std::vector<std::thread> threads;
  for (int n = 0; n < thread_count; ++n) {
    threads.emplace_back([&, n] {
      // The first timed call is the one that registers the thread's record: all eight make it
      // as soon as measuring is on, so the registrations meet one another and the present
      // thread's sums.
      while (!base::timing_on()) std::this_thread::yield();
      const auto category = static_cast<base::Category>(n % base::category_count);
      for (int i = 0; i < calls_per_thread; ++i) {
        base::HandlerTimer timer(category);
        take_noting_waits(shared, &tallies[n]);
        shared.unlock();
      }
      running.fetch_sub(1);
    });
  }

  double window_calls = 0;
  int windows = 0;
  present(0, &window_calls, &windows);  // switches measuring on
  ASSERT_TRUE(base::timing_on());
  while (running.load() > 0) {
    present(250, &window_calls, &windows);  // a window closes every fourth present
    std::this_thread::yield();
  }
  for (auto& t : threads) t.join();
  present(1000, &window_calls, &windows);  // closes the window that holds the last calls

  uint64_t sums[base::counter_count];
  size_t records = 0;
  sum_records(sums, &records);
  EXPECT_EQ(records, static_cast<size_t>(thread_count)) << "one record per thread that timed";
  uint64_t calls = 0;
  for (int c = 0; c < base::category_count; ++c) {
    const uint64_t threads_in_category = (thread_count - c + base::category_count - 1) / base::category_count;
    EXPECT_EQ(sums[base::category_count + c], threads_in_category * calls_per_thread) << "category " << c;
    calls += sums[base::category_count + c];
  }
  uint64_t waits = 0;
  for (const auto& t : tallies) waits += t.waits;
  EXPECT_EQ(sums[11], waits) << "every wait of every thread counted once";
  EXPECT_EQ(sums[10] > 0, waits > 0) << "waited ticks go with the waits";

  EXPECT_GE(windows, 1);
  EXPECT_EQ(std::llround(window_calls), static_cast<long long>(calls)) << "the windows' figures add up to the calls";
  const base::TimingResults last = base::timing_results();
  EXPECT_TRUE(last.valid);
  for (double ms : last.ms_per_frame) EXPECT_GE(ms, 0.0);
}

}  // namespace
