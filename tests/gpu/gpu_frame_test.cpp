// The add-on attached to the simulated host on its GPU backend, with the simulated game: whole
// frames run on the Vulkan device. With the light off the game's image comes out of the frame as
// it went in; the add-on's depth copy holds the game's depth; the add-on's own program, built at
// the present, runs its globals copy between two timestamps as the renderer records it (with an
// earlier pass's descriptors still bound); and the game's dispatches and draws still see what the
// game bound.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "core/core_addon.hpp"
#include "frame/frame_depth_copy.hpp"
#include "gpu/gpu_host_fixture.hpp"
#include "platform/d3d12_native.hpp"
#include "renderer/renderer_build.hpp"
#include "renderer/renderer_resources.hpp"
#include "settings/settings_model.hpp"

namespace {

using test::pattern;
namespace usage = host::usage;

// A small frame (the shadow map still wide enough to be known as the sun's).
sim::GameOptions small_frame() {
  sim::GameOptions o;
  o.render_width = 320;
  o.render_height = 180;
  o.image_width = 480;
  o.image_height = 270;
  o.shadow_width = 1024;
  return o;
}

class GpuFrameTest : public test::GpuGameTest {};

TEST_F(GpuFrameTest, WithTheLightOffTheGamesImageLeavesTheFrameBitIdentical) {
  settings::settings().Enabled = false;
  sim::Game& g = make_gpu_game(small_frame());
  const std::vector<uint8_t> image = pattern(480 * 270 * 8, 11);
  ASSERT_TRUE(g.device->write_texture(g.image, 0, image.data(), image.size()));
  for (int frame = 0; frame < 3; ++frame) g.play_frame();
  for (sim::CommandList* l : g.lists) EXPECT_EQ(l->game_state_faults(), std::vector<std::string>{});
  const test::TexelRect changed = test::changed_texels(image, g.device->read_texture(g.image, 0), 480, 8);
  EXPECT_EQ(changed.width, 0u) << "changed from " << changed.x << ", " << changed.y << " over " << changed.width
                               << " x " << changed.height;
}

TEST_F(GpuFrameTest, TheAddOnsDepthCopyHoldsTheGamesDepth) {
  sim::Game& g = make_gpu_game(small_frame());
  std::vector<float> depth(320 * 180);
  for (size_t i = 0; i < depth.size(); ++i) depth[i] = 0.2f / (1.0f + static_cast<float>(i % 977));  // reversed Z
  ASSERT_TRUE(g.device->write_texture(g.depth, 0, depth.data(), depth.size() * 4));
  for (int frame = 0; frame < 2; ++frame) play_with_dispatch_after_post(g);

  frame::DepthCopyState& d = addon().frame.depth_copy;
  host::resource copy;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    copy = d.depth_copy;
  }
  ASSERT_NE(copy.handle, 0u) << "no depth copy was made";
  std::vector<uint8_t> expected(depth.size() * 4);
  std::memcpy(expected.data(), depth.data(), expected.size());
  EXPECT_EQ(g.device->read_texture(copy, 0), expected);
  EXPECT_EQ(g.device->read_texture(g.game_depth_copy, 0), expected) << "the game's own copy";
}

TEST_F(GpuFrameTest, TheAddOnsGlobalsCopyRunsBetweenTwoTimestamps) {
  sim::Game& g = make_gpu_game(small_frame());
  g.play_frame();  // the present builds the program
  renderer::Renderer& r = addon().renderer;
  host::pipeline_layout layout;
  host::pipeline copy_globals;
  {
    std::lock_guard<std::mutex> lock(r.lock);
    layout = r.light_layout;
    copy_globals = r.copy_globals_pipeline;
  }
  ASSERT_NE(copy_globals.handle, 0u) << renderer::renderer_status().c_str();

  // The renderer's buffers for the copy: the globals buffer with its raw view, the read-back
  // rings of the globals and of the timestamps.
  host::resource_desc d;
  d.type = host::resource_type::buffer;
  d.buffer = {5632, 0};
  d.heap = host::memory_heap::gpu_only;
  d.usage = usage::copy_source | usage::unordered_access;
  host::resource globals, ring, times;
  ASSERT_TRUE(g.device->create_resource(d, nullptr, usage::unordered_access, &globals, nullptr));
  d.buffer.size = 8 * 5632;
  d.heap = host::memory_heap::gpu_to_cpu;
  d.usage = usage::copy_dest;
  ASSERT_TRUE(g.device->create_resource(d, nullptr, usage::copy_dest, &ring, nullptr));
  d.buffer.size = 128;
  ASSERT_TRUE(g.device->create_resource(d, nullptr, usage::copy_dest, &times, nullptr));
  host::resource_view_desc raw;
  raw.type = host::resource_view_type::buffer;
  raw.format = host::fmt::r32_typeless;
  raw.buffer = {0, 5632};
  host::resource_view globals_view;
  ASSERT_TRUE(g.device->create_resource_view(globals, usage::unordered_access, raw, &globals_view));
  host::resource_view_desc image_desc;
  image_desc.type = host::resource_view_type::texture_2d;
  image_desc.format = host::fmt::r16g16b16a16_float;
  image_desc.texture = {0, 1, 0, 1};
  host::resource_view image_uav;
  ASSERT_TRUE(g.device->create_resource_view(g.image, usage::unordered_access, image_desc, &image_uav));
  uint64_t heap = 0;
  ASSERT_TRUE(d3d12_native::create_timestamp_heap(g.device, 16, &heap));

  sim::CommandList* l = g.lists[0];
  l->game_reset();
  d3d12_native::end_timestamp_query(l, heap, 4);
  l->begin_debug_event("GLMV volumetric light", nullptr);
  // Every parameter bound, as the renderer binds them: its stand-bys where the pass reads
  // nothing, but the game's image as u0, back in the game's own state (pixel shader resource)
  // when the globals copy runs, which does not write it.
  renderer::PassBindings b;
  {
    std::lock_guard<std::mutex> lock(r.lock);
    ASSERT_TRUE(renderer::ensure_stand_bys_renderer_locked(g.device));
    b = renderer::stand_by_bindings_renderer_locked();
  }
  b.outputs[0] = image_uav;
  b.game_globals = {g.globals_buffer, 0, 5632};
  b.globals_out = globals_view;
  l->bind_pipeline(host::pipeline_stage::all, copy_globals);
  renderer::push_bindings(l, layout, b);
  l->dispatch(6, 1, 1);
  const uint32_t ua = usage::unordered_access, cs = usage::copy_source;
  l->barrier(1, &globals, &ua, &cs);
  l->copy_buffer_region(globals, 0, ring, 2 * 5632, 5632);
  l->barrier(1, &globals, &cs, &ua);
  d3d12_native::end_timestamp_query(l, heap, 5);
  d3d12_native::resolve_timestamps(l, heap, 4, 2, times, 32);
  l->end_debug_event();
  g.queue->game_execute(l);

  std::vector<uint8_t> expected(5632), copied(5632);
  ASSERT_TRUE(g.device->read_buffer(g.globals_buffer, 0, expected.data(), expected.size()));
  void* mapped = nullptr;
  ASSERT_TRUE(g.device->map_buffer_region(ring, 2 * 5632, 5632, host::map_access::read_only, &mapped));
  std::memcpy(copied.data(), mapped, copied.size());
  g.device->unmap_buffer_region(ring);
  EXPECT_EQ(copied, expected);

  uint64_t ticks[2] = {};
  ASSERT_TRUE(g.device->read_buffer(times, 32, ticks, sizeof(ticks)));
  ASSERT_GT(ticks[1], ticks[0]);
  const double ms =
      static_cast<double>(ticks[1] - ticks[0]) * 1000.0 / static_cast<double>(g.queue->get_timestamp_frequency());
  EXPECT_LT(ms, 1000.0) << "the renderer drops a GPU time above 1000 ms as a glitch";
  d3d12_native::destroy_timestamp_heap(g.device, heap);
}

}  // namespace
