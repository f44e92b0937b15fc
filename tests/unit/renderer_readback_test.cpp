// The read-backs: which ring slot is read and when, the haze shares, the GPU time with its
// smoothing and glitch rule, and the copy of the game's globals.
//
// The simulated device does not run the recorded copies; a test writes what the GPU would have
// copied straight into the ring's memory. Timestamps do run: each query takes the simulated GPU's
// time, `gpu_ticks_per_query` after the one before.
#include <cstring>
#include <string>
#include <vector>

#include "renderer/renderer_readback.hpp"
#include "renderer/renderer_resources.hpp"
#include "unit/renderer_render_support.hpp"

namespace test {
namespace {

class RendererReadbackTest : public RendererTest {
 protected:
  renderer::LightReadings readings() const { return renderer::read_light_readings(); }
};

struct RingCase {
  const char* label;
  uint64_t copies;
  uint64_t tags[8];
  uint64_t last_read;
  uint64_t read;  // the tag of the slot read; 0 none
};
inline void PrintTo(const RingCase& c, std::ostream* os) { *os << c.label; }

class RingReader : public RendererTest, public ::testing::WithParamInterface<RingCase> {};

TEST_P(RingReader, ReadsTheNewestSlotWithFourLaterCopies) {
  const RingCase& c = GetParam();
  start(1920, 1080, false);
  renderer::ReadbackRing ring;
  ASSERT_TRUE(renderer::create_ring_renderer_locked(device, ring, 8, 16));
  for (uint32_t s = 0; s < 8; ++s) {
    ring.tags[s] = c.tags[s];
    const uint64_t marker[2] = {c.tags[s], 0xABCD};  // each slot says whose it is
    device->write_buffer(ring.buffer, s * 16, marker, sizeof(marker));
  }
  ring.copies = c.copies;
  ring.last_read = c.last_read;
  uint64_t out[2] = {0, 0};
  EXPECT_EQ(renderer::ReadNewestSlot_renderer_locked(device, ring, out, sizeof(out)), c.read != 0);
  EXPECT_EQ(out[0], c.read) << "the slot read";
  EXPECT_EQ(ring.last_read, c.read != 0 ? c.read : c.last_read);
}

INSTANTIATE_TEST_SUITE_P(Table, RingReader,
                         ::testing::Values(RingCase{"copies_5_tags_1_to_5", 5, {1, 2, 3, 4, 5}, 0, 1},
                                           RingCase{"copies_5_after_reading_1", 5, {1, 2, 3, 4, 5}, 1, 0},
                                           RingCase{"copies_6", 6, {1, 2, 3, 4, 5, 6}, 1, 2},
                                           RingCase{"newest_of_several", 12, {9, 10, 11, 12, 5, 6, 7, 8}, 0, 8},
                                           RingCase{"newest_already_read", 12, {9, 10, 11, 12, 5, 6, 7, 8}, 8, 0},
                                           RingCase{"too_fresh", 3, {1, 2, 3}, 0, 0},
                                           RingCase{"never_written", 0, {}, 0, 0}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(RendererReadbackTest, ARingReadIsTriedAgainWhenItsMapFails) {
  start(1920, 1080, false);
  renderer::ReadbackRing ring;
  ASSERT_TRUE(renderer::create_ring_renderer_locked(device, ring, 8, 16));
  ring.tags[0] = 1;
  ring.copies = 5;
  uint8_t out[16];
  device->fail_maps = true;
  EXPECT_FALSE(renderer::ReadNewestSlot_renderer_locked(device, ring, out, sizeof(out)));
  EXPECT_EQ(ring.last_read, 0u);
  device->fail_maps = false;
  EXPECT_TRUE(renderer::ReadNewestSlot_renderer_locked(device, ring, out, sizeof(out)));
  EXPECT_FALSE(renderer::ReadNewestSlot_renderer_locked(device, ring, out, 8)) << "too small a destination";
}

TEST_F(RendererReadbackTest, HazeSharesComeFromTheSumsOfFiveRendersBefore) {
  start();
  ASSERT_TRUE(render());
  struct Sums {
    const char* label;
    uint32_t counts[4];  // sunlit, all, open, open points, as render n copied them
    float sunlit, open;  // the shares read five renders later
  };
  const Sums sums[] = {
      {"quarter_sunlit", {25, 100, 3, 4}, 0.25f, 0.75f},
      {"no_haze", {0, 0, 5, 10}, -1.0f, 0.5f},
      {"no_open_points", {5, 10, 0, 0}, 0.5f, -1.0f},
      // The GPU read-back fuzzer's find: damaged sums with a part above its whole gave shares
      // above 1 (300%), which the indoor estimate eased on.
      {"damaged_parts_above_their_whole", {30, 10, 0xFFFFFFFFu, 3}, 1.0f, 1.0f},
  };
  const host::resource ring = addon().renderer.haze_sums_ring.buffer;
  for (uint32_t i = 0; i < 4; ++i) device->write_buffer(ring, i * 16, sums[i].counts, 16);  // renders 1 to 4
  for (int n = 2; n <= 5; ++n) {
    ASSERT_TRUE(render());
    EXPECT_EQ(readings().sunlit_share, -1.0f) << "render " << n;
  }
  for (const Sums& s : sums) {
    SCOPED_TRACE(s.label);
    ASSERT_TRUE(render());
    EXPECT_EQ(readings().sunlit_share, s.sunlit);
    EXPECT_EQ(readings().open_share, s.open);
  }
}

TEST_F(RendererReadbackTest, GpuTimeIsSmoothedAndAStallIsDropped) {
  start();
  struct Render {
    const char* label;
    uint64_t gpu_ms;  // between this render's two timestamps
    double reading;   // gpu milliseconds after it (the render five before is read)
  };
  const Render renders[] = {
      {"r1", 2, -1},
      {"r2", 2, -1},
      {"r3_stall", 1500, -1},
      {"r4", 4, -1},
      {"r5_same_time", 0, -1},
      {"r6_reads_r1", 2, 2.0},
      {"r7_reads_r2", 2, 2.0},
      {"r8_drops_the_stall", 2, 2.0},
      {"r9_reads_r4", 2, 2.1},
      {"r10_ignores_no_time", 2, 2.1},
      {"r11_reads_r6", 2, 2.095},
  };
  for (const Render& r : renders) {
    SCOPED_TRACE(r.label);
    device->gpu_ticks_per_query = r.gpu_ms * sim::Device::timestamp_ticks_per_ms;
    ASSERT_TRUE(render());
    EXPECT_NEAR(readings().gpu_milliseconds, r.reading, 1e-9);
  }
}

TEST_F(RendererReadbackTest, GpuTimeWaitsForTheQueuesFrequency) {
  start(1920, 1080, false);
  renderer::BuildShaders(device, 0);  // the queue did not say its frequency
  renderer::finish_shader_build();
  device->gpu_ticks_per_query = 3 * sim::Device::timestamp_ticks_per_ms;
  for (int n = 0; n < 7; ++n) ASSERT_TRUE(render());
  EXPECT_TRUE(any_row_contains(recorded(), "resolve times")) << "the times are still taken";
  EXPECT_EQ(readings().gpu_milliseconds, -1.0);
  renderer::BuildShaders(device, timestamp_frequency);
  renderer::finish_shader_build();
  ASSERT_TRUE(render());
  EXPECT_NEAR(readings().gpu_milliseconds, 3.0, 1e-9);
}

TEST_F(RendererReadbackTest, TheGamesGlobalsComeBackFourCopiesLater) {
  start();
  std::vector<uint8_t> copy(5632), out(5632, 0);
  for (size_t i = 0; i < copy.size(); ++i) copy[i] = static_cast<uint8_t>(i * 7);
  EXPECT_FALSE(renderer::ReadBackGlobals(device, out.data())) << "no ring yet";
  ASSERT_TRUE(render());
  device->write_buffer(addon().renderer.globals_ring.buffer, 0, copy.data(), copy.size());  // render 1's copy
  for (int n = 2; n <= 4; ++n) {
    ASSERT_TRUE(render());
    EXPECT_FALSE(renderer::ReadBackGlobals(device, out.data())) << "after render " << n;
  }
  ASSERT_TRUE(render());
  ASSERT_TRUE(renderer::ReadBackGlobals(device, out.data()));
  EXPECT_EQ(out, copy);
  EXPECT_FALSE(renderer::ReadBackGlobals(device, out.data())) << "read once";
}

}  // namespace
}  // namespace test
