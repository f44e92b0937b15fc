// Frames recorded on eight threads at once through the light module's handlers: every list keeps
// its own record under the one command-list lock, the passes are found, and the light goes in
// once per frame, while another thread reads what the details section reads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/core_addon.hpp"
#include "core/core_timing.hpp"
#include "frame/frame_command_list.hpp"
#include "frame/frame_lighting.hpp"
#include "frame/frame_post.hpp"
#include "sim/sim_game.hpp"
#include "support/game_fixture.hpp"

namespace {

using FrameRecordingTest = test::GameTest;

TEST_F(FrameRecordingTest, AFrameOnEightThreadsFindsEveryPassAndInjectsOncePerFrame) {
  sim::GameOptions o;
  o.threads = 8;
  o.filler_draws = 800;
  o.filler_descriptor_writes = 2400;
  o.lighting_shader = 0x5C0FFEE1u;  // found by what it reads
  o.post_shader = 0x7A11C0DEu;      // found by its inputs
  game_ = std::make_unique<sim::Game>(*host, o);

  std::atomic<bool> done{false};
  std::thread reader([&] {
    frame::FrameModule& f = addon().frame;
    while (!done.load()) {
      (void)f.post.last_post_shader.load();
      (void)f.post.post_draw_frame.load();
      (void)f.counters.second_post_draws.load();
      (void)f.lighting.globals_source.load();
      auto lock = core::lock_counted(f.lists_lock);
      core::FixedText<120> atlas = f.lighting.point_light_atlas_text;
      (void)atlas;
      (void)f.lists.size();
    }
  });
  constexpr int frames = 12;
  for (int i = 0; i < frames; ++i) game_->play_frame();
  done.store(true);
  reader.join();

  frame::FrameModule& f = addon().frame;
  EXPECT_EQ(f.injection.inject_calls.load(), static_cast<uint32_t>(frames));
  EXPECT_EQ(f.post.last_post_shader.load(), 0x7A11C0DEu);
  EXPECT_EQ(f.counters.second_post_draws.load(), 0u);
  EXPECT_EQ(f.shadow_map.load(), game_->shadow_map.handle);
  EXPECT_EQ(f.main_depth.load(), game_->depth.handle);
  EXPECT_EQ(f.point_light_atlas.load(), game_->atlas.handle);
  EXPECT_EQ(f.terrain_shadows.load(), game_->terrain_shadows.handle);
  size_t found = 0;
  for (const auto& l : host->log()) found += l.text.find("found by") != std::string::npos;
  EXPECT_EQ(found, 2u) << "each recognition is logged once, whichever thread made it";
  auto lock = core::lock_counted(f.lists_lock);
  for (sim::CommandList* list : game_->lists) {
    const frame::CommandListState* s = frame::FindList_locked(list);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->enabled_at_reset);
  }
  EXPECT_EQ(f.lighting.lights_range.buffer.handle, game_->lights_buffer.handle);
}

TEST_F(FrameRecordingTest, ListsComeAndGoWhileOthersRecord) {
  sim::GameOptions o;
  o.threads = 1;
  game_ = std::make_unique<sim::Game>(*host, o);
  sim::Game& g = *game_;
  std::vector<sim::CommandList*> lists;
  for (int i = 0; i < 8; ++i) lists.push_back(host->create_command_list(g.device));

  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      sim::CommandList* list = lists[static_cast<size_t>(t)];
      for (int round = 0; round < 40; ++round) {
        list->game_reset();
        g.record_gbuffer(list);
        g.record_cascades(list);
        g.record_lighting(list);
        uint32_t k[2] = {static_cast<uint32_t>(round), 1};
        list->game_push_constants(host::stage::compute, g.compute_layout, 1, 0, 2, k);
        g.record_post(list);
      }
    });
  }
  // One more thread makes and drops records of its own lists, so the table grows and shrinks
  // under the others.
  threads.emplace_back([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 64; ++i) {
      sim::CommandList* extra = host->create_command_list(g.device);
      extra->game_reset();
      extra->game_bind_viewport(0, 0, 16, 16);
      host->destroy_command_list(extra);
    }
  });
  go.store(true);
  for (auto& t : threads) t.join();

  EXPECT_EQ(addon().frame.injection.inject_calls.load(), 8u * 40u);
  auto lock = core::lock_counted(addon().frame.lists_lock);
  for (sim::CommandList* list : lists) {
    const frame::CommandListState* s = frame::FindList_locked(list);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->light_recorded);
    ASSERT_NE(s->compute_push_constants.find(1), nullptr);
    EXPECT_EQ((*s->compute_push_constants.find(1))[0], 39u);
  }
}

}  // namespace
