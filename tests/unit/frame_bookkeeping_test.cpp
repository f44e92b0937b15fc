// Execute and present bookkeeping: executed states, the execute-time run of the view constants,
// the frame count and the per-second texts, forgetting destroyed resources.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "frame/frame_bookkeeping.hpp"
#include "frame/frame_command_list.hpp"
#include "frame/frame_depth_copy.hpp"
#include "frame/frame_facts.hpp"
#include "frame/frame_list_table.hpp"
#include "frame/frame_view.hpp"
#include "renderer/renderer_build.hpp"
#include "settings/settings_model.hpp"
#include "sim/game/sim_game.hpp"
#include "support/addon_fixture.hpp"

namespace {

// Drives the add-on's execute, present and destroy callbacks by hand and checks the frame module's
// state after them. A test plants values in a list's record or in the module's fields, makes the
// calls, then reads back what moved on, was cleared or stayed. Time passes through the host's
// clock, which the present helper moves forward, so the per-second cases come out exact to the
// millisecond. The last test lets the simulated game make the calls instead and compares the texts
// with the facts snapshot.
class BookkeepingTest : public test::AddonTest {
 protected:
  // The base set-up goes first, because the device and the queue are made from the host that comes
  // with it.
  void SetUp() override {
    AddonTest::SetUp();
    device = host->create_device();
    queue = host->create_queue(device);
  }
  // Calls list_state before handing the list out. state() dereferences what find_list returns
  // without a check, so a list must be known to the table before a test asks for its record.
  sim::CommandList* new_list() {
    sim::CommandList* l = host->create_command_list(device);
    frame::list_state(l);
    return l;
  }
  // The list's record; the tests run on one thread, so they may keep it past the list's lock.
  frame::CommandListState& state(sim::CommandList* l) { return *frame::find_list(l); }
  void execute(sim::CommandList* l) { frame::on_execute_command_list(queue, l); }
  // The clock moves before the present, so the argument is the time since the previous present as
  // on_present sees it.
  void present(uint64_t advance_ms) {
    host->advance_ms(advance_ms);
    frame::on_present(queue, nullptr, nullptr, nullptr, 0, nullptr);
    renderer::finish_shader_build();  // the build a present starts runs on the add-on's own thread
  }
  // Each of the two text helpers passes null for the text it does not want and returns its own
  // copy, which a later present cannot change.
  std::string last_second() {
    base::FixedText<256> t;
    frame::statistics_texts(nullptr, &t);
    return t.c_str();
  }
  std::string matrix_changes() {
    base::FixedText<160> t;
    frame::statistics_texts(&t, nullptr);
    return t.c_str();
  }
  // The presents counted since the texts were last written: the frame counter's growth.
  uint64_t presents_this_second() {
    // Example: two presents into the first second this is 2 - 0 = 2; the present that writes the
    // texts brings both numbers level, giving 0.
    const frame::FrameModule& f = addon().frame;
    return f.frame_number.load() - f.bookkeeping.frames_at_texts;
  }
  // Looks up with find, since operator[] would insert an entry into the map under test. A result
  // of 0 means either no entry or a stored 0.
  uint32_t executed_state(uint64_t resource) {
    auto& m = addon().frame.bookkeeping.executed_states;
    auto it = m.find(resource);
    return it == m.end() ? 0 : it->second;
  }

  sim::Device* device = nullptr;
  sim::CommandQueue* queue = nullptr;
};

TEST_F(BookkeepingTest, ExecutedBarriersGiveTheLastStateOfEachWatchedResource) {
  const uint64_t shadow_map = 0x51, depth = 0x52;
  sim::CommandList* a = new_list();
  sim::CommandList* b = new_list();
  // The order matters: the shadow map appears twice, 0x10 and then 0x80, and the later one has to
  // win.
  state(a).recognition.watched_barriers = {{shadow_map, 0x10}, {depth, 0x800}, {shadow_map, 0x80}};
  state(b).recognition.watched_barriers = {{depth, 0x10}};
  execute(a);
  EXPECT_EQ(executed_state(shadow_map), 0x80u);
  EXPECT_EQ(executed_state(depth), 0x800u);
  EXPECT_TRUE(state(a).recognition.watched_barriers.empty());
  // A list without its own barrier on the shadow map leaves its executed state as it was.
  execute(b);
  EXPECT_EQ(executed_state(shadow_map), 0x80u);
  EXPECT_EQ(executed_state(depth), 0x10u);
  // Executing the first list again replays nothing.
  execute(a);
  // Had the first execution left the barriers in the record, the depth would be back at 0x800
  // here.
  EXPECT_EQ(executed_state(depth), 0x10u);
}

TEST_F(BookkeepingTest, ExecuteClearsTheHandedOverFlagsAndKeepsTheRest) {
  sim::CommandList* l = new_list();
  // The reference is taken before the execute and read after it, so the checks see the same record
  // being changed in place.
  frame::CommandListState& s = state(l);
  s.recognition.post_draw_in_batch = true;
  s.recognition.post_draw_recorded = true;
  s.injection.light_recorded = true;
  s.injection.light_image = 0x77;
  s.injection.light_constants_pending = true;
  s.view_reads.cascade_read[1] = true;
  execute(l);
  EXPECT_FALSE(s.recognition.post_draw_in_batch);
  EXPECT_FALSE(s.injection.light_constants_pending);
  EXPECT_FALSE(s.view_reads.cascade_read[1]);
  EXPECT_TRUE(s.recognition.post_draw_recorded);
  EXPECT_TRUE(s.injection.light_recorded);
  EXPECT_EQ(s.injection.light_image, 0x77u);
}

TEST_F(BookkeepingTest, LightConstantsAreBuiltAgainWithTheViewAtSubmission) {
  // The view accepted at submission (frame 6) moves the previous view on, since the constants
  // taken from the list carry the image size.
  frame::FrameData& d = addon().frame.frame_data;
  // Rows 45 to 48 become the identity, a matrix that can be inverted; the singular case in the
  // next test depends on the opposite.
  for (int r = 0; r < 4; ++r)
    (&d.view_b1[45])[r] = {r == 0 ? 1.0f : 0, r == 1 ? 1.0f : 0, r == 2 ? 1.0f : 0, r == 3 ? 1.0f : 0};
  d.view_b1[36] = {5, 6, 7, 1};
  d.view_frame = 6;
  sim::CommandList* l = new_list();
  renderer::Constants k;
  k.InputSize = {1280, 720, 2048, 2048};
  k.OutputSize = {1920, 1080, 960, 540};
  // The constants go in as raw bytes, and the pending flag set next is what makes the execute take
  // them up.
  std::memcpy(static_cast<void*>(state(l).injection.light_constants), &k, sizeof(k));
  state(l).injection.light_constants_pending = true;
  execute(l);
  EXPECT_EQ(addon().frame.view.previous_view.tag, 6u);
  EXPECT_EQ(addon().frame.view.previous_view.camera.x, 5.0f);
  float rect[4];
  uint32_t size[2];
  frame::shown_depth(rect, size);
  EXPECT_EQ(size[0], 1280u);
  // The width 1280 and the height 720 both come from InputSize, which shows that the list's
  // constants were used and not just the view.
  EXPECT_EQ(rect[3], 720.0f);
}

TEST_F(BookkeepingTest, SingularViewAtExecuteKeepsTheRecordingsConstants) {
  sim::CommandList* l = new_list();
  addon().frame.frame_data.view_frame = 6;  // the view matrix is all zero
  renderer::Constants k;
  k.InputSize = {1280, 720, 0, 0};
  k.OutputSize = {1920, 1080, 0, 0};
  std::memcpy(static_cast<void*>(state(l).injection.light_constants), &k, sizeof(k));
  state(l).injection.light_constants_pending = true;
  execute(l);
  // The tag stays 0 although view_frame is 6: a view that cannot be inverted does not become the
  // previous one, and the size below stays 0 too.
  EXPECT_EQ(addon().frame.view.previous_view.tag, 0u);
  uint32_t size[2];
  float rect[4];
  frame::shown_depth(rect, size);
  EXPECT_EQ(size[0], 0u);
}

TEST_F(BookkeepingTest, PresentsCountFramesAndWriteTheTextsOncePerSecond) {
  frame::FrameCounters& c = addon().frame.counters;
  present(0);  // starts the first second
  EXPECT_EQ(addon().frame.frame_number.load(), 1u);
  EXPECT_EQ(last_second(), "");
  c.camera_changes = 3;
  c.cuts = 1;
  c.cascade_changes[2] = 5;
  c.camera_reads = 2;
  c.more_of_the_frame = 4;
  c.lights_rendered = 7;
  present(999);  // 999 ms later: nothing written, the counters keep growing
  EXPECT_EQ(last_second(), "");
  EXPECT_EQ(matrix_changes(), "");
  EXPECT_EQ(presents_this_second(), 2u);
  c.camera_changes.fetch_add(1);
  present(1);  // a whole second since the first present
  // Camera 4 is the 3 set earlier plus the 1 added after the 999 ms present, so counts gathered
  // between presents are not lost.
  EXPECT_EQ(matrix_changes(), "Matrix changes: camera 4 (cuts 1), sun 0 (fog's sun 0), cascades 0 0 5 0");
  EXPECT_EQ(last_second(),
            "Last second: 3 presents, light rendered 7 times, second post-processing draws 0, waited for the depth 0, "
            "older depth 0, no data 0; image changes 0; G-buffer passes: camera read 2, more of the frame 4");
  EXPECT_EQ(presents_this_second(), 0u);
  EXPECT_EQ(c.camera_changes.load(), 0u);
  EXPECT_EQ(c.cascade_changes[2].load(), 0u);
  present(500);
  present(499);
  EXPECT_NE(last_second().find("3 presents"), std::string::npos);
  present(1);
  EXPECT_NE(last_second().find("Last second: 3 presents"), std::string::npos);
  // Both seconds hold three presents, so the present count alone cannot tell their texts apart;
  // these zeros show that the text is new and that the counters restarted.
  EXPECT_EQ(matrix_changes(), "Matrix changes: camera 0 (cuts 0), sun 0 (fog's sun 0), cascades 0 0 0 0");
  // The frame number runs on across the texts: three presents in each second make 6.
  EXPECT_EQ(addon().frame.frame_number.load(), 6u);
}

TEST_F(BookkeepingTest, PresentBuildsTheShaderProgramOnlyWhileEnabled) {
  // Kept as a std::string, so the later comparisons are by content and against the status as it
  // was before either present.
  const std::string before = renderer::renderer_status().c_str();
  settings::settings().Enabled = false;
  present(16);
  EXPECT_EQ(renderer::renderer_status().c_str(), before);
  settings::settings().Enabled = true;
  present(16);
  EXPECT_NE(renderer::renderer_status().c_str(), before);
  EXPECT_EQ(addon().renderer.build_count, 1u);
  EXPECT_EQ(addon().renderer.timestamp_frequency, queue->timestamp_frequency);
}

TEST_F(BookkeepingTest, DestroyedResourceIsForgottenEverywhere) {
  frame::FrameModule& f = addon().frame;
  f.shadow_map = 0x51;
  f.main_depth = 0x52;
  f.point_light_atlas = 0x53;
  // Two fields share one handle on purpose: forgetting must go through them all and not stop at
  // the first match.
  f.point_light_cubes = 0x53;
  f.terrain_shadows = 0x55;
  f.bookkeeping.executed_states[0x53] = 0x80;
  f.bookkeeping.executed_states[0x51] = 0x80;
  frame::on_destroy_resource(device, host::resource{0x53});
  EXPECT_EQ(f.point_light_atlas.load(), 0u);
  EXPECT_EQ(f.point_light_cubes.load(), 0u);
  EXPECT_EQ(f.shadow_map.load(), 0x51u);
  EXPECT_EQ(f.main_depth.load(), 0x52u);
  EXPECT_EQ(f.terrain_shadows.load(), 0x55u);
  EXPECT_EQ(f.bookkeeping.executed_states.count(0x53), 0u);
  EXPECT_EQ(f.bookkeeping.executed_states.count(0x51), 1u);
  // The cleared fields now hold 0, the same value as this null handle; the call must leave live
  // handles alone.
  frame::on_destroy_resource(device, host::resource{0});
  EXPECT_EQ(f.shadow_map.load(), 0x51u);
}

TEST_F(BookkeepingTest, DestroyedLightsAndGlobalsBuffersAndPostImageAreForgotten) {
  frame::FrameModule& f = addon().frame;
  const host::resource lights{0x61}, globals{0x62};
  f.lighting.lights_range = {lights, 256, 56320};
  f.lighting.lights_range_frame = 40;
  f.lighting.globals_range = {globals, 0, 5632};
  f.lighting.globals_range_frame = 41;
  f.post.post_image = 0x63;
  f.post.post_image_streak = 9;
  f.post.steady_post_image = 0x63;  // what a pipeline bind injects on with RenoDX
  frame::on_destroy_resource(device, lights);
  EXPECT_EQ(f.lighting.lights_range.buffer.handle, 0u);
  EXPECT_EQ(f.lighting.lights_range.offset, 0u);
  // A forgotten range has size UINT64_MAX, not 0, so the null buffer handle is what marks it as
  // empty.
  EXPECT_EQ(f.lighting.lights_range.size, UINT64_MAX);
  EXPECT_EQ(f.lighting.lights_range_frame, 0u);
  EXPECT_EQ(f.lighting.globals_range.buffer.handle, 0x62u);
  EXPECT_EQ(f.lighting.globals_range_frame, 41u);
  EXPECT_EQ(f.post.post_image, 0x63u);
  EXPECT_EQ(f.post.steady_post_image.load(), 0x63u);
  frame::on_destroy_resource(device, globals);
  EXPECT_EQ(f.lighting.globals_range.buffer.handle, 0u);
  EXPECT_EQ(f.lighting.globals_range_frame, 0u);
  frame::on_destroy_resource(device, host::resource{0x63});
  EXPECT_EQ(f.post.post_image, 0u);
  EXPECT_EQ(f.post.post_image_streak, 0u);
  EXPECT_EQ(f.post.steady_post_image.load(), 0u) << "no bind injects on the destroyed image";
}

TEST_F(BookkeepingTest, PresentSweepsRetiredCopies) {
  host::resource old_copy = device->make_texture(64, 64, 1, 39, 0x4C0, "old copy");
  {
    // The retire call expects the caller to hold this lock. The block ends before the presents so
    // that they do not run with it held.
    std::lock_guard<std::mutex> lock(addon().frame.depth_copy.lock);
    // The call zeroes the handle it is given, so it gets a copy and old_copy stays usable for the
    // existence checks.
    host::resource r = old_copy;
    host::resource_view v;
    frame::RetireCopy_depth_copy_locked(r, v);
    EXPECT_EQ(r.handle, 0u);
  }
  // Sixteen presents leave the retired texture alive and the seventeenth destroys it.
  for (int i = 0; i < 16; ++i) present(16);
  EXPECT_TRUE(device->resource_exists(old_copy));
  present(16);
  EXPECT_FALSE(device->resource_exists(old_copy));
}

TEST_F(BookkeepingTest, GameSecondFillsTheTexts) {
  ASSERT_TRUE(attach());
  auto game = std::make_unique<sim::Game>(*host, sim::GameOptions{});
  // The first present starts the second; the game's presents are 16 ms apart.
  for (int f = 0; f < 63; ++f) {
    // A new yaw each frame makes every frame a camera change, while the sun and the cascades count
    // once, when first seen.
    game->yaw = 0.01f * f;
    game->play_frame();
  }
  // After 63 frames only 62 * 16 = 992 ms have passed since the first present, just short of a
  // second.
  EXPECT_EQ(last_second(), "");
  game->yaw = 0.63f;
  game->play_frame();  // 1008 ms after the first present
  EXPECT_EQ(matrix_changes(), "Matrix changes: camera 64 (cuts 0), sun 1 (fog's sun 0), cascades 1 1 1 1");
  EXPECT_NE(last_second().find("Last second: 64 presents,"), std::string::npos) << last_second();
  EXPECT_NE(last_second().find("G-buffer passes: camera read 64, more of the frame 0"), std::string::npos);
  EXPECT_EQ(addon().frame.frame_number.load(), 64u);

  frame::FrameFacts facts;
  frame::read_frame_facts(&facts);
  EXPECT_EQ(facts.texts_written, 1u);
  EXPECT_EQ(std::string(facts.last_second.c_str()), last_second());
  EXPECT_EQ(std::string(facts.matrix_changes.c_str()), matrix_changes());
  EXPECT_EQ(facts.frame_number, 64u);
  // One less than the frame number: the view is stamped while its frame is being recorded, before
  // the present that raises the count to 64.
  EXPECT_EQ(facts.view_frame, 63u);
  EXPECT_EQ(facts.camera[0], game->camera[0]);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(facts.cascade_frame[c], 63u) << c;
}

}  // namespace
