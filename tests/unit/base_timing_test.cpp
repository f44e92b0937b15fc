// Handler timing against the host's controllable clock.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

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

TEST_F(Timing, NoFigureBelowZeroWhateverTheOverhead) {
  host->clock.timestamp_step = 50;
  base::keep_timing_on();
  present();                       // overhead measured as 50 ticks
  host->clock.timestamp_step = 3;  // calls now cost less than the correction
  handler_calls(base::Category::descriptors, 100);
  present(1000);
  base::TimingResults r = base::timing_results();
  ASSERT_TRUE(r.valid);
  for (double ms : r.ms_per_frame) EXPECT_EQ(ms, 0.0);
  EXPECT_EQ(r.calls_per_frame, 100.0);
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

}  // namespace
