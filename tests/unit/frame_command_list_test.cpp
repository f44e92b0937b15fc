// The light module's registrations and the command-list record: what the binding, push, barrier,
// reset and destroy handlers keep, and the game's shadow map, main depth and G-buffer pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/core_addon.hpp"
#include "core/core_events.hpp"
#include "frame/frame_command_list.hpp"
#include "frame/frame_list_table.hpp"
#include "sim/game/sim_game.hpp"
#include "support/game_fixture.hpp"

namespace {

using host::event;

// The tests send calls through a simulated list's game_ methods and then compare the add-on's
// record of that list, read as a copy with record or record_of, and the handles shared by all
// lists in addon().frame. Most tests reset the list first, because a record made without a reset
// seen keeps enabled_at_reset false and so takes less in.
class FrameListTest : public test::GameTest {
 protected:
};

TEST_F(FrameListTest, LightModuleRegistersItsHandlersInOrderAfterTheBoundTables) {
  // The events the bound tables and then the light are the first to handle, in that order.
  const std::vector<event> expected = {event::init_command_list,        event::push_constants,
                                       event::bind_viewports,           event::barrier,
                                       event::destroy_resource,         event::init_effect_runtime,
                                       event::destroy_effect_runtime,   event::reshade_begin_effects,
                                       event::reshade_reloaded_effects, event::reshade_present};
  // std::search finds the ten expected events only as one unbroken run. Other modules may register
  // before or after them, but an event registered in between fails the test.
  std::vector<event> got;
  for (const auto& r : host->registrations()) got.push_back(r.first);
  EXPECT_NE(std::search(got.begin(), got.end(), expected.begin(), expected.end()), got.end())
      << "the bound tables' and the light module's first registrations are not in their order";

  // The bound tables' three parts and the light module's 22, each where they were registered in
  // its event's row: after the core's, the capture's and the bound tables', before the device
  // removal's. All of the light's are timed under "light".
  struct Case {
    event e;
    // The whole row in calling order. The vectors are compared for equality, so a missing, extra
    // or moved part fails, including one that belongs to another module.
    std::vector<std::string> parts;
  } cases[] = {
      {event::init_command_list, {"tracking::on_init_command_list"}},
      {event::destroy_command_list,
       {"capture::on_destroy_command_list", "tracking::on_destroy_command_list", "frame::on_destroy_command_list"}},
      {event::reset_command_list,
       {"capture::on_reset_command_list", "tracking::on_reset_command_list", "frame::on_reset_command_list"}},
      {event::bind_pipeline, {"capture::on_bind_pipeline", "frame::on_bind_pipeline"}},
      {event::push_descriptors, {"capture::on_push_descriptors", "frame::on_push_descriptors"}},
      {event::push_constants, {"frame::on_push_constants"}},
      {event::bind_render_targets_and_depth_stencil,
       {"capture::on_bind_render_targets_and_depth_stencil", "frame::on_bind_render_targets_and_depth_stencil"}},
      {event::begin_render_pass, {"capture::on_begin_render_pass", "frame::on_begin_render_pass"}},
      {event::bind_viewports, {"frame::on_bind_viewports"}},
      {event::draw, {"core::on_draw", "capture::on_draw", "frame::on_draw"}},
      {event::draw_indexed, {"core::on_draw_indexed", "capture::on_draw_indexed", "frame::on_draw_indexed"}},
      {event::dispatch, {"core::on_dispatch", "capture::on_dispatch", "frame::on_dispatch"}},
      {event::barrier, {"frame::on_barrier"}},
      {event::copy_resource, {"capture::on_copy_resource", "frame::on_copy_resource"}},
      {event::copy_texture_region, {"capture::on_copy_texture_region", "frame::on_copy_texture_region"}},
      {event::execute_command_list, {"capture::on_execute_command_list", "frame::on_execute_command_list"}},
      {event::present, {"core::on_present", "frame::on_present", "diagnostics::on_present"}},
      {event::destroy_resource, {"frame::on_destroy_resource"}},
      {event::init_effect_runtime, {"frame::on_init_effect_runtime"}},
      {event::destroy_effect_runtime, {"frame::on_destroy_effect_runtime"}},
      {event::reshade_begin_effects, {"diagnostics::on_reshade_begin_effects"}},
      {event::reshade_reloaded_effects, {"diagnostics::on_reshade_reloaded_effects"}},
      {event::reshade_present, {"settings::on_reshade_present"}},
  };
  // Prefixes rather than full names. "diagnostics::on_reshade_" leaves out
  // diagnostics::on_present, which shares the present row with frame::on_present, so that part's
  // category is not checked here.
  const std::string light_parts[] = {"frame::", "diagnostics::on_reshade_", "settings::on_reshade_present"};
  for (const Case& c : cases) {
    // The event is printed as a number on failure, since an enum class has no stream output of its
    // own.
    EXPECT_EQ(core::part_names(c.e), c.parts) << static_cast<uint32_t>(c.e);
    for (const base::RowInfo& row : core::event_rows()) {
      if (row.event != c.e) continue;
      for (size_t i = 0; i < row.part_count; ++i) {
        const std::string name = row.parts[i].name;
        // rfind with position 0 can match only at the very start, so this asks whether the name
        // begins with the prefix. "capture::on_draw" matches none and its category goes unchecked.
        for (const std::string& light : light_parts)
          if (name.rfind(light, 0) == 0) {
            EXPECT_EQ(row.parts[i].category, base::Category::light) << name;
          }
      }
    }
  }
}

TEST_F(FrameListTest, ARecordStartsAtABindingOrPushButNeverAtADraw) {
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  frame::CommandListState s;

  // These run before any binding, push or reset of the list, so there is no record for them to
  // find and they have to leave it that way.
  list->game_draw(3);
  list->game_dispatch(1, 1, 1);
  EXPECT_FALSE(record_of(list, &s)) << "a draw or dispatch created a record";

  // The bind makes the record, but the flag can only come from a reset. It stays false here
  // although the setting is on, as the reset below shows by turning it true.
  list->game_bind_pipeline(host::pipeline_stage::all, g.post_pipeline);
  ASSERT_TRUE(record_of(list, &s));
  EXPECT_FALSE(s.enabled_at_reset) << "a list whose reset was not seen must not take the light";
  EXPECT_EQ(s.bindings.graphics_pipeline, g.post_pipeline.handle);

  list->game_reset();
  EXPECT_TRUE(record(list).enabled_at_reset);
  EXPECT_EQ(record(list).bindings.graphics_pipeline, 0u) << "a reset gives a fresh record";

  // The setting is changed before the reset because the reset is where the flag takes its value.
  settings::settings().Enabled = false;
  list->game_reset();
  EXPECT_FALSE(record(list).enabled_at_reset);
}

// A game frame's worth of passes and one push of each compute kind fill the record, so that the
// checks after the reset have something to lose. A field the reset forgot would carry its old
// value into the list's next recording.
TEST_F(FrameListTest, ResetGivesTheDefaultsAgainAfterAFullRecording) {
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  g.record_gbuffer(list);
  g.record_cascades(list);
  g.record_lighting(list);
  // The three game passes are followed by a compute constant push and a descriptor push, so both
  // compute maps hold an entry before the reset.
  uint32_t values[3] = {1, 2, 3};
  list->game_push_constants(host::stage::compute, g.compute_layout, 1, 0, 3, values);
  host::descriptor_table_update u{{}, 0, 0, 1, host::descriptor_type::shader_resource_view, &g.atlas_srv};
  list->game_push_descriptors(host::stage::compute, g.compute_layout, 0, u);
  frame::CommandListState before = record(list);
  // Without these checks the test could pass on a record that had been empty all along.
  ASSERT_FALSE(before.recognition.own_states.size() == 0);
  ASSERT_FALSE(before.recognition.watched_barriers.empty());
  ASSERT_EQ(before.pushes.compute_pushes.size(), 1u);

  list->game_reset();
  const frame::CommandListState s = record(list);
  // A default-built record supplies the expected viewport width, so the test need not repeat the
  // default number.
  const frame::CommandListState fresh;
  EXPECT_EQ(s.recognition.own_states.size(), 0u);
  EXPECT_TRUE(s.recognition.watched_barriers.empty());
  EXPECT_TRUE(s.pushes.compute_pushes.empty());
  EXPECT_TRUE(s.pushes.compute_push_constants.empty());
  EXPECT_EQ(s.pushes.compute_layout, 0u);
  EXPECT_EQ(s.bindings.compute_shader, 0u);
  EXPECT_EQ(s.bindings.graphics_pipeline, 0u);
  // -1 stands for no cascade, because 0 is a real layer of the shadow map.
  EXPECT_EQ(s.recognition.cascade_pending, -1);
  EXPECT_FALSE(s.recognition.gbuffer_pending);
  EXPECT_FALSE(s.view_reads.view_read);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(s.pushes.cbs[i].buffer.handle, 0u);
    // An empty slot has a null buffer but a size of UINT64_MAX, not 0. Code that asks whether a
    // slot is filled has to look at the handle.
    EXPECT_EQ(s.pushes.cbs[i].size, UINT64_MAX);
  }
  EXPECT_EQ(s.bindings.viewport[2], fresh.bindings.viewport[2]);
  uint32_t state = 0;
  EXPECT_FALSE(s.recognition.own_states.get(g.image.handle, &state));
}

TEST_F(FrameListTest, DestroyingAListDropsItsRecord) {
  sim::Game& g = make_game();
  // The list is made apart from the game's own, and the count of 0 at the end also shows that
  // creating the game left no records behind.
  sim::CommandList* list = host->create_command_list(g.device);
  list->game_reset();
  frame::CommandListState s;
  ASSERT_TRUE(record_of(list, &s));
  host->destroy_command_list(list);
  EXPECT_FALSE(frame::find_list(list));
  EXPECT_EQ(frame::live_list_count(), 0u);
}

// ---- The shadow map ---------------------------------------------------------------------------

struct DepthArrayCase {
  const char* label;
  // Width serves as the height too, and layer is the array layer the bound view points at, which a
  // recognised bind should report as the pending cascade.
  uint32_t width, layers, format, usage, layer;
  bool shadow_map;
};

// Each refused row breaks a single condition and keeps the others, so a failure names the
// condition that was lost. The edges are tested on both sides: 1024 wide passes and 1023 does not,
// 3 and 4 layers pass, 2 and 5 do not.
TEST_F(FrameListTest, OnlyADepthArrayOfThreeOrFourWideLayersIsTheShadowMap) {
  const uint32_t ds = host::usage::depth_stencil | host::usage::shader_resource;
  const DepthArrayCase cases[] = {
      {"4 layers, 2048 wide, layer 2", 2048, 4, host::fmt::r32_typeless, ds, 2, true},
      {"3 layers, 1024 wide", 1024, 3, host::fmt::d32_float, ds, 0, true},
      {"2 layers", 2048, 2, host::fmt::r32_typeless, ds, 1, false},
      {"5 layers", 2048, 5, host::fmt::r32_typeless, ds, 1, false},
      {"1023 wide", 1023, 4, host::fmt::r32_typeless, ds, 1, false},
      {"a colour format", 2048, 4, host::fmt::r16g16b16a16_float, ds, 1, false},
      {"no depth-stencil usage", 2048, 4, host::fmt::r32_typeless, host::usage::shader_resource, 1, false},
  };
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Cleared for each case, so a match below can only come from this case's own bind.
    addon().frame.shadow_map.store(0);
    list->game_reset();
    host::resource array = g.device->make_texture(c.width, c.width, c.layers, c.format, c.usage);
    host::resource_view_desc vd;
    vd.type = host::resource_view_type::texture_2d_array;
    // The view claims a depth format in every row, even over the colour texture. That row can
    // therefore be refused only on the texture's own description.
    vd.format = host::fmt::d32_float;
    vd.texture.first_layer = c.layer;
    host::resource_view dsv = g.device->make_view(array, host::usage::depth_stencil, vd);
    list->game_bind_render_targets(0, nullptr, dsv);
    EXPECT_EQ(addon().frame.shadow_map.load() == array.handle, c.shadow_map);
    // The layer comes from the view: the first row binds layer 2 and expects 2, the second expects
    // 0, and a refused array leaves the -1 of the reset.
    EXPECT_EQ(record(list).recognition.cascade_pending, c.shadow_map ? static_cast<int32_t>(c.layer) : -1);
  }
}

// The two pending marks end differently. A cascade is over as soon as the list binds other
// targets, while the G-buffer mark has to outlive binds until a draw comes, so clearing both in
// one place would lose the G-buffer capture.
TEST_F(FrameListTest, AnyOtherTargetBindEndsAPendingCascadeButKeepsAPendingGBufferCapture) {
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  list->game_bind_render_targets(4, g.gbuffer_rtvs, g.depth_dsv);
  // A depth-only bind of layer 3 starts a cascade while the G-buffer mark is still set, so the
  // record holds both at once.
  list->game_bind_render_targets(0, nullptr, g.shadow_dsvs[3]);
  EXPECT_EQ(record(list).recognition.cascade_pending, 3);
  EXPECT_TRUE(record(list).recognition.gbuffer_pending);
  // One colour target without a depth view is enough to end the cascade.
  list->game_bind_render_targets(1, &g.ldr_rtv, host::resource_view{});
  EXPECT_EQ(record(list).recognition.cascade_pending, -1);
  EXPECT_TRUE(record(list).recognition.gbuffer_pending) << "only a draw ends a pending G-buffer capture";
  // The second round shows that the G-buffer bind itself, which has a depth view of its own, also
  // ends a pending cascade.
  list->game_bind_render_targets(0, nullptr, g.shadow_dsvs[1]);
  list->game_bind_render_targets(4, g.gbuffer_rtvs, g.depth_dsv);
  EXPECT_EQ(record(list).recognition.cascade_pending, -1);
}

// ---- The main depth and the G-buffer pass --------------------------------------------------------

struct GBufferCase {
  const char* label;
  // A target_width of 0 asks for no special width, and 1000 makes the first target differ in size
  // from the rest.
  uint32_t targets, target_width, depth_format;
  bool gbuffer;
};

// Recognition has two effects that must agree: the shared main_depth handle and this list's
// pending mark. Stencil next to a 32-bit depth does not matter, but 24-bit and 16-bit depths are
// refused even with four matching targets.
TEST_F(FrameListTest, TheGBufferPassHasFourSameSizedTargetsAndA32BitDepth) {
  const GBufferCase cases[] = {
      {"four targets, D32", 4, 0, host::fmt::d32_float, true},
      {"D32 with stencil", 4, 0, host::fmt::d32_float_s8x24_uint, true},
      {"three targets", 3, 0, host::fmt::d32_float, false},
      {"first target of another size", 4, 1000, host::fmt::d32_float, false},
      {"24-bit depth", 4, 0, host::fmt::d24_unorm_s8_uint, false},
      {"16-bit depth", 4, 0, host::fmt::d16_unorm, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sim::GameOptions o;
    // The target count, width and depth format are options of the game, so each case builds a new
    // one.
    o.gbuffer_target_count = c.targets;
    o.gbuffer_target_width = c.target_width;
    o.depth_format = c.depth_format;
    sim::Game& g = make_game(o);
    // Cleared after the game is made, so only the bind below can fill it in.
    addon().frame.main_depth.store(0);
    sim::CommandList* list = g.lists[0];
    list->game_reset();
    list->game_bind_render_targets(c.targets, g.gbuffer_rtvs, g.depth_dsv);
    EXPECT_EQ(addon().frame.main_depth.load() == g.depth.handle, c.gbuffer);
    EXPECT_EQ(record(list).recognition.gbuffer_pending, c.gbuffer);
    // The game's main depth is not a layered shadow map, so it starts no cascade whether or not
    // the pass is recognised.
    EXPECT_EQ(record(list).recognition.cascade_pending, -1);
  }
}

// A game may start a pass without binding targets, so both routes need the same three results: a
// G-buffer pass found, a cascade started, and that cascade ended by a pass over another target.
TEST_F(FrameListTest, ARenderPassIsReadLikeATargetBind) {
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  list->game_begin_render_pass(4, g.gbuffer_rtvs, g.depth_dsv);
  EXPECT_EQ(addon().frame.main_depth.load(), g.depth.handle);
  EXPECT_TRUE(record(list).recognition.gbuffer_pending);
  // No colour targets and a view of layer 2 mean cascade 2, just as in a plain bind.
  list->game_begin_render_pass(0, nullptr, g.shadow_dsvs[2]);
  EXPECT_EQ(addon().frame.shadow_map.load(), g.shadow_map.handle);
  EXPECT_EQ(record(list).recognition.cascade_pending, 2);
  list->game_begin_render_pass(1, &g.ldr_rtv, host::resource_view{});
  EXPECT_EQ(record(list).recognition.cascade_pending, -1);
}

// ---- Pushes ----------------------------------------------------------------------------------

struct GraphicsPushCase {
  const char* label;
  // The stages are those named by the push. The layout's parameter is declared for all graphics
  // stages in every row, so a difference between rows does not come from the layout.
  uint32_t reg, space, stages;
  host::descriptor_type type;
  bool kept;
};

// The record has 16 slots, indexed by register. Register 15 fills the last one and 16 would write
// past the end, which is why b16 has to be dropped. Another register space would collide with
// space 0 under the same index.
TEST_F(FrameListTest, GraphicsPushesKeepOnlyConstantBuffersB0ToB15OfSpace0) {
  const GraphicsPushCase cases[] = {
      {"b1", 1, 0, host::stage::all_graphics, host::descriptor_type::constant_buffer, true},
      {"b15", 15, 0, host::stage::all_graphics, host::descriptor_type::constant_buffer, true},
      {"all stages", 3, 0, host::stage::all, host::descriptor_type::constant_buffer, true},
      {"pixel and compute", 4, 0, host::stage::pixel | host::stage::compute, host::descriptor_type::constant_buffer,
       true},
      {"b16", 16, 0, host::stage::all_graphics, host::descriptor_type::constant_buffer, false},
      {"space 1", 2, 1, host::stage::all_graphics, host::descriptor_type::constant_buffer, false},
      {"a view", 5, 0, host::stage::all_graphics, host::descriptor_type::shader_resource_view, false},
  };
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    list->game_reset();
    host::pipeline_layout_param p;
    p.type = host::pipeline_layout_param_type::push_descriptors;
    // A push names only a layout and a parameter index. The register and space can be learned only
    // from this description, so the add-on has to know the layout before the push arrives.
    p.push_descriptors = {0, c.reg, c.space, 1, host::stage::all_graphics, 1, c.type};
    host::pipeline_layout layout = g.device->game_create_pipeline_layout(1, &p);
    // Offset and size differ, so storing one in place of the other would show.
    host::buffer_range range{g.upload, 256, 512};
    host::descriptor_table_update u{{}, 0, 0, 1, c.type, nullptr};
    // The pointer is untyped and the type field says what it points at: a buffer_range for a
    // constant buffer, a resource_view for a view. A mismatch would make the reader take a view
    // handle for a range.
    u.descriptors = c.type == host::descriptor_type::constant_buffer ? static_cast<const void*>(&range)
                                                                     : static_cast<const void*>(&g.image_srv);
    list->game_push_descriptors(c.stages, layout, 0, u);
    frame::CommandListState s;
    // If no record is found, s keeps its defaults and the loop finds no buffer, so a row that
    // should be kept still fails at the comparison of any.
    const bool has = record_of(list, &s);
    bool any = false;
    // All slots are searched, not just c.reg, so a refused push that landed in another slot is
    // caught as well.
    for (const auto& cb : s.pushes.cbs) any = any || cb.buffer.handle != 0;
    EXPECT_EQ(any, c.kept);
    if (c.kept && has) {
      EXPECT_EQ(s.pushes.cbs[c.reg].buffer.handle, g.upload.handle);
      EXPECT_EQ(s.pushes.cbs[c.reg].offset, 256u);
      EXPECT_EQ(s.pushes.cbs[c.reg].size, 512u);
    }
    // This holds even for the rows whose stages include compute. Push constants differ here: those
    // sent for all stages do count for compute, as ComputePushesFollowTheirLayout checks.
    EXPECT_TRUE(s.pushes.compute_pushes.empty()) << "a graphics push is never a compute push";
  }
}

// A thread that pushes what the list holds already changes nothing and looks nothing up; whatever
// emptied or changed the list's pushes since must still let the same push through.
struct RepeatedPushCase {
  const char* label;
  // Runs after the push has been repeated once and before it is sent a last time. The lambdas
  // capture nothing, which is what lets them convert to a plain function pointer.
  void (*between)(sim::Game& g, sim::CommandList* list);
};

void push_b0(sim::CommandList* list, host::pipeline_layout layout, host::buffer_range range) {
  list->game_push_cbv(host::stage::all_graphics, layout, 1, range);  // parameter 1 is b0
}

// A thread remembers its last push to skip the work of storing it again. That memory is valid only
// while the list still holds the push, so a repeat after a reset or another thread's push has to
// be stored afresh.
TEST_F(FrameListTest, APushRepeatedAfterTheListsPushesChangedIsKeptAgain) {
  const RepeatedPushCase cases[] = {
      {"the list reset", [](sim::Game&, sim::CommandList* list) { list->game_reset(); }},
      {"another thread pushed another buffer",
       [](sim::Game& g, sim::CommandList* list) {
         // The join puts the other push before the last one. This thread's memory still matches
         // its own push, yet b0 now holds lights_buffer at offset 0. Trusting that memory alone
         // would leave offset 0 where 512 is expected.
         std::thread([&] { push_b0(list, g.graphics_layout, host::buffer_range{g.lights_buffer, 0, 256}); }).join();
       }},
      {"a pipeline and a draw in between",
       [](sim::Game& g, sim::CommandList* list) {
         // Neither call pushes anything, so b0 must read the same whether the repeat is answered
         // from memory or stored again.
         list->game_bind_pipeline(host::pipeline_stage::all, g.filler_pipeline);
         list->game_draw_indexed(3);
       }},
  };
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  const host::buffer_range mine{g.upload, 512, 256};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    list->game_reset();
    push_b0(list, g.graphics_layout, mine);
    push_b0(list, g.graphics_layout, mine);  // answered from the thread's last push
    c.between(g, list);
    push_b0(list, g.graphics_layout, mine);
    const frame::CommandListState s = record(list);
    EXPECT_EQ(s.pushes.cbs[0].buffer.handle, g.upload.handle);
    EXPECT_EQ(s.pushes.cbs[0].offset, 512u);
    EXPECT_EQ(s.pushes.cbs[0].size, 256u);
  }
}

// The thread's memory of its last push outlives the list. The second push matches it in address,
// layout, parameter and range, so if destroying the list did not make that memory stale, the push
// would be skipped and the new list would have no record.
TEST_F(FrameListTest, APushRepeatedIntoANewListAtADestroyedOnesAddressIsKept) {
  sim::Game& g = make_game();
  // The handlers key records by the list's address alone, so an address stands for the list that
  // the host reuses it for.
  auto* list = reinterpret_cast<host::command_list*>(uintptr_t{0x5157F00D});
  const host::buffer_range range{g.upload, 64, 128};
  const host::descriptor_table_update u{{}, 0, 0, 1, host::descriptor_type::constant_buffer, &range};
  // The address names no real object, so the handlers are called directly and none of them may
  // read through the pointer.
  frame::on_push_descriptors(list, host::stage::all_graphics, g.graphics_layout, 1, u);
  frame::on_destroy_command_list(list);
  frame::on_push_descriptors(list, host::stage::all_graphics, g.graphics_layout, 1, u);
  frame::LockedList s = frame::find_list(list);
  ASSERT_TRUE(s) << "the new list has no record";
  EXPECT_EQ(s->pushes.cbs[0].buffer.handle, g.upload.handle);
  EXPECT_EQ(s->pushes.cbs[0].offset, 64u);
  // The record's lock is given up before the destroy handler drops that record. The last call
  // leaves nothing behind under the made-up address.
  s.unlock();
  frame::on_destroy_command_list(list);
}

// Compute state is kept by the layout's parameter index, not by register as for graphics, and it
// is valid only under the layout it was pushed with. The test fills both kinds of push, overlays
// constants, and then changes the layout to see everything older go.
TEST_F(FrameListTest, ComputePushesFollowTheirLayout) {
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  host::buffer_range range{g.lights_buffer, 16, 4096};
  host::descriptor_table_update cb{{}, 0, 0, 1, host::descriptor_type::constant_buffer, &range};
  host::descriptor_table_update srv{{}, 0, 0, 1, host::descriptor_type::shader_resource_view, &g.atlas_srv};
  list->game_push_descriptors(host::stage::compute, g.compute_layout, 2, cb);
  list->game_push_descriptors(host::stage::compute, g.compute_layout, 3, srv);
  frame::CommandListState s = record(list);
  EXPECT_EQ(s.pushes.compute_layout, g.compute_layout.handle);
  ASSERT_EQ(s.pushes.compute_pushes.size(), 2u);
  const frame::PushedDescriptor* b = s.pushes.compute_pushes.find(2);
  ASSERT_NE(b, nullptr);
  // The pushed constant_buffer type is kept as a plain number.
  EXPECT_EQ(b->type, 6u);
  EXPECT_EQ(b->stages, host::stage::compute);
  EXPECT_EQ(b->buffer, g.lights_buffer.handle);
  EXPECT_EQ(b->offset, 16u);
  EXPECT_EQ(b->size, 4096u);
  // An entry describes either a buffer range or a view. The unused half stays at its defaults, so
  // the view entry below has buffer 0 and size UINT64_MAX.
  EXPECT_EQ(b->view, 0u);
  const frame::PushedDescriptor* v = s.pushes.compute_pushes.find(3);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->view, g.atlas_srv.handle);
  EXPECT_EQ(v->buffer, 0u);
  EXPECT_EQ(v->size, UINT64_MAX);

  uint32_t a[2] = {7, 8};
  // Two values start at index 3, so the stored vector grows to 3 + 2 = 5 entries and the three
  // that were not pushed read as zero.
  list->game_push_constants(host::stage::all, g.compute_layout, 1, 3, 2, a);
  s = record(list);
  const std::vector<uint32_t>* k = s.pushes.compute_push_constants.find(1);
  ASSERT_NE(k, nullptr) << "push constants for all stages are the compute stage's too";
  EXPECT_EQ(*k, (std::vector<uint32_t>{0, 0, 0, 7, 8}));
  uint32_t b1[1] = {9};
  // A later push overlays only what it covers: index 0 becomes 9 while 7 and 8 stay, and the
  // vector does not shrink to one entry.
  list->game_push_constants(host::stage::compute, g.compute_layout, 1, 0, 1, b1);
  EXPECT_EQ(*record(list).pushes.compute_push_constants.find(1), (std::vector<uint32_t>{9, 0, 0, 7, 8}));

  // Parameter 4 has not been used before, so finding nothing there means this push stored nothing.
  list->game_push_constants(host::stage::all_graphics, g.compute_layout, 4, 0, 1, b1);
  EXPECT_EQ(record(list).pushes.compute_push_constants.find(4), nullptr) << "graphics push constants are not kept";

  // The layout has no parameters at all, yet the constants pushed under it are kept.
  host::pipeline_layout other = g.device->game_create_pipeline_layout(0, nullptr);
  list->game_push_constants(host::stage::compute, other, 0, 0, 1, b1);
  s = record(list);
  EXPECT_EQ(s.pushes.compute_layout, other.handle);
  EXPECT_TRUE(s.pushes.compute_pushes.empty()) << "pushes under the old layout no longer apply";
  // The one entry left is the push just made for parameter 0. The constants under parameter 1 went
  // away with the old layout, like the descriptors.
  EXPECT_EQ(s.pushes.compute_push_constants.size(), 1u);
}

// A D3D12 root signature holds at most 64 values of 32 bits. A push is judged by its end, first
// plus count, and one that passes 64 is dropped whole, not cut short.
TEST_F(FrameListTest, PushConstantsPastWhatARootSignatureHoldsAreIgnored) {
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  uint32_t v[2] = {1, 2};
  // The end would be 0xFFFFFFF2. Without the limit the zero-filled vector would have to grow to
  // over four billion entries.
  list->game_push_constants(host::stage::compute, g.compute_layout, 0, 0xFFFFFFF0u, 2, v);
  // 63 + 2 = 65 is one too many, so not even the value at index 63 is kept.
  list->game_push_constants(host::stage::compute, g.compute_layout, 0, 63, 2, v);
  EXPECT_TRUE(record(list).pushes.compute_push_constants.empty());
  // 62 + 2 = 64 just fits, and the vector has 64 entries, the first 62 of them zero.
  list->game_push_constants(host::stage::compute, g.compute_layout, 0, 62, 2, v);
  ASSERT_NE(record(list).pushes.compute_push_constants.find(0), nullptr);
  EXPECT_EQ(record(list).pushes.compute_push_constants.find(0)->size(), 64u);
}

// ---- Pipelines, viewports, barriers ------------------------------------------------------------

TEST_F(FrameListTest, ComputeShadersAreFollowedOnlyWhileEnabled) {
  // The two fields hold different things: compute_shader a fixed 32-bit value for the shader,
  // graphics_pipeline the pipeline's handle.
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  list->game_bind_pipeline(host::pipeline_stage::all, g.lighting_pipeline);
  EXPECT_EQ(record(list).bindings.compute_shader, 0x9A6F318Eu);
  EXPECT_EQ(record(list).bindings.graphics_pipeline, 0u) << "a compute pipeline is not the graphics pipeline";
  // Both pipelines are bound with pipeline_stage::all, so the stages cannot tell compute from
  // graphics. The handler has to know the pipeline itself, and each kind of bind leaves the other
  // field alone.
  list->game_bind_pipeline(host::pipeline_stage::all, g.post_pipeline);
  EXPECT_EQ(record(list).bindings.graphics_pipeline, g.post_pipeline.handle);
  EXPECT_EQ(record(list).bindings.compute_shader, 0x9A6F318Eu);

  // The setting is turned off in the middle of a recording and takes effect at the next bind for
  // the compute shader, without a reset.
  settings::settings().Enabled = false;
  list->game_bind_pipeline(host::pipeline_stage::all, g.terrain_pipeline);
  EXPECT_EQ(record(list).bindings.compute_shader, 0x9A6F318Eu);
  list->game_bind_pipeline(host::pipeline_stage::all, g.gbuffer_pipeline);
  EXPECT_EQ(record(list).bindings.graphics_pipeline, g.gbuffer_pipeline.handle)
      << "graphics binds are kept while disabled";
  list->game_bind_pipeline(host::pipeline_stage::vertex_shader, g.post_pipeline);
  EXPECT_EQ(record(list).bindings.graphics_pipeline, g.gbuffer_pipeline.handle)
      << "a bind without the pixel stage is ignored";
}

TEST_F(FrameListTest, ViewportZeroIsKept) {
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  list->game_bind_viewport(8, 16, 1280, 720);
  frame::CommandListState s = record(list);
  EXPECT_EQ(s.bindings.viewport[0], 8.0f);
  EXPECT_EQ(s.bindings.viewport[1], 16.0f);
  EXPECT_EQ(s.bindings.viewport[2], 1280.0f);
  EXPECT_EQ(s.bindings.viewport[3], 720.0f);
  // The call below is fired with first 1 and count 1, so its width of 5 belongs to viewport 1.
  // Reading the array without looking at first would overwrite 1280 with 5.
  host::viewport vp;
  vp.width = 5;
  host->fire<event::bind_viewports>(static_cast<host::command_list*>(list), 1u, 1u,
                                    static_cast<const host::viewport*>(&vp));
  EXPECT_EQ(record(list).bindings.viewport[2], 1280.0f) << "only viewport 0 counts";
}

TEST_F(FrameListTest, BarriersGiveTheListsOwnStatesAndTheWatchedOnesInOrder) {
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  // A barrier is watched when its resource is one the add-on already knows, so the shadow map's
  // handle has to be stored before the barriers are recorded.
  addon().frame.shadow_map.store(g.shadow_map.handle);
  list->game_reset();
  list->game_barrier(g.image, host::usage::render_target, host::usage::shader_resource_pixel);
  list->game_barrier(g.shadow_map, host::usage::shader_resource_pixel, host::usage::depth_stencil_write);
  list->game_barrier(g.shadow_map, host::usage::depth_stencil_write, host::usage::shader_resource);
  frame::CommandListState s = record(list);
  uint32_t state = 0;
  ASSERT_TRUE(s.recognition.own_states.get(g.image.handle, &state));
  EXPECT_EQ(state, host::usage::shader_resource_pixel);
  ASSERT_TRUE(s.recognition.own_states.get(g.shadow_map.handle, &state));
  // The state map keeps only the newest state of a resource, while watched_barriers keeps each
  // step. The shadow map's two barriers therefore give one state here and two entries below.
  EXPECT_EQ(state, host::usage::shader_resource);
  ASSERT_EQ(s.recognition.watched_barriers.size(), 2u) << "the image is not a watched resource";
  EXPECT_EQ(s.recognition.watched_barriers[0].state, host::usage::depth_stencil_write);
  EXPECT_EQ(s.recognition.watched_barriers[1].state, host::usage::shader_resource);

  // The setting goes off before the reset, so this recording starts without the flag that
  // own_states depends on. Of the two barriers only the shadow map's is then kept.
  settings::settings().Enabled = false;
  list->game_reset();
  list->game_barrier(g.image, host::usage::render_target, host::usage::shader_resource_pixel);
  list->game_barrier(g.shadow_map, host::usage::shader_resource_pixel, host::usage::depth_stencil_write);
  s = record(list);
  EXPECT_EQ(s.recognition.own_states.size(), 0u) << "own states are kept only in lists reset while enabled";
  EXPECT_EQ(s.recognition.watched_barriers.size(), 1u) << "watched barriers are kept in every list";
}

TEST_F(FrameListTest, TheStateMapKeepsManyResourcesAcrossGrowth) {
  frame::StateMap m;
  // Multiples of 4096 share their low 12 bits, so a table that took its index from those bits
  // alone would crowd the keys into one place. A thousand entries also make it grow, and each one
  // has to survive the move.
  for (uint64_t r = 1; r <= 1000; ++r) m.set(r * 4096, static_cast<uint32_t>(r));
  // Handle 0 means no resource. The call is ignored, so the size stays at 1000 and the lookup of 0
  // below fails.
  m.set(0, 5);
  EXPECT_EQ(m.size(), 1000u);
  uint32_t v = 0;
  for (uint64_t r = 1; r <= 1000; ++r) {
    ASSERT_TRUE(m.get(r * 4096, &v));
    EXPECT_EQ(v, r);
  }
  EXPECT_FALSE(m.get(0, &v));
  EXPECT_FALSE(m.get(4095, &v));
  // Clearing has to hide the old entries and leave the map usable: 4096 held 1 before, is not
  // found now, and then takes 9.
  m.clear();
  EXPECT_FALSE(m.get(4096, &v));
  m.set(4096, 9);
  ASSERT_TRUE(m.get(4096, &v));
  EXPECT_EQ(v, 9u);
}

// ---- The effect runtime ----------------------------------------------------------------------

TEST_F(FrameListTest, OnlyTheKeptEffectRuntimeIsForgottenAtItsEnd) {
  // Two runtimes overlap here. Ending the older one must not clear the pointer to the newer one,
  // so the handler has to compare before it forgets. Clearing it regardless would lose a runtime
  // that is still alive.
  sim::Game& g = make_game();
  EXPECT_EQ(addon().frame.effect_runtime.load(), static_cast<host::effect_runtime*>(g.runtime));
  sim::EffectRuntime* other = host->create_effect_runtime(g.device, g.queue, 640, 480);
  EXPECT_EQ(addon().frame.effect_runtime.load(), static_cast<host::effect_runtime*>(other)) << "the last one wins";
  host->destroy_effect_runtime(g.runtime);
  EXPECT_EQ(addon().frame.effect_runtime.load(), static_cast<host::effect_runtime*>(other));
  host->destroy_effect_runtime(other);
  EXPECT_EQ(addon().frame.effect_runtime.load(), nullptr);
}

}  // namespace
