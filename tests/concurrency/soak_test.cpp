// The soak, short: 240 frames of the scene on eight recording threads with the light
// on, the settings, the resolution, the program and the effect runtime changing often (the long
// one is ./dev.sh soak).
#include <gtest/gtest.h>

#include "support/addon_fixture.hpp"
#include "support/soak.hpp"

namespace {

class SoakTest : public test::AddonTest {};

TEST_F(SoakTest, TwoHundredFortyBriskFramesOnEightThreads) {
  ASSERT_TRUE(attach());
  test::SoakOptions options;
  options.frames = 240;
  options.brisk = true;
  const test::SoakResult r = test::RunSoak(*host, addon_dir, options);
  EXPECT_EQ(r.frames, 240u);
  EXPECT_EQ(r.errors, std::vector<std::string>{});
  EXPECT_EQ(test::soak_tsan_reports(), 0u);
  EXPECT_GT(r.builds, 0u);
  EXPECT_GT(r.resizes, 0u);
  EXPECT_GT(r.runtimes, 0u);
  EXPECT_GT(r.light_frames, 120u) << "the light went into most frames";
}

}  // namespace
