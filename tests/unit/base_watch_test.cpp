// The byte every event row tests first (base::g_watch): its timing bit follows every write of the
// timing flag, its gates' bit holds from a capture's warm-up until the capture has ended, and a
// new add-on object starts with neither. A bit left clear while a capture records would drop the
// capture's parts of every row; one left set costs each row its timed path.
#include <gtest/gtest.h>

#include "base/base_timing.hpp"
#include "capture/capture_module.hpp"
#include "core/core_addon.hpp"
#include "platform/os.hpp"
#include "support/capture_fixture.hpp"

namespace {

uint8_t watch_bits() { return base::g_watch.load(); }

TEST(BaseWatch, TheTimingBitFollowsEveryWriteOfTheFlag) {
  addon_reset();
  struct Write {
    const char* label;
    void (*write)(base::TimingFlag& flag);
    bool on;
  };
  const Write writes[] = {
      {"store true", [](base::TimingFlag& f) { f.store(true); }, true},
      {"store false", [](base::TimingFlag& f) { f.store(false); }, false},
      {"exchange true", [](base::TimingFlag& f) { f.exchange(true); }, true},
      {"exchange false", [](base::TimingFlag& f) { f.exchange(false); }, false},
      {"assign true", [](base::TimingFlag& f) { f = true; }, true},
      {"assign false", [](base::TimingFlag& f) { f = false; }, false},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.label);
    w.write(addon().base.timing.on);
    EXPECT_EQ(addon().base.timing.on.load(), w.on);
    EXPECT_EQ(base::timing_on(), w.on);
    EXPECT_EQ((watch_bits() & base::watch_timing) != 0, w.on);
    EXPECT_EQ(watch_bits() & base::watch_gates, 0);
    EXPECT_EQ(watch_bits() & base::watch_driven_stamps, 0) << "no test clock: the processor's stamps";
  }
  addon().base.timing.on = true;
  addon_reset();
  EXPECT_EQ(watch_bits(), 0);
  EXPECT_FALSE(base::timing_on());
}

// With timing on, the stamps come from a test clock that drives the timing clocks, and from the
// processor otherwise, decided as the flag is set: a timed handler then reads the test clock's
// stamp twice, or not at all.
TEST(BaseWatch, TheStampsComeFromTheClockThatDrivesThemWhenTheFlagIsSet) {
  struct Case {
    const char* label;
    bool clock;          // a test clock installed
    bool system_timing;  // it leaves the timing clocks to the system
    bool driven;         // the bit
  };
  const Case cases[] = {
      {"no test clock", false, false, false},
      {"a test clock that drives the timing clocks", true, false, true},
      {"a test clock that leaves them to the system", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    addon_reset();
    os::test_clock clock;
    clock.timestamp_step = 5;
    clock.system_timing = c.system_timing;
    if (c.clock) os::install_test_clock(&clock);
    addon().base.timing.on.store(true);
    EXPECT_EQ((watch_bits() & base::watch_driven_stamps) != 0, c.driven);
    const uint64_t ticks = base::thread_timing()->counters[0].load();
    { base::HandlerTimer timer(base::Category::light); }
    EXPECT_EQ(clock.timestamp_reads.load(), c.driven ? 2u : 0u);
    if (c.driven) {
      EXPECT_EQ(base::thread_timing()->counters[0].load() - ticks, 5u);
    }
    addon().base.timing.on.store(false);
    EXPECT_EQ(watch_bits() & base::watch_driven_stamps, 0);
    os::install_test_clock(nullptr);
  }
}

class BaseWatchCapture : public test::CaptureTest {};

TEST_F(BaseWatchCapture, TheCaptureBitHoldsFromTheWarmUpUntilTheCaptureHasEnded) {
  small_game();
  play_small_frame();
  EXPECT_EQ(watch_bits() & base::watch_gates, 0) << "idle";
  capture::arm_capture(1);
  play_small_frame();
  EXPECT_EQ(watch_bits() & base::watch_gates, 0) << "armed, the delay not yet over";
  begin_warm_up();  // arms again with no delay and presents
  EXPECT_NE(watch_bits() & base::watch_gates, 0) << "warm-up";
  for (int i = 0; i < 4; ++i) play_small_frame();
  ASSERT_EQ(state(), capture::recording);
  EXPECT_NE(watch_bits() & base::watch_gates, 0) << "recording";
  play_until_idle([&] { play_small_frame(); });
  ASSERT_EQ(state(), capture::idle);
  EXPECT_EQ(watch_bits() & base::watch_gates, 0) << "ended";
}

}  // namespace
