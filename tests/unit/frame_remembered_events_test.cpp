// A recording thread's memory of its last quiet draw and its last kept push, against objects that
// come back at the same address: an add-on object replaced in the same process (the host unloads
// and loads the add-on again while the previous object stays alive), and a pipeline layout
// destroyed and made again under the same handle with other registers. Nothing remembered of the
// old object may answer for the new one.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "core/core_addon.hpp"
#include "core/core_entry.hpp"
#include "frame/frame_list_table.hpp"
#include "sim/game/sim_game.hpp"
#include "support/game_fixture.hpp"

namespace {

// A layout whose parameter 0 is the constant buffer at register b<reg>, as `type` gives it.
host::pipeline_layout make_cb_layout(sim::Device* device, host::pipeline_layout_param_type type, uint32_t reg) {
  host::pipeline_layout_param p;
  p.type = type;
  // Copied by the device and by the add-on while the layout is made.
  const host::descriptor_range range{
      0, reg, 0, 1, host::stage::all_graphics, 1, host::descriptor_type::constant_buffer};
  if (type == host::pipeline_layout_param_type::push_descriptors_with_ranges) {
    p.descriptor_table = {1, &range};
  } else {
    p.push_descriptors = range;
  }
  return device->game_create_pipeline_layout(1, &p);
}

class FrameRememberedEventsTest : public test::GameTest {
 protected:
  // The host unloads the add-on and loads it again: a new add-on object, the old one alive.
  void replace_addon() {
    const Addon* before = &addon();
    core::on_process_detach();
    ASSERT_TRUE(attach());
    ASSERT_NE(&addon(), before);
  }
};

// ---- The add-on object replaced ----------------------------------------------------------------

struct ReplacedCase {
  const char* label;
  bool quiet_draw;     // the old object's thread remembers a quiet draw on the list
  bool repeated_push;  // and a repeated push of b1
};

TEST_F(FrameRememberedEventsTest, AfterTheAddOnObjectIsReplacedTheThreadsMemoryOfTheOldOneIsNotTrusted) {
  const ReplacedCase cases[] = {
      {"a quiet draw remembered", true, false},
      {"a repeated push remembered", false, true},
      {"both remembered", true, true},
  };
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  // The cascade's rows, where the game's push of b1 points.
  float rows[16];
  for (int i = 0; i < 16; ++i) rows[i] = 0.25f * static_cast<float>(i + 1);
  const host::buffer_range b1{g.upload, 4096, 16 * 4 * 49};
  ASSERT_TRUE(g.device->write_buffer(g.upload, b1.offset, rows, sizeof(rows)));
  using T = host::pipeline_layout_param_type;
  host::pipeline_layout layout = make_cb_layout(g.device, T::push_descriptors, 1);

  for (const ReplacedCase& c : cases) {
    SCOPED_TRACE(c.label);
    frame::CommandListState after;
    bool has_record = false;
    // A thread of its own: nothing it remembers comes from another row.
    std::thread recording([&] {
      list->game_reset();
      if (c.quiet_draw) {
        list->game_bind_pipeline(host::pipeline_stage::all, g.filler_pipeline);
        list->game_bind_descriptor_tables(host::stage::all_graphics, g.graphics_layout, 0, 1, &g.gbuffer_table);
        for (int i = 0; i < 3; ++i) list->game_draw_indexed(300);  // the second and third are quiet
      }
      // After the binds (which the thread's memory of a push does not outlive); a push changes
      // nothing a draw decides from, so the quiet draw stays remembered too.
      if (c.repeated_push) {
        list->game_push_cbv(host::stage::all_graphics, layout, 0, b1);
        list->game_push_cbv(host::stage::all_graphics, layout, 0, b1);  // kept already: remembered
      }

      replace_addon();
      // The game makes its root signature again, and gets the same handle: the new object knows it.
      g.device->game_destroy_pipeline_layout(layout);
      const host::pipeline_layout again = make_cb_layout(g.device, T::push_descriptors, 1);
      ASSERT_EQ(again.handle, layout.handle) << "the host hands the freed handle out again";

      // The list at the same address, in the new object: a shadow-map layer, the cascade's b1, a draw.
      list->game_reset();
      list->game_bind_render_targets(0, nullptr, g.shadow_dsvs[0]);
      list->game_push_cbv(host::stage::all_graphics, layout, 0, b1);
      list->game_draw_indexed(300);
      has_record = record_of(list, &after);
    });
    recording.join();
    ASSERT_TRUE(has_record) << "the new object has no record of the list";
    EXPECT_EQ(after.pushes.cbs[1].buffer.handle, g.upload.handle) << "the push was not recorded";
    EXPECT_EQ(after.pushes.cbs[1].offset, b1.offset);
    EXPECT_EQ(after.recognition.cascade_pending, -1) << "the draw did not take the pending cascade";
    EXPECT_TRUE(after.view_reads.cascade_read[0]) << "the cascade's data was not taken at the draw";
    if (after.view_reads.cascade_read[0]) {
      EXPECT_EQ(std::memcmp(after.view_reads.cascade_rows[0], rows, sizeof(rows)), 0);
    }
  }
}

// ---- A layout made again under the same handle --------------------------------------------------

struct RemadeLayoutCase {
  const char* label;
  host::pipeline_layout_param_type before, after;  // parameter 0's kind in the old and the new layout
  uint32_t reg_before, reg_after;                  // and its register
};

TEST_F(FrameRememberedEventsTest, ARepeatedPushAfterItsLayoutIsMadeAgainUnderTheSameHandleLandsAtTheNewRegister) {
  using T = host::pipeline_layout_param_type;
  const RemadeLayoutCase cases[] = {
      {"push descriptors, b1 then b4", T::push_descriptors, T::push_descriptors, 1, 4},
      {"push descriptors with ranges, b2 then b9", T::push_descriptors_with_ranges, T::push_descriptors_with_ranges, 2,
       9},
      {"push descriptors b0, then with ranges b6", T::push_descriptors, T::push_descriptors_with_ranges, 0, 6},
  };
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  const host::buffer_range range{g.upload, 8192, 256};
  for (const RemadeLayoutCase& c : cases) {
    SCOPED_TRACE(c.label);
    const host::pipeline_layout old_layout = make_cb_layout(g.device, c.before, c.reg_before);
    list->game_reset();
    list->game_push_cbv(host::stage::all_graphics, old_layout, 0, range);
    list->game_push_cbv(host::stage::all_graphics, old_layout, 0, range);  // kept already: remembered
    // (Nothing reads the record here: a reader holds the list's lock, and its let-go would
    // make the thread look at the record again anyway.)

    // The game releases its root signature and makes one with other registers at the same address.
    g.device->game_destroy_pipeline_layout(old_layout);
    const host::pipeline_layout new_layout = make_cb_layout(g.device, c.after, c.reg_after);
    ASSERT_EQ(new_layout.handle, old_layout.handle) << "the host hands the freed handle out again";

    list->game_push_cbv(host::stage::all_graphics, new_layout, 0, range);
    const frame::CommandListState s = record(list);
    EXPECT_EQ(s.pushes.cbs[c.reg_after].buffer.handle, g.upload.handle) << "the push did not land at the new register";
    EXPECT_EQ(s.pushes.cbs[c.reg_after].offset, range.offset);
    EXPECT_EQ(s.pushes.cbs[c.reg_after].size, range.size);
    g.device->game_destroy_pipeline_layout(new_layout);
  }
}

}  // namespace
