// The frame constants: what the render completes, the history flag, the constant slot, and the
// rewrite of a list's slot when the list is executed.
#include <cstring>
#include <string>
#include <vector>

#include "frame/frame_view.hpp"
#include "unit/renderer_render_support.hpp"

namespace test {
namespace {

class RendererConstantsTest : public RendererTest {};

TEST_F(RendererConstantsTest, TheRenderCompletesItsRowsAndWritesThemIntoItsSlot) {
  start();
  ASSERT_TRUE(render());
  EXPECT_EQ(done.Params.x, 1.0f) << "the injection point's";
  EXPECT_EQ(done.Params.y, 1.0f) << "the lights buffer was just made";
  EXPECT_EQ(done.Params.w, 1.0f) << "the haze is summed";
  EXPECT_EQ(done.Lights.x, 1.0f);
  const renderer::u4 output = done.OutputSize, input = done.InputSize;
  EXPECT_EQ((std::vector<uint32_t>{output.x, output.y, output.z, output.w}),
            (std::vector<uint32_t>{1920, 1080, 960, 540}));
  EXPECT_EQ((std::vector<uint32_t>{input.x, input.y, input.z, input.w}),
            (std::vector<uint32_t>{1280, 720, 2048, 2048}));
  const renderer::f4 point = done.PointShadow, terrain = done.Terrain;
  EXPECT_EQ((std::vector<float>{point.x, point.y, point.z, point.w}), (std::vector<float>{1, 1024, 1, 512}));
  EXPECT_EQ((std::vector<float>{terrain.x, terrain.y, terrain.z, terrain.w}), (std::vector<float>{1, 1024, 0, 0}));

  const renderer::Constants written = slot_contents(slot);
  EXPECT_EQ(std::memcmp(&written, &done, sizeof(done)), 0) << "the slot holds the completed record";

  ASSERT_TRUE(render());
  EXPECT_EQ(done.Params.y, 0.0f) << "only the render that made the lights buffer says so";
}

TEST_F(RendererConstantsTest, InputsNotTakenAreFlaggedAbsentButTheirSizesStayKnown) {
  start();
  in.atlas = device->make_texture(1024, 1024, 2, host::fmt::r16_typeless, host::usage::shader_resource);  // 2 layers
  device->view_creations_before_failing = 14;  // the cubes' view: after the light textures, image, shadow map
  device->fail_view_creations = 1;
  in.terrain = {};
  ASSERT_TRUE(render());
  const renderer::f4 point = done.PointShadow, terrain = done.Terrain;
  EXPECT_EQ((std::vector<float>{point.x, point.y, point.z, point.w}), (std::vector<float>{0, 0, 0, 512}))
      << "an atlas refused has no width; cubes taken without a view keep theirs";
  EXPECT_EQ((std::vector<float>{terrain.x, terrain.y}), (std::vector<float>{0, 0}));
  EXPECT_TRUE(any_row_contains(recorded(),
                               "p1 srv depth.srv shadow.srv scatter0.srv accum0.srv glow0.srv depth.srv "
                               "shadow.srv shadow.srv"))
      << "t5 stands by with the depth, t6 and t7 with the shadow map";
}

struct RectCase {
  const char* label;
  uint32_t depth_width, depth_height;  // the depth copy's size (the image is 1920 by 1080)
  renderer::f4 depth_rect;             // DepthRect as the injection point gives it
  renderer::f4 output_rect;            // OutputRect expected
};
inline void PrintTo(const RectCase& c, std::ostream* os) { *os << c.label; }

class OutputRects : public RendererTest, public ::testing::WithParamInterface<RectCase> {};

TEST_P(OutputRects, FollowTheDepthOnlyWhenItHasTheImagesSize) {
  const RectCase& c = GetParam();
  start();
  in.depth_width = c.depth_width;
  in.depth_height = c.depth_height;
  given.DepthRect = c.depth_rect;
  ASSERT_TRUE(render());
  const renderer::f4 r = done.OutputRect, e = c.output_rect;
  EXPECT_EQ((std::vector<float>{r.x, r.y, r.z, r.w}), (std::vector<float>{e.x, e.y, e.z, e.w}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputRects,
    ::testing::Values(RectCase{"upscaled", 1280, 720, {0, 0, 1280, 720}, {0, 0, 1920, 1080}},
                      RectCase{"upscaled_dynamic_resolution", 1280, 720, {0, 0, 1100, 620}, {0, 0, 1920, 1080}},
                      RectCase{"native", 1920, 1080, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
                      RectCase{"native_dynamic_resolution", 1920, 1080, {8, 4, 1600, 900}, {8, 4, 1600, 900}}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(RendererConstantsTest, HistoryIsBlendedOnlyAfterARecentRenderOfTheSameTextures) {
  start();
  const host::resource larger = make_image(2560, 1440);
  struct Step {
    const char* label;
    uint64_t after_ms;         // time since the render before
    int32_t light_resolution;  // Settings.LightResolution
    bool cut;                  // a camera cut (Frame.z)
    bool larger_image;         // the image is 2560 by 1440
    uint32_t history;          // Frame.y expected
  };
  const Step steps[] = {
      {"first_render", 0, 2, false, false, 0},
      {"next_frame", 16, 2, false, false, 1},
      {"after_250_ms", 250, 2, false, false, 1},
      {"after_251_ms", 251, 2, false, false, 0},
      {"camera_cut", 16, 2, true, false, 0},
      {"after_the_cut", 16, 2, false, false, 1},
      {"quarter_resolution_remakes", 16, 4, false, false, 0},
      {"quarter_again", 16, 4, false, false, 1},
      {"another_image_size_remakes", 16, 4, false, true, 0},
      {"that_size_again", 16, 4, false, true, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    host->advance_ms(s.after_ms);
    in.light_resolution = s.light_resolution;
    in.image = s.larger_image ? larger : game->image;
    given.Frame.z = s.cut ? 1 : 0;
    ASSERT_TRUE(render());
    EXPECT_EQ(done.Frame.y, s.history);
    EXPECT_EQ(done.Frame.x, frame) << "the injection point's frame number is kept";
  }
}

TEST_F(RendererConstantsTest, SlotsGoRoundTheRingOfSixteen) {
  start();
  std::vector<uint64_t> slots;
  for (int i = 0; i < 18; ++i) {
    ASSERT_TRUE(render());
    slots.push_back(slot);
  }
  for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i], (i % 16) * 2048) << "render " << i;
}

TEST_F(RendererConstantsTest, ExecutingAListRewritesItsSlotFromTheNewestViewAndNoOtherSlot) {
  start();
  game->play_frame();  // the game's view and cascades reach the frame data
  ASSERT_TRUE(render());
  const uint64_t slot_a = slot;
  const renderer::Constants recorded_a = done;
  sim::CommandList* b = host->create_command_list(device);
  ASSERT_TRUE(render(b));
  const uint64_t slot_b = slot;
  ASSERT_NE(slot_a, slot_b);

  game->yaw = 0.7f;  // the camera turns before the list is submitted
  game->play_frame();
  std::vector<uint8_t> ring_before(16 * 2048);
  device->read_buffer(addon().renderer.constant_ring, 0, ring_before.data(), ring_before.size());

  set_light_constants(list, slot_a, recorded_a);
  game->queue->game_execute(list);

  std::vector<uint8_t> ring_after(ring_before.size());
  device->read_buffer(addon().renderer.constant_ring, 0, ring_after.data(), ring_after.size());
  for (uint64_t s = 0; s < 16 * 2048; s += 2048) {
    if (s == slot_a) continue;
    EXPECT_EQ(std::memcmp(ring_before.data() + s, ring_after.data() + s, 2048), 0) << "slot at " << s << " changed";
  }

  // The rewritten view is the newest one: the same as building the view rows now.
  renderer::Constants expected = recorded_a;
  frame::FrameData data;
  {
    std::lock_guard<std::mutex> guard(addon().frame.frame_data_lock);
    data = addon().frame.frame_data;
  }
  ASSERT_TRUE(frame::BuildViewConstants(expected, data));
  const renderer::Constants rewritten = slot_contents(slot_a);
  EXPECT_EQ(std::memcmp(rewritten.InvViewProj, expected.InvViewProj, sizeof(expected.InvViewProj)), 0);
  EXPECT_NE(std::memcmp(rewritten.InvViewProj, recorded_a.InvViewProj, sizeof(expected.InvViewProj)), 0);
  EXPECT_EQ(std::memcmp(&rewritten.Frame, &recorded_a.Frame, sizeof(rewritten.Frame)), 0);
  EXPECT_EQ(std::memcmp(&rewritten.OutputSize, &recorded_a.OutputSize, sizeof(rewritten.OutputSize)), 0);
  EXPECT_EQ(std::memcmp(&rewritten.PointShadow, &recorded_a.PointShadow, 32), 0) << "PointShadow and Terrain";

  // A second execute has nothing pending: the slot stays.
  std::vector<uint8_t> once(2048), twice(2048);
  device->read_buffer(addon().renderer.constant_ring, slot_a, once.data(), once.size());
  game->yaw = 1.4f;
  game->play_frame();
  game->queue->game_execute(list);
  device->read_buffer(addon().renderer.constant_ring, slot_a, twice.data(), twice.size());
  EXPECT_EQ(once, twice);
}

TEST_F(RendererConstantsTest, ARewriteWritesOnlyARingSlot) {
  start();
  renderer::Constants marked;
  marked.Params.x = 7;
  renderer::RewriteConstants(device, 0, marked);  // no ring yet: nothing happens
  ASSERT_TRUE(render());
  std::vector<uint8_t> before(16 * 2048), after(16 * 2048);
  device->read_buffer(addon().renderer.constant_ring, 0, before.data(), before.size());
  for (uint64_t offset : {uint64_t{100}, uint64_t{16 * 2048}, UINT64_MAX - 100})
    renderer::RewriteConstants(device, offset, marked);
  device->read_buffer(addon().renderer.constant_ring, 0, after.data(), after.size());
  EXPECT_EQ(before, after);
  renderer::RewriteConstants(device, 15 * 2048, marked);
  EXPECT_EQ(slot_contents(15 * 2048).Params.x, 7.0f);
}

}  // namespace
}  // namespace test
