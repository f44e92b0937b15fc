// The clocks the add-on's OS layer answers while a simulated host drives them: all four from the
// host's clock, or, with the system's timing clocks asked for, only the tick count, so that the
// handler timing measures real time while the once-a-second rules keep following the host.
#include <gtest/gtest.h>

#include <time.h>

#include "platform/os.hpp"
#include "sim/host/sim_host.hpp"

namespace {

uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

struct ClockCase {
  const char* label;
  bool system_timing;  // the host's option
};

void expect_clocks(const ClockCase& c) {
  sim::Host host(sim::HostVariant::none);
  host.clock.tick_ms = 123456;
  host.clock.perf_counter = 7000;
  host.clock.perf_frequency = 1000;
  host.clock.timestamp = 100;
  host.clock.timestamp_step = 3;
  host.clock.system_timing = c.system_timing;

  EXPECT_EQ(os::tick_count_ms(), 123456u);
  host.advance_ms(10);
  EXPECT_EQ(os::tick_count_ms(), 123466u);  // driven either way

  const uint64_t before = monotonic_ns();
  const uint64_t perf = os::perf_counter();
  const uint64_t after = monotonic_ns();
  const uint64_t stamp0 = os::timestamp();
  const uint64_t stamp1 = os::timestamp();
  if (c.system_timing) {
    EXPECT_EQ(os::perf_frequency(), 1000000000u);
    EXPECT_GE(perf, before);
    EXPECT_LE(perf, after);
    EXPECT_GT(stamp1, stamp0);
    EXPECT_EQ(host.clock.timestamp_reads, 0u);  // the host's stamp is left alone
    EXPECT_EQ(host.clock.timestamp, 100u);
  } else {
    EXPECT_EQ(os::perf_frequency(), 1000u);
    EXPECT_EQ(perf, 7010u);  // advance_ms moved it by 10 ms of its frequency
    EXPECT_EQ(stamp0, 103u);
    EXPECT_EQ(stamp1, 106u);
    EXPECT_EQ(host.clock.timestamp_reads, 2u);
  }
}

TEST(PlatformClock, TheTickCountStaysDrivenAndTheTimingClocksFollowTheOption) {
  const ClockCase cases[] = {{"driven", false}, {"system timing", true}, {"driven again", false}};
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.label);
    expect_clocks(c);
  }
}

}  // namespace
