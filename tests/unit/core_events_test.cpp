// The event table's rows through the simulated host: the recording threads' hottest events, one
// add-on handler each, which calls every module's part and keeps each part's timing category; and
// a part that meets a fault, which its row's boundary catches and counts.
#include <gtest/gtest.h>

#include <functional>

#include "base/base_boundary.hpp"
#include "base/base_timing.hpp"
#include "core/core_addon.hpp"
#include "frame/frame_command_list.hpp"
#include "sim/game/sim_game.hpp"
#include "support/faulty_queue.hpp"
#include "support/game_fixture.hpp"
#include "tracking/tracking_bound_tables.hpp"

namespace {

using base::Category;
using host::event;

class HotEvents : public test::GameTest {
 protected:
  // The calling thread's timed calls in one category.
  static uint64_t calls_in(Category c) {
    return base::thread_timing()->counters[base::category_count + static_cast<int>(c)].load();
  }
};

TEST_F(HotEvents, EachHasOneHandlerThatReachesEveryModule) {
  sim::Game& g = make_game();
  for (event e : {event::draw_indexed, event::bind_descriptor_tables, event::push_descriptors})
    EXPECT_EQ(host->handler_count(e), 1u) << "event " << static_cast<uint32_t>(e);

  g.play_frame();
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  list->game_bind_descriptor_tables(host::stage::all_graphics, g.graphics_layout, 0, 1, &g.gbuffer_table);
  list->game_push_cbv(host::stage::all_graphics, g.graphics_layout, 2, host::buffer_range{g.upload, 256, 256});
  for (int i = 0; i < 3; ++i) list->game_draw_indexed(6);

  // The bound tables' part: the table bound.
  const tracking::BoundTables* tables = tracking::bound_tables_of(list);
  ASSERT_NE(tables, nullptr);
  const tracking::BoundEntry* entry = tables->find(host::stage::all_graphics);
  ASSERT_NE(entry, nullptr);
  ASSERT_FALSE(entry->tables.empty());
  EXPECT_EQ(entry->tables[0].handle, g.gbuffer_table.handle);
  // The light's part: the constant buffer pushed at b1 (parameter 2 of the game's layout).
  const frame::CommandListState s = record(list);
  EXPECT_EQ(s.pushes.cbs[1].buffer.handle, g.upload.handle);
  EXPECT_EQ(s.pushes.cbs[1].offset, 256u);
  // The core's part: the draws of the frame, drained at present.
  const uint32_t before = addon().core.draw_counter.load();
  list->game_draw_indexed(6);
  EXPECT_EQ(addon().core.draw_counter.load() - before, 1u);
}

// With timing on, each part counts one call in its module's category, as when each module had
// its own handler: the Details' figures by category stay what they were.
TEST_F(HotEvents, EachPartIsTimedInItsModulesCategory) {
  sim::Game& g = make_game();
  g.play_frame();
  sim::CommandList* list = g.lists[0];
  struct Case {
    const char* label;
    std::function<void()> fire;
    uint64_t other, capture, light, bound_tables;  // calls expected in each category
  } cases[] = {
      {"indexed draw", [&] { list->game_draw_indexed(6); }, 1, 1, 1, 0},
      {"table binding",
       [&] { list->game_bind_descriptor_tables(host::stage::all_graphics, g.graphics_layout, 0, 1, &g.gbuffer_table); },
       0, 1, 0, 1},
      {"push",
       [&] {
         list->game_push_cbv(host::stage::all_graphics, g.graphics_layout, 1, host::buffer_range{g.upload, 0, 256});
       },
       0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    addon().base.timing.on.store(true);
    const uint64_t other = calls_in(Category::other), capture = calls_in(Category::capture),
                   light = calls_in(Category::light), bound = calls_in(Category::bound_tables);
    c.fire();
    addon().base.timing.on.store(false);
    EXPECT_EQ(calls_in(Category::other) - other, c.other) << c.label;
    EXPECT_EQ(calls_in(Category::capture) - capture, c.capture) << c.label;
    EXPECT_EQ(calls_in(Category::light) - light, c.light) << c.label;
    EXPECT_EQ(calls_in(Category::bound_tables) - bound, c.bound_tables) << c.label;
  }
}

// A present whose queue throws at the light's part: the host sees nothing thrown, the parts
// before it and after it run (the core's counts, the device removal's check, which throws too), and
// each catch is counted in its part's category and logged once.
TEST_F(HotEvents, APartThatThrowsIsCountedAndTheRowGoesOn) {
  sim::Game& g = make_game();
  g.play_frame();
  test::FaultyQueue queue;
  const uint64_t frames = addon().frame.frame_number.load();
  for (int round = 0; round < 2; ++round) {
    g.lists[0]->game_draw(3);
    host->fire<event::present>(static_cast<host::command_queue*>(&queue), static_cast<host::swapchain*>(nullptr),
                               static_cast<const host::rect*>(nullptr), static_cast<const host::rect*>(nullptr), 0u,
                               static_cast<const host::rect*>(nullptr));
    EXPECT_EQ(addon().core.draws_last_frame.load(), 1u) << "the core's part ran";
  }
  EXPECT_EQ(addon().frame.frame_number.load(), frames + 2) << "the light's part ran up to its fault";
  const base::CaughtCounts caught = base::caught_errors();
  EXPECT_EQ(caught.counts[static_cast<int>(Category::light)], 2u);
  EXPECT_EQ(caught.counts[static_cast<int>(Category::other)], 2u) << "the device removal's part ran after it";
  EXPECT_EQ(caught.counts[static_cast<int>(Category::capture)], 0u);
  EXPECT_STREQ(caught.first.c_str(), "frame::on_present threw: the queue has no device");
  EXPECT_EQ(log_lines_containing("Sunweft: frame::on_present threw: the queue has no device"), 1u);
  EXPECT_EQ(log_lines_containing("Sunweft: diagnostics::on_present threw: the queue has no device"), 1u);
}

}  // namespace
