// The camera, sun and cascade view reads at draws and their handover into FrameData at execute.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "frame/frame_bookkeeping.hpp"
#include "frame/frame_command_list.hpp"
#include "frame/frame_view.hpp"
#include "sim/game/sim_game.hpp"
#include "support/addon_fixture.hpp"

namespace {

using frame::float4;

class ViewTest : public test::AddonTest {
 protected:
  void SetUp() override {
    AddonTest::SetUp();
    device = host->create_device();
    queue = host->create_queue(device);
    upload = device->make_buffer(1 << 20, host::memory_heap::cpu_to_gpu, host::usage::constant_buffer, "upload");
  }

  // Rows of `count` float4, row r filled with base + r in every component.
  static std::vector<float4> rows(uint32_t count, float base) {
    std::vector<float4> v(count);
    for (uint32_t r = 0; r < count; ++r) v[r] = {base + r, base + r, base + r, base + r};
    return v;
  }
  host::buffer_range put(const std::vector<float4>& data) {
    host::buffer_range r{upload, cursor, data.size() * sizeof(float4)};
    device->write_buffer(upload, cursor, data.data(), data.size() * sizeof(float4));
    cursor += (r.size + 255) & ~uint64_t{255};
    return r;
  }
  sim::CommandList* new_list() {
    sim::CommandList* l = host->create_command_list(device);
    frame::list_state(l);  // a record with the defaults, as the binding handlers make it
    return l;
  }
  // The list's record; the tests run on one thread, so they may keep it past the list's lock.
  frame::CommandListState& state(sim::CommandList* l) { return *frame::find_list(l); }
  void draw(sim::CommandList* l) { frame::read_view_at_draw_list_locked(l, state(l)); }
  void execute(sim::CommandList* l) { frame::on_execute_command_list(queue, l); }

  // A G-buffer pass on `l` whose camera is at `camera` (b1 row 36), base marking the other rows.
  void gbuffer_pass(sim::CommandList* l, float camera_x, float base = 1.0f) {
    std::vector<float4> b1 = rows(49, base);
    b1[36] = {camera_x, 2.0f, 3.0f, 1.0f};
    b1[45] = {1, 0, 0, camera_x};
    frame::CommandListState& s = state(l);
    s.pushes.cbs[0] = put(rows(64, base + 100));
    s.pushes.cbs[1] = put(b1);
    s.recognition.gbuffer_pending = true;
    draw(l);
  }
  void cascade_pass(sim::CommandList* l, int c, float base) {
    frame::CommandListState& s = state(l);
    s.pushes.cbs[1] = put(rows(49, base));
    s.recognition.cascade_pending = c;
    draw(l);
  }
  void post_list(sim::CommandList* l) {
    state(l).recognition.post_draw_in_batch = true;
    execute(l);
  }

  sim::Device* device = nullptr;
  sim::CommandQueue* queue = nullptr;
  host::resource upload;
  uint64_t cursor = 0;
};

// ---- Captures at draws ---------------------------------------------------------------------

TEST_F(ViewTest, CascadeTakesFourRowsOfB1AtTheFirstDrawOnly) {
  sim::CommandList* l = new_list();
  cascade_pass(l, 2, 10.0f);
  frame::CommandListState& s = state(l);
  EXPECT_TRUE(s.view_reads.cascade_read[2]);
  EXPECT_FALSE(s.view_reads.cascade_read[0]);
  EXPECT_EQ(s.recognition.cascade_pending, -1);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(s.view_reads.cascade_rows[2][r].y, 10.0f + r);
  // A second draw after the bind reads nothing new.
  s.pushes.cbs[1] = put(rows(49, 50.0f));
  draw(l);
  EXPECT_EQ(s.view_reads.cascade_rows[2][0].x, 10.0f);
}

TEST_F(ViewTest, FailedReadsLeaveTheViewReadUnset) {
  const host::resource gpu_buffer =
      device->make_buffer(4096, host::memory_heap::gpu_only, host::usage::constant_buffer, "gpu");
  const host::resource short_buffer =
      device->make_buffer(48, host::memory_heap::cpu_to_gpu, host::usage::constant_buffer, "short");
  struct Case {
    const char* label;
    host::buffer_range range;
  } cases[] = {
      {"no buffer", {{0}, 0, UINT64_MAX}},
      {"not in upload memory", {gpu_buffer, 0, 4096}},
      {"shorter than four rows", {short_buffer, 0, 48}},
      {"offset past the end", {upload, (1 << 20) - 32, 64}},
      {"offset that would wrap", {upload, UINT64_MAX - 8, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sim::CommandList* l = new_list();
    frame::CommandListState& s = state(l);
    s.pushes.cbs[1] = c.range;
    s.pushes.cbs[0] = c.range;
    s.recognition.cascade_pending = 0;
    s.recognition.gbuffer_pending = true;
    draw(l);
    EXPECT_FALSE(s.view_reads.cascade_read[0]);
    EXPECT_EQ(s.recognition.cascade_pending, -1);
    EXPECT_FALSE(s.view_reads.view_read);
    EXPECT_FALSE(s.recognition.gbuffer_pending);
  }
}

TEST_F(ViewTest, MainViewTakesB0B1AndTheViewportOncePerHandover) {
  sim::CommandList* l = new_list();
  frame::CommandListState& s = state(l);
  s.bindings.viewport[0] = 0;
  s.bindings.viewport[2] = 1280;
  s.bindings.viewport[3] = 720;
  gbuffer_pass(l, 7.0f);
  ASSERT_TRUE(s.view_reads.view_read);
  EXPECT_FALSE(s.recognition.gbuffer_pending);
  EXPECT_EQ(s.view_reads.view_b0[63].x, 101.0f + 63);
  EXPECT_EQ(s.view_reads.view_b1[36].x, 7.0f);
  EXPECT_EQ(s.view_reads.view_b1[48].w, 1.0f + 48);
  EXPECT_EQ(s.view_reads.view_viewport[2], 1280.0f);
  // A later G-buffer pass in the same list before the execute keeps the first view read.
  s.bindings.viewport[2] = 640;
  gbuffer_pass(l, 9.0f);
  EXPECT_EQ(s.view_reads.view_b1[36].x, 7.0f);
  EXPECT_EQ(s.view_reads.view_viewport[2], 1280.0f);
}

TEST_F(ViewTest, B1FailingLeavesTheViewUncaptured) {
  sim::CommandList* l = new_list();
  frame::CommandListState& s = state(l);
  s.pushes.cbs[0] = put(rows(64, 1.0f));
  // A buffer of 40 rows: too short for 49.
  const host::resource b1 =
      device->make_buffer(40 * sizeof(float4), host::memory_heap::cpu_to_gpu, host::usage::constant_buffer, "b1");
  s.pushes.cbs[1] = {b1, 0, 40 * sizeof(float4)};
  s.recognition.gbuffer_pending = true;
  draw(l);
  EXPECT_FALSE(s.view_reads.view_read);
  EXPECT_FALSE(s.recognition.gbuffer_pending);
}

// ---- Handover at execute -------------------------------------------------------------------

TEST_F(ViewTest, FirstViewReadBeforeAnyPostListIsAccepted) {
  addon().frame.frame_number = 5;
  sim::CommandList* l = new_list();
  gbuffer_pass(l, 7.0f);
  execute(l);
  const frame::FrameData& d = addon().frame.frame_data;
  EXPECT_EQ(d.view_frame, 5u);
  EXPECT_EQ(d.view_b1[36].x, 7.0f);
  EXPECT_EQ(addon().frame.counters.camera_reads.load(), 1u);
  EXPECT_EQ(addon().frame.counters.camera_changes.load(), 1u);
  EXPECT_EQ(addon().frame.counters.sun_changes.load(), 1u);
  EXPECT_FALSE(addon().frame.view.accept_view.load());
  EXPECT_FALSE(state(l).view_reads.view_read);
}

TEST_F(ViewTest, SecondGBufferPassOfAFrameIsMoreOfTheFrame) {
  sim::CommandList* main = new_list();
  sim::CommandList* reflection = new_list();
  sim::CommandList* post = new_list();
  addon().frame.frame_number = 1;
  gbuffer_pass(main, 7.0f);
  gbuffer_pass(reflection, 70.0f);
  execute(main);
  execute(reflection);
  post_list(post);
  const frame::FrameData& d = addon().frame.frame_data;
  EXPECT_EQ(d.view_b1[36].x, 7.0f);
  EXPECT_EQ(addon().frame.counters.camera_reads.load(), 1u);
  EXPECT_EQ(addon().frame.counters.more_of_the_frame.load(), 1u);
  EXPECT_TRUE(addon().frame.view.accept_view.load());
  // The next frame's first G-buffer pass is the main view again.
  addon().frame.frame_number = 2;
  gbuffer_pass(reflection, 70.0f);
  execute(reflection);
  EXPECT_EQ(d.view_b1[36].x, 70.0f);
  EXPECT_EQ(d.view_frame, 2u);
  EXPECT_EQ(addon().frame.counters.camera_changes.load(), 2u);
  EXPECT_EQ(addon().frame.counters.sun_changes.load(), 1u);  // b0 row 9 is the same
}

TEST_F(ViewTest, ExecutingAListTwiceHandsItsViewReadsOverOnce) {
  sim::CommandList* l = new_list();
  addon().frame.frame_number = 3;
  gbuffer_pass(l, 7.0f);
  cascade_pass(l, 0, 20.0f);
  execute(l);
  addon().frame.frame_number = 4;
  execute(l);
  const frame::FrameData& d = addon().frame.frame_data;
  EXPECT_EQ(d.view_frame, 3u);
  EXPECT_EQ(d.cascade_frame[0], 3u);
  EXPECT_EQ(addon().frame.counters.camera_reads.load(), 1u);
  EXPECT_EQ(addon().frame.counters.more_of_the_frame.load(), 0u);
  EXPECT_EQ(addon().frame.counters.cascade_changes[0].load(), 1u);
}

TEST_F(ViewTest, ThreeLayerShadowMapHandsOverThreeCascades) {
  sim::CommandList* l = new_list();
  addon().frame.frame_number = 9;
  for (int c = 0; c < 3; ++c) cascade_pass(l, c, 10.0f * (c + 1));
  execute(l);
  const frame::FrameData& d = addon().frame.frame_data;
  for (int c = 0; c < 3; ++c) EXPECT_EQ(d.cascade_frame[c], 9u) << c;
  EXPECT_EQ(d.cascade_frame[3], 0u);
  EXPECT_EQ(d.cascades[1][3].w, 23.0f);
  EXPECT_EQ(addon().frame.counters.cascade_changes[3].load(), 0u);
  // The same rows again change no cascade.
  for (int c = 0; c < 3; ++c) cascade_pass(l, c, 10.0f * (c + 1));
  execute(l);
  EXPECT_EQ(addon().frame.counters.cascade_changes[0].load(), 1u);
  EXPECT_EQ(addon().frame.counters.cascade_changes[2].load(), 1u);
}

TEST_F(ViewTest, FramesWithoutShadowsCountPostListsWithoutCascadeZero) {
  frame::ViewState& v = addon().frame.view;
  sim::CommandList* shadows = new_list();
  sim::CommandList* post = new_list();
  post_list(post);
  EXPECT_EQ(v.frames_without_shadows.load(), 1u);
  post_list(post);
  EXPECT_EQ(v.frames_without_shadows.load(), 2u);
  cascade_pass(shadows, 1, 5.0f);  // another cascade does not count as shadows drawn
  execute(shadows);
  post_list(post);
  EXPECT_EQ(v.frames_without_shadows.load(), 3u);
  cascade_pass(shadows, 0, 5.0f);
  execute(shadows);
  EXPECT_TRUE(v.shadows_drawn.load());
  post_list(post);
  EXPECT_EQ(v.frames_without_shadows.load(), 0u);
  EXPECT_FALSE(v.shadows_drawn.load());
  v.frames_without_shadows = 999;
  post_list(post);
  post_list(post);
  EXPECT_EQ(v.frames_without_shadows.load(), 1000u);
}

TEST_F(ViewTest, ListWithoutRecordHandsNothingOver) {
  sim::CommandList* l = host->create_command_list(device);
  execute(l);
  EXPECT_EQ(addon().frame.frame_data.view_frame, 0u);
  EXPECT_EQ(frame::live_list_count(), 0u);
  EXPECT_TRUE(addon().frame.view.accept_view.load());
}

// ---- Whole frames of the simulated game ----------------------------------------------------

class GameViewTest : public test::AddonTest {
 protected:
  void SetUp() override {
    AddonTest::SetUp();
    ASSERT_TRUE(attach());
  }
  void TearDown() override {
    game.reset();
    AddonTest::TearDown();
  }
  std::unique_ptr<sim::Game> game;
};

TEST_F(GameViewTest, MovingCameraIsHandedOverEveryFrame) {
  game = std::make_unique<sim::Game>(*host, sim::GameOptions{});
  for (int f = 0; f < 10; ++f) {
    game->camera[0] = 100.0f + f;
    game->yaw = f < 5 ? 0.0f : 0.1f * f;  // turns from the sixth frame on
    game->play_frame();
  }
  frame::FrameModule& f = addon().frame;
  std::lock_guard<std::mutex> lock(f.frame_data_lock);
  const frame::FrameData& d = f.frame_data;
  EXPECT_EQ(d.view_b1[36].x, 109.0f);
  EXPECT_EQ(d.view_frame, 9u);  // executed before the tenth present
  EXPECT_FLOAT_EQ(d.view_b1[48].x, std::cos(0.9f));
  for (int c = 0; c < 4; ++c) EXPECT_EQ(d.cascade_frame[c], 9u) << c;
  EXPECT_EQ(d.view_rect[2], 1280.0f);
  EXPECT_EQ(f.counters.camera_reads.load(), 10u);
  EXPECT_EQ(f.counters.more_of_the_frame.load(), 0u);
  EXPECT_EQ(f.counters.camera_changes.load(), 6u);  // the first frame, then each turning one
  EXPECT_EQ(f.counters.sun_changes.load(), 1u);
  EXPECT_EQ(f.counters.cascade_changes[0].load(), 10u);  // the cascades follow the camera
  EXPECT_EQ(f.view.frames_without_shadows.load(), 0u);
  EXPECT_TRUE(f.view.accept_view.load());
}

}  // namespace
