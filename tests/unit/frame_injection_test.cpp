// The injection's first step at the post-processing draw: the states of the image and of the
// watched resources, the lines logged, what is kept to be put back, the game's b12 for the
// renderer.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "core/core_addon.hpp"
#include "frame/frame_injection.hpp"
#include "frame/frame_lighting.hpp"
#include "frame/frame_list_table.hpp"
#include "sim/game/sim_game.hpp"
#include "support/game_fixture.hpp"

namespace {

class FrameInjectionTest : public test::GameTest {
 protected:
  void SetUp() override {
    test::GameTest::SetUp();
    make_game();
  }
  // What the post-processing draw binds as the game records it, without its barrier on the image;
  // then the injection's first step for the image, as the draw would take it.
  frame::InjectionContext post_draw(sim::CommandList* list) {
    sim::Game& g = *game_;
    list->game_bind_render_targets(1, &g.ldr_rtv, host::resource_view{});
    list->game_bind_pipeline(host::pipeline_stage::all, g.post_pipeline);
    list->game_bind_descriptor_tables(host::stage::all_graphics, g.graphics_layout, 0, 1, &g.post_table);
    frame::InjectionContext ctx;
    frame::LockedList s = frame::find_list(list);
    EXPECT_TRUE(s);
    if (s) frame::ReadInjectionStates_list_locked(list, *s, g.image.handle, &ctx);
    return ctx;
  }
  size_t light_lines() const {
    size_t n = 0;
    for (const auto& l : host->log()) n += l.text.rfind("Sunweft: light goes into ", 0) == 0;
    return n;
  }
};

struct StateCase {
  const char* label;
  bool own_barrier;
  bool executed;
  uint32_t state;
  const char* source;
};

TEST_F(FrameInjectionTest, TheImagesStateComesFromTheListThenTheLastExecutedBarrierElseIsAssumed) {
  const StateCase cases[] = {
      {"this list's barrier", true, true, 0x80, "this list's barriers"},
      {"an executed barrier", false, true, 0x40, "the last executed barrier"},
      {"nothing known", false, false, 0xC0, "assumed"},
  };
  sim::Game& g = *game_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    {
      std::lock_guard<std::mutex> lock(addon().frame.bookkeeping.executed_lock);
      addon().frame.bookkeeping.executed_states.clear();
      if (c.executed) addon().frame.bookkeeping.executed_states[g.image.handle] = 0x40;
    }
    {
      std::lock_guard<std::mutex> lock(addon().frame.injection.lock);
      addon().frame.injection.last_logged_image = 0;
    }
    host->clear_log();
    sim::CommandList* list = g.lists[0];
    list->game_reset();
    if (c.own_barrier) list->game_barrier(g.image, host::usage::render_target, host::usage::shader_resource_pixel);
    const frame::InjectionContext ctx = post_draw(list);
    EXPECT_EQ(ctx.image, g.image.handle);
    EXPECT_EQ(ctx.image_state, c.state);
    char line[200];
    std::snprintf(line, sizeof line,
                  "Sunweft: light goes into 1920x1080 format 10 (pixel shader 382CDBDB), its state 0x%X from %s, "
                  "image flags 0x0",
                  c.state, c.source);
    EXPECT_TRUE(host->log_has(line)) << line;
  }
}

TEST_F(FrameInjectionTest, AtMost32LinesAreLoggedAndOnlyForANewImage) {
  sim::Game& g = *game_;
  sim::CommandList* list = g.lists[0];
  for (int i = 0; i < 3; ++i) {
    list->game_reset();
    g.record_post(list);
  }
  EXPECT_EQ(addon().frame.injection.inject_calls.load(), 3u);
  EXPECT_EQ(light_lines(), 1u) << "the same image is logged once";
  {
    std::lock_guard<std::mutex> lock(addon().frame.injection.lock);
    addon().frame.injection.states_logged = 31;
    addon().frame.injection.last_logged_image = 0;
  }
  list->game_reset();
  g.record_post(list);
  EXPECT_EQ(light_lines(), 2u);
  std::unique_lock<std::mutex> lock(addon().frame.injection.lock);
  addon().frame.injection.last_logged_image = 0;
  EXPECT_EQ(addon().frame.injection.states_logged, 32u);
  lock.unlock();
  list->game_reset();
  g.record_post(list);
  EXPECT_EQ(light_lines(), 2u) << "32 lines at most";
}

TEST_F(FrameInjectionTest, TheWatchedResourcesStatesAreLookedUpTheSameWay) {
  sim::Game& g = *game_;
  frame::FrameModule& f = addon().frame;
  f.shadow_map.store(g.shadow_map.handle);
  f.point_light_atlas.store(g.atlas.handle);
  f.point_light_cubes.store(g.cubes.handle);
  f.terrain_shadows.store(g.terrain_shadows.handle);
  {
    std::lock_guard<std::mutex> lock(f.bookkeeping.executed_lock);
    f.bookkeeping.executed_states[g.atlas.handle] = 0x40;
    f.bookkeeping.executed_states[g.shadow_map.handle] = 0x10;
  }
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  list->game_barrier(g.shadow_map, host::usage::depth_stencil_write, host::usage::shader_resource_pixel);
  list->game_barrier(g.terrain_shadows, host::usage::unordered_access, host::usage::shader_resource_non_pixel);
  const frame::InjectionContext c = post_draw(list);
  EXPECT_EQ(c.shadow_state, 0x80u) << "the list's own barrier comes before the executed one";
  EXPECT_EQ(c.atlas_state, 0x40u);
  EXPECT_EQ(c.cubes_state, 0xC0u);
  EXPECT_EQ(c.terrain_state, 0x40u);
}

TEST_F(FrameInjectionTest, WhatMustBePutBackIsCopiedIntoTheContext) {
  sim::Game& g = *game_;
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  host::buffer_range range{g.lights_buffer, 0, 56320};
  host::descriptor_table_update cb{{}, 0, 0, 1, host::descriptor_type::constant_buffer, &range};
  list->game_push_descriptors(host::stage::compute, g.compute_layout, 2, cb);
  uint32_t values[2] = {11, 12};
  list->game_push_constants(host::stage::compute, g.compute_layout, 1, 1, 2, values);
  const frame::InjectionContext c = post_draw(list);
  EXPECT_TRUE(record(list).injection.light_recorded);
  EXPECT_EQ(record(list).injection.light_image, g.image.handle);
  EXPECT_EQ(c.pipeline, g.post_pipeline.handle);
  EXPECT_EQ(c.compute_layout, g.compute_layout.handle);
  ASSERT_EQ(c.compute_pushes.size(), 1u);
  EXPECT_EQ(c.compute_pushes[0].first, 2u);
  EXPECT_EQ(c.compute_pushes[0].second.buffer, g.lights_buffer.handle);
  ASSERT_EQ(c.compute_push_constants.size(), 1u);
  EXPECT_EQ(c.compute_push_constants[0].first, 1u);
  EXPECT_EQ(c.compute_push_constants[0].second, (std::vector<uint32_t>{0, 11, 12}));
}

// ---- The game's b12 ------------------------------------------------------------------------------

struct GlobalsCase {
  const char* label;
  bool follow_weather, b12_at_post;
  uint64_t gbuffer_age;  // frames since the G-buffer pass's b12 was taken; 0: never taken
  bool from_gbuffer;
  const char* source;
};

TEST_F(FrameInjectionTest, TheRenderersB12ComesFromThePostDrawElseAFreshGBufferPass) {
  const GlobalsCase cases[] = {
      {"bound at the post draw", true, true, 1, false, "the post-processing draw"},
      {"G-buffer pass 4 frames ago", true, false, 4, true, "the G-buffer pass"},
      {"G-buffer pass 5 frames ago", true, false, 5, false,
       "not bound at the post-processing draw or the G-buffer pass"},
      {"never taken", true, false, 0, false, "not bound at the post-processing draw or the G-buffer pass"},
      {"FollowWeather off", false, true, 1, false, "not looked for"},
  };
  sim::Game& g = *game_;
  const host::resource gbuffer_globals = g.device->make_buffer(5632, host::memory_heap::cpu_to_gpu, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    frame::FrameModule& f = addon().frame;
    settings::settings().FollowWeather = c.follow_weather;
    f.frame_number.store(100);
    f.lighting.globals_source.store("not looked for");
    {
      std::lock_guard<std::mutex> lock(f.lighting.lock);
      f.lighting.globals_range = host::buffer_range{gbuffer_globals, 256, 5632};
      f.lighting.globals_range_frame = c.gbuffer_age == 0 ? 0 : 100 - c.gbuffer_age;
    }
    host::buffer_range b12{g.globals_buffer, 0, 5632};
    host::descriptor_table_update u{g.post_table, 2, 0, 1, host::descriptor_type::constant_buffer, &b12};
    if (!c.b12_at_post) {
      u.type = host::descriptor_type::shader_resource_view;  // something else than a constant buffer there
      u.descriptors = &g.exposure_srv;
    }
    g.device->game_update_descriptors(1, &u);
    sim::CommandList* list = g.lists[0];
    list->game_reset();
    const frame::InjectionContext ctx = post_draw(list);
    const uint64_t expected = !c.follow_weather ? 0
                              : c.b12_at_post   ? g.globals_buffer.handle
                              : c.from_gbuffer  ? gbuffer_globals.handle
                                                : 0;
    EXPECT_EQ(ctx.globals.buffer.handle, expected);
    if (c.from_gbuffer) {
      EXPECT_EQ(ctx.globals.offset, 256u);
    }
    EXPECT_STREQ(f.lighting.globals_source.load(), c.source);
  }
}

}  // namespace
