// Handler timing against the host's controllable clock.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "base/base_host.hpp"
#include "base/base_timing.hpp"
#include "support/addon_fixture.hpp"

namespace {

bool timed_work() { return false; }

class Timing : public test::AddonTest {
 protected:
  void SetUp() override {
    test::AddonTest::SetUp();
    ASSERT_TRUE(attach());
  }
  // One present's timing step, as the core's present handler runs it.
  void present(uint64_t advance_ms = 0) {
    host->advance_ms(advance_ms);
    base::timing_frame_step();
  }
  void handler_calls(base::Category c, int n) {
    for (int i = 0; i < n; ++i) {
      base::HandlerTimer t(c);
      timed_work();
    }
  }
};

TEST_F(Timing, NeverReadsTheTimeStampWhileDetailsWasNeverShown) {
  for (int f = 0; f < 100; ++f) {
    handler_calls(base::Category::light, 10);
    present(16);
  }
  std::mutex m;
  { auto l = base::lock_counted(m); }
  EXPECT_EQ(host->clock.timestamp_reads, 0u);
  EXPECT_FALSE(base::timing_results().valid);
}

TEST_F(Timing, ResultsOnlyAfterAFullSecond) {
  base::keep_timing_on();
  present();  // starts measuring
  EXPECT_TRUE(base::timing_on());
  EXPECT_FALSE(base::timing_results().valid);
  for (int f = 0; f < 60; ++f) {
    handler_calls(base::Category::capture, 5);
    present(16);  // 960 ms in all: not yet a second
  }
  EXPECT_FALSE(base::timing_results().valid);
  handler_calls(base::Category::capture, 5);
  present(40);  // now 1000 ms
  base::TimingResults r = base::timing_results();
  ASSERT_TRUE(r.valid);
  EXPECT_DOUBLE_EQ(r.calls_per_frame, 305.0 / 61.0);
  EXPECT_EQ(r.ms_per_frame[0], 0.0);
  EXPECT_GE(r.ms_per_frame[1], 0.0);
}

// A call's measured ticks are its stamps' difference as it stands (the stamps' own cost, here the
// test clock's step, included: what a clock around the call sees). The Details figure takes the
// tick overhead off each call, the least difference of two back-to-back reads measured as
// measuring first starts (1 when that is 0), and never goes below 0; a category without calls
// reads 0 in both.
TEST_F(Timing, TheDetailsFiguresTakeTheTickOverheadOffEachCall) {
  struct Case {
    const char* label;
    uint64_t step_at_start;  // the clock's step while the overhead is measured
    double details_ticks;    // the descriptors' ticks the Details figure keeps of the 300 measured
  };
  const Case cases[] = {
      {"an overhead below a call's cost", 1, 300 - 100 * 1},
      {"an overhead measured as 0 counts as 1", 0, 300 - 100 * 1},
      {"an overhead above a call's cost gives 0, not less", 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (&c != cases) {  // a fresh add-on object: the overhead is measured once per timing record
      TearDown();
      SetUp();
    }
    host->clock.timestamp_step = c.step_at_start;
    base::keep_timing_on();
    present();  // measuring starts: the overhead, then the window's first stamp
    host->clock.timestamp_step = 3;
    handler_calls(base::Category::descriptors, 100);  // 3 ticks each
    present(1000);                                    // the window closes with one more stamp
    base::TimingResults r = base::timing_results();
    ASSERT_TRUE(r.valid);
    // 1000 ms over the window's 100 * 2 * 3 + 3 ticks; one frame.
    const double ms_per_tick = 1000.0 / 603.0;
    const int d = static_cast<int>(base::Category::descriptors);
    for (int i = 0; i < base::category_count; ++i) {
      EXPECT_DOUBLE_EQ(r.measured_ms_per_frame[i], i == d ? 300 * ms_per_tick : 0.0) << i;
      EXPECT_DOUBLE_EQ(r.ms_per_frame[i], i == d ? c.details_ticks * ms_per_tick : 0.0) << i;
    }
    EXPECT_EQ(r.calls_per_frame, 100.0);
  }
}

TEST_F(Timing, StopsAtThePresentAfterTheDeadline) {
  base::keep_timing_on();
  present();
  ASSERT_TRUE(base::timing_on());
  present(1999);
  EXPECT_TRUE(base::timing_on());
  present(1);
  EXPECT_FALSE(base::timing_on());
  uint64_t reads = host->clock.timestamp_reads;
  handler_calls(base::Category::other, 10);
  EXPECT_EQ(host->clock.timestamp_reads, reads);
}

TEST_F(Timing, ACallStartedWhileOffCountsNothing) {
  base::keep_timing_on();
  {
    base::HandlerTimer t(base::Category::light);  // entered while off
    present();                                    // measuring starts meanwhile
  }
  present(1000);
  EXPECT_EQ(base::timing_results().calls_per_frame, 0.0);
}

TEST_F(Timing, CountsOnlyContendedLockWaitsWhileOn) {
  base::keep_timing_on();
  present();
  std::mutex m;
  { auto l = base::lock_counted(m); }  // uncontended: not a wait
  std::unique_lock<std::mutex> held(m);
  std::thread waiter([&] { auto l = base::lock_counted(m); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  held.unlock();
  waiter.join();
  present(1000);
  base::TimingResults r = base::timing_results();
  ASSERT_TRUE(r.valid);
  EXPECT_EQ(r.lock_waits_per_frame, 1u);
}

// ---- A span's figures from two totals, by the window's rule ---------------------------------

// Totals with the clocks at `perf` counts (of 1000 a second) and `stamp` ticks, and the given
// counters: light ticks and calls, capture ticks and calls, lock wait ticks and waits.
base::TimingTotals totals(uint64_t perf, uint64_t stamp, uint64_t light_ticks, uint64_t light_calls,
                          uint64_t capture_ticks, uint64_t capture_calls, uint64_t wait_ticks, uint64_t waits) {
  base::TimingTotals t;
  t.perf_counter = perf;
  t.perf_frequency = 1000;
  t.stamp = stamp;
  t.counters[0] = light_ticks;
  t.counters[base::category_count + 0] = light_calls;
  t.counters[1] = capture_ticks;
  t.counters[base::category_count + 1] = capture_calls;
  t.counters[10] = wait_ticks;
  t.counters[11] = waits;
  return t;
}

struct SpanCase {
  const char* label;
  base::TimingTotals from, to;
  uint64_t frames;
  double light_ms, capture_ms, calls_per_frame, wait_ms;
  uint64_t waits_per_frame;
};

TEST(TimingBetween, FiguresOfASpan) {
  // 2000 ms over 4000 ticks: 0.5 ms a tick throughout.
  const SpanCase cases[] = {
      {"the ticks between the totals, per frame", totals(1000, 1000, 100, 2, 0, 0, 0, 0),
       totals(3000, 5000, 500, 12, 0, 0, 0, 0), 2, 400 * 0.5 / 2, 0, 5, 0, 0},
      {"each category on its own", totals(1000, 1000, 50, 1, 20, 1, 0, 0), totals(3000, 5000, 450, 11, 920, 4, 0, 0), 1,
       400 * 0.5, 900 * 0.5, 13, 0, 0},
      {"a category without calls is 0 whatever the others took", totals(0, 0, 0, 0, 0, 0, 0, 0),
       totals(2000, 4000, 0, 0, 900, 3, 0, 0), 1, 0, 900 * 0.5, 3, 0, 0},
      {"lock waits in milliseconds and whole waits per frame", totals(0, 0, 0, 0, 0, 0, 100, 1),
       totals(2000, 4000, 0, 0, 0, 0, 300, 8), 2, 0, 0, 0, 200 * 0.5 / 2, 3},
      {"no time stamp elapsed: no time, the calls still", totals(0, 7, 0, 0, 0, 0, 0, 0),
       totals(2000, 7, 70, 7, 0, 0, 0, 0), 7, 0, 0, 1, 0, 0},
      {"no frames: every figure 0", totals(0, 0, 0, 0, 0, 0, 0, 0), totals(2000, 4000, 70, 7, 0, 0, 0, 0), 0, 0, 0, 0,
       0, 0},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.label);
    const base::TimingResults r = base::timing_between(c.from, c.to, c.frames);
    EXPECT_TRUE(r.valid);
    EXPECT_DOUBLE_EQ(r.ms_per_frame[0], c.light_ms);
    EXPECT_DOUBLE_EQ(r.ms_per_frame[1], c.capture_ms);
    for (int i = 2; i < base::category_count; ++i) EXPECT_EQ(r.ms_per_frame[i], 0.0);
    EXPECT_DOUBLE_EQ(r.calls_per_frame, c.calls_per_frame);
    EXPECT_DOUBLE_EQ(r.lock_wait_ms_per_frame, c.wait_ms);
    EXPECT_EQ(r.lock_waits_per_frame, c.waits_per_frame);
  }
}

// The totals hold every thread's calls.
TEST_F(Timing, TotalsSumEveryThreadsRecord) {
  host->clock.timestamp_step = 4;
  base::keep_timing_on();
  present();  // measuring starts
  const base::TimingTotals from = base::timing_totals();
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back([&] { handler_calls(base::Category::bound_tables, 10); });
  for (auto& t : threads) t.join();
  handler_calls(base::Category::other, 2);
  const base::TimingTotals to = base::timing_totals();
  EXPECT_EQ(to.counters[base::category_count + 3] - from.counters[base::category_count + 3], 30u);
  EXPECT_EQ(to.counters[base::category_count + 2] - from.counters[base::category_count + 2], 2u);
  EXPECT_GE(to.counters[3] - from.counters[3], 30u * 4u);  // each call spans at least one step
  EXPECT_EQ(to.counters[2] - from.counters[2], 2u * 4u);   // one thread alone: exactly one step a call
  EXPECT_EQ(to.perf_frequency, host->clock.perf_frequency);
  EXPECT_GT(to.stamp, from.stamp);
}

}  // namespace
