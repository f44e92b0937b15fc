// Frames recorded on eight threads at once through the light module's handlers: every list keeps
// its own record under its own lock, the passes are found, and the light goes in once per frame,
// while other threads read what the details section reads, submit the lists, or make and drop
// lists of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/core_addon.hpp"
#include "frame/frame_command_list.hpp"
#include "frame/frame_lighting.hpp"
#include "frame/frame_list_table.hpp"
#include "frame/frame_post.hpp"
#include "sim/game/sim_game.hpp"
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
      {
        std::lock_guard<std::mutex> lock(f.lighting.lock);
        base::FixedText<120> atlas = f.lighting.point_light_atlas_text;
        (void)atlas;
      }
      (void)frame::live_list_count();
      for (sim::CommandList* list : game_->lists) {
        frame::CommandListState copy;
        (void)record_of(list, &copy);  // a reader beside the recording thread, as the overlay would be
      }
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
  for (sim::CommandList* list : game_->lists) EXPECT_TRUE(record(list).enabled_at_reset);
  std::lock_guard<std::mutex> lock(f.lighting.lock);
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
  for (sim::CommandList* list : lists) {
    const frame::CommandListState s = record(list);
    EXPECT_TRUE(s.injection.light_recorded);
    ASSERT_NE(s.pushes.compute_push_constants.find(1), nullptr);
    EXPECT_EQ((*s.pushes.compute_push_constants.find(1))[0], 39u);
  }
}

// Lists handed from their recording threads to a submitting thread and back, the way a game
// double-buffers its lists, while a tenth thread makes and drops lists of its own (whose records
// are then given to the lists made after them).
class SubmittingTest : public test::GameTest {
 protected:
  // What a recording thread leaves in its list's record in one round.
  struct Mark {
    uint32_t thread = 0, round = 0;
  };
  static constexpr int recorders = 8;
  static constexpr int rounds = 40;

  // One round on `list`: every kind of record-keeping event, the game's cascades and the
  // post-processing draw, each carrying the thread and the round where it can.
  void record_round(sim::CommandList* list, Mark m) {
    sim::Game& g = *game_;
    list->game_reset();
    const uint32_t k[2] = {m.thread, m.round};
    list->game_push_constants(host::stage::compute, g.compute_layout, 1, 0, 2, k);
    list->game_push_cbv(host::stage::all_graphics, g.graphics_layout, 1,
                        host::buffer_range{g.upload, 256u * (m.thread * rounds + m.round), 256});
    list->game_bind_pipeline(host::pipeline_stage::all, g.filler_pipeline);
    list->game_bind_descriptor_tables(host::stage::all_graphics, g.graphics_layout, 0, 1, &g.gbuffer_table);
    for (int i = 0; i < 8; ++i) list->game_draw_indexed(300);
    g.record_cascades(list);  // watched barriers on the shadow map, four cascade captures
    g.record_post(list);      // the light goes in
    list->game_bind_viewport(static_cast<float>(m.thread), static_cast<float>(m.round), 16, 16);
  }
};

TEST_F(SubmittingTest, EightRecordWhileANinthSubmitsAndATenthMakesAndDropsLists) {
  sim::GameOptions o;
  o.threads = 1;
  sim::Game& g = make_game(o);
  // Two lists per recording thread: one is recorded while the other waits for its submission.
  std::vector<sim::CommandList*> lists;
  for (int i = 0; i < 2 * recorders; ++i) lists.push_back(host->create_command_list(g.device));

  std::mutex queue_lock;
  std::condition_variable queue_changed;
  std::deque<sim::CommandList*> to_submit;    // guarded by queue_lock
  std::vector<int> pending(lists.size(), 0);  // submissions not yet made, per list; guarded by queue_lock
  std::vector<Mark> last_mark(lists.size());  // the last round recorded on each list (read after the joins)
  auto index_of = [&](sim::CommandList* l) {
    return static_cast<size_t>(std::find(lists.begin(), lists.end(), l) - lists.begin());
  };

  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < recorders; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < rounds; ++round) {
        const size_t i = static_cast<size_t>(2 * t + round % 2);
        {
          // The game waits until the list's last submission was made before it records it again.
          std::unique_lock<std::mutex> lock(queue_lock);
          queue_changed.wait(lock, [&] { return pending[i] == 0; });
        }
        const Mark m{static_cast<uint32_t>(t), static_cast<uint32_t>(round)};
        record_round(lists[i], m);
        last_mark[i] = m;
        std::lock_guard<std::mutex> lock(queue_lock);
        ++pending[i];
        to_submit.push_back(lists[i]);
        queue_changed.notify_all();
      }
    });
  }
  std::atomic<int> submitted{0};
  threads.emplace_back([&] {  // the ninth: submits each list as it comes
    while (!go.load()) std::this_thread::yield();
    for (int n = 0; n < recorders * rounds; ++n) {
      sim::CommandList* l = nullptr;
      {
        std::unique_lock<std::mutex> lock(queue_lock);
        queue_changed.wait(lock, [&] { return !to_submit.empty(); });
        l = to_submit.front();
        to_submit.pop_front();
      }
      g.queue->game_execute(l);
      submitted.fetch_add(1);
      std::lock_guard<std::mutex> lock(queue_lock);
      --pending[index_of(l)];
      queue_changed.notify_all();
    }
  });
  std::atomic<int> remade{0};
  std::atomic<int> wrong_defaults{0};
  threads.emplace_back([&] {  // the tenth: lists made, used, dropped, made again
    while (!go.load()) std::this_thread::yield();
    while (submitted.load() < recorders * rounds) {
      sim::CommandList* extra = host->create_command_list(g.device);
      // Its first event is a bind: the record (often one a dropped list left) must hold the
      // defaults and only what this bind wrote.
      extra->game_bind_viewport(0, 0, 32, 8);
      frame::CommandListState s;
      if (!record_of(extra, &s) || s.enabled_at_reset || s.bindings.viewport[2] != 32 || s.bindings.viewport[3] != 8 ||
          !s.pushes.compute_push_constants.empty() || !s.recognition.watched_barriers.empty() ||
          s.injection.light_recorded)
        wrong_defaults.fetch_add(1);
      extra->game_reset();
      uint32_t k[1] = {7};
      extra->game_push_constants(host::stage::compute, g.compute_layout, 1, 0, 1, k);
      extra->game_barrier(g.shadow_map, host::usage::depth_stencil_write, host::usage::shader_resource_pixel);
      host->destroy_command_list(extra);
      remade.fetch_add(1);
    }
  });
  go.store(true);
  for (auto& t : threads) t.join();

  EXPECT_EQ(submitted.load(), recorders * rounds);
  EXPECT_GT(remade.load(), 0);
  EXPECT_EQ(wrong_defaults.load(), 0) << "a record given to a new list keeps nothing of the old one";
  EXPECT_EQ(frame::live_list_count(), lists.size()) << "the dropped lists' records are gone from the table";
  frame::FrameModule& f = addon().frame;
  EXPECT_EQ(f.injection.inject_calls.load(), static_cast<uint32_t>(recorders * rounds));
  for (size_t i = 0; i < lists.size(); ++i) {
    SCOPED_TRACE(i);
    const Mark m = last_mark[i];
    const frame::CommandListState s = record(lists[i]);
    // Exactly what its own thread recorded in its last round, nothing of another list's.
    EXPECT_EQ(s.bindings.viewport[0], static_cast<float>(m.thread));
    EXPECT_EQ(s.bindings.viewport[1], static_cast<float>(m.round));
    ASSERT_NE(s.pushes.compute_push_constants.find(1), nullptr);
    EXPECT_EQ(*s.pushes.compute_push_constants.find(1), (std::vector<uint32_t>{m.thread, m.round}));
    EXPECT_EQ(s.pushes.cbs[0].offset, 256u * (m.thread * rounds + m.round));
    EXPECT_TRUE(s.enabled_at_reset);
    EXPECT_TRUE(s.injection.light_recorded);
    EXPECT_EQ(s.injection.light_image, g.image.handle);
    EXPECT_TRUE(s.recognition.post_draw_recorded);
    // ... and handed over by its submission.
    EXPECT_TRUE(s.recognition.watched_barriers.empty());
    EXPECT_FALSE(s.recognition.post_draw_in_batch);
    for (bool c : s.view_reads.cascade_read) EXPECT_FALSE(c);
  }
  {
    std::lock_guard<std::mutex> lock(f.bookkeeping.executed_lock);
    EXPECT_EQ(f.bookkeeping.executed_states.at(g.shadow_map.handle), host::usage::shader_resource_pixel);
  }
  // Every round drew the same cascades: handed over 320 times, changed once (from nothing).
  EXPECT_EQ(f.counters.cascade_changes[0].load(), 1u);
  std::vector<float> rows;
  g.write_cascade_constants(0, &rows);
  std::lock_guard<std::mutex> lock(f.frame_data_lock);
  EXPECT_EQ(f.frame_data.cascades[0][0].x, rows[0]);
  EXPECT_EQ(f.frame_data.cascades[0][1].w, rows[7]);
}

}  // namespace
