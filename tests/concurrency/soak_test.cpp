// The soak, short: 240 frames of the scene on eight recording threads with the light
// on, the settings, the resolution, the program and the effect runtime changing often (the long
// one is ./dev.sh soak); and 300 such frames with the host refusing the add-on's calls at random
// (the long one is ./dev.sh soak --asan), after which nothing has leaked.
#include <gtest/gtest.h>

#include "support/addon_fixture.hpp"
#include "support/soak.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

class SoakTest : public test::AddonTest {};

TEST_F(SoakTest, TwoHundredFortyBriskFramesOnEightThreads) {
  ASSERT_TRUE(attach());
  test::SoakOptions options;
  options.frames = 240;
  options.brisk = true;
  const test::SoakResult r = test::run_soak(*host, addon_dir, options);
  EXPECT_EQ(r.frames, 240u);
  EXPECT_EQ(r.errors, std::vector<std::string>{});
  EXPECT_EQ(test::soak_tsan_reports(), 0u);
  EXPECT_GT(r.builds, 0u);
  EXPECT_GT(r.resizes, 0u);
  EXPECT_GT(r.runtimes, 0u);
  EXPECT_GT(r.light_frames, 120u) << "the light went into most frames";
}

TEST_F(SoakTest, ThreeHundredBriskFramesWithTheHostRefusingCallsAtRandom) {
  ASSERT_TRUE(attach());
  test::SoakOptions options;
  options.frames = 300;
  options.brisk = true;
  options.failure_rate = 200;
  options.seed = 20240611;
  const test::SoakResult r = test::run_soak(*host, addon_dir, options);
  EXPECT_EQ(r.frames, 300u);
  EXPECT_EQ(r.errors, std::vector<std::string>{});
  EXPECT_EQ(test::soak_tsan_reports(), 0u);
  EXPECT_GT(r.failures_injected, 0u) << "the host refused nothing";
  EXPECT_GT(r.light_frames, 0u);
  RecordProperty("failures", r.failures_by_kind);
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks (its report is above)";
#endif
}

}  // namespace
