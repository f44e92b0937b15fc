// The byte the hottest handlers test first (core::g_watch): its timing bit follows every write of
// the timing flag, its capture bit holds from a capture's warm-up until the capture has ended, and
// a new add-on object starts with neither. A bit left clear while a capture records would drop
// the capture's parts of every indexed draw, binding and push; one left set costs each of them
// the wrapped path.
#include <gtest/gtest.h>

#include "capture/capture_module.hpp"
#include "core/core_addon.hpp"
#include "core/core_timing.hpp"
#include "support/capture_fixture.hpp"

namespace {

uint8_t watch_bits() { return core::g_watch.load(); }

TEST(CoreWatch, TheTimingBitFollowsEveryWriteOfTheFlag) {
  addon_reset();
  struct Write {
    const char* label;
    void (*write)(core::TimingFlag& flag);
    bool on;
  };
  const Write writes[] = {
      {"store true", [](core::TimingFlag& f) { f.store(true); }, true},
      {"store false", [](core::TimingFlag& f) { f.store(false); }, false},
      {"exchange true", [](core::TimingFlag& f) { f.exchange(true); }, true},
      {"exchange false", [](core::TimingFlag& f) { f.exchange(false); }, false},
      {"assign true", [](core::TimingFlag& f) { f = true; }, true},
      {"assign false", [](core::TimingFlag& f) { f = false; }, false},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.label);
    w.write(addon().timing.on);
    EXPECT_EQ(addon().timing.on.load(), w.on);
    EXPECT_EQ(core::timing_on(), w.on);
    EXPECT_EQ((watch_bits() & core::watch_timing) != 0, w.on);
    EXPECT_EQ(watch_bits() & core::watch_capture, 0);
  }
  addon().timing.on = true;
  addon_reset();
  EXPECT_EQ(watch_bits(), 0);
  EXPECT_FALSE(core::timing_on());
}

class CoreWatchCapture : public test::CaptureTest {};

TEST_F(CoreWatchCapture, TheCaptureBitHoldsFromTheWarmUpUntilTheCaptureHasEnded) {
  small_game();
  play_small_frame();
  EXPECT_EQ(watch_bits() & core::watch_capture, 0) << "idle";
  capture::arm_capture(1);
  play_small_frame();
  EXPECT_EQ(watch_bits() & core::watch_capture, 0) << "armed, the delay not yet over";
  begin_warm_up();  // arms again with no delay and presents
  EXPECT_NE(watch_bits() & core::watch_capture, 0) << "warm-up";
  for (int i = 0; i < 4; ++i) play_small_frame();
  ASSERT_EQ(state(), capture::recording);
  EXPECT_NE(watch_bits() & core::watch_capture, 0) << "recording";
  play_until_idle([&] { play_small_frame(); });
  ASSERT_EQ(state(), capture::idle);
  EXPECT_EQ(watch_bits() & core::watch_capture, 0) << "ended";
}

}  // namespace
