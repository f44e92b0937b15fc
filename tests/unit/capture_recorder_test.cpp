// The capture recorder: the lines a command list's record gets from the game's calls (targets,
// pipelines, runs of draws and dispatches, clears, copies, builds), the bind points, and the
// record's life across resets and destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/base_timing.hpp"
#include "capture/capture_module.hpp"
#include "core/core_addon.hpp"
#include "core/core_events.hpp"
#include "support/capture_fixture.hpp"

namespace {

using host::event;
using test::expect_lines;
using test::ExpectedLine;

class CaptureRecorder : public test::CaptureTest {
 protected:
  sim::Game& start() {
    sim::Game& g = small_game();
    begin_warm_up();
    return g;
  }
  host::command_list* cmd(sim::CommandList* list) { return static_cast<host::command_list*>(list); }
  std::string pipe_graphics(uint32_t ps) {
    return " PIPE vs=" + test::hex8(test::game_vertex_shader(ps)) + " ps=" + test::hex8(ps);
  }
};

// ---- The small frame, line by line -----------------------------------------------------------

TEST_F(CaptureRecorder, TheSmallFrameReadsLineByLine) {
  sim::Game& g = small_game();
  begin_recording();
  play_small_frame();  // the first recorded frame
  play_small_frame();
  play_until_idle([&] { play_small_frame(); });
  const std::vector<test::CaptureBlock> blocks = blocks_of(capture_file());
  ASSERT_GE(blocks.size(), 5u);
  ASSERT_EQ(blocks[1].header, "######## EXECUTE #0  list " + pointer_text(g.lists[0]) + "  queue type 1");

  const std::string gbuffer_rt = " tex3 1280x720x1 m1 s1 f28 [rt,srv] view f28 mip0 layers 0+1";
  const std::string exposure = "R7 tex3 1x1x1 m1 s1 f41 [srv] view f41 mip0 layers 0+1";
  const std::string b0 = "   p1 b0 space0 (root): R6 buf 4194304 [cb] +# size 1024";
  const std::string b1 = "   p2 b1 space0 (root): R6 buf 4194304 [cb] +# size 1024";
  const std::string b12 = "   p0 b12 space0: R8 buf 5632 [cb] +0 size 5632";
  std::vector<ExpectedLine> want = {
      {"G-buffer targets", "TARGETS"},
      {"G-buffer target 0", "  RT0 R1" + gbuffer_rt},
      {"G-buffer target 1", "  RT1 R2" + gbuffer_rt},
      {"G-buffer target 2", "  RT2 R3" + gbuffer_rt},
      {"G-buffer target 3", "  RT3 R4" + gbuffer_rt},
      {"G-buffer depth", "  DS R5 tex3 1280x720x1 m1 s1 f40 [ds,srv] view f40 mip0 layers 0+1"},
      {"G-buffer pipeline", pipe_graphics(0x6B0FF3E1u)},
      {"G-buffer b0, pushed", b0},
      {"G-buffer b1, pushed", b1},
      {"G-buffer t0", "   p0 t0 space0: " + exposure},
      {"G-buffer t1", "   p0 t1 space0: " + exposure},
      {"G-buffer b12", b12},
      {"G-buffer draws", "  draw x8 (last 3000 idx, 1 inst)"},
      {"lighting pipeline", " PIPE cs=9A6F318E"},
      {"lighting b13", "   p0 b13 space0: R9 buf 56320 [cb] +0 size 56320"},
      {"lighting t9, the atlas", "   p0 t9 space0: R10 tex3 1024x1024x1 m1 s1 f53 [ds,srv] view f54 mip0 layers 0+1"},
      {"lighting t10, the cubes", "   p0 t10 space0: R11 tex3 512x512x60 m1 s1 f53 [ds,srv] view f54 mip0 layers 0+60"},
      {"lighting u0, never written", "   p0 u0 space0: null"},
      {"lighting b13 contents", "   CB b13 R9+0 (4096 bytes):"},
  };
  for (int row = 0; row < 256; ++row) {
    char line[64];
    std::snprintf(line, sizeof(line), "    [%3d] 0 0 0 0", row);
    want.push_back({"b13 row " + std::to_string(row), line});
  }
  const std::vector<ExpectedLine> rest = {
      {"lighting dispatch", "  dispatch x1 (last 80,45,1 groups)"},
      {"post-processing target", "TARGETS"},
      {"post-processing target 0", "  RT0 R12 tex3 1920x1080x1 m1 s1 f28 [rt,srv] view f28 mip0 layers 0+1"},
      {"post-processing pipeline", pipe_graphics(0x382CDBDBu)},
      {"post-processing b0, still pushed", b0},
      {"post-processing b1, still pushed", b1},
      {"post-processing t0, the image",
       "   p0 t0 space0: R13 tex3 1920x1080x1 m1 s1 f10 [rt,srv,uav] view f10 mip0 layers 0+1"},
      {"post-processing t1, the exposure", "   p0 t1 space0: " + exposure},
      {"post-processing b12", b12},
      {"post-processing draw", "  draw x1 (last 3 verts, 1 inst)"},
  };
  want.insert(want.end(), rest.begin(), rest.end());
  expect_lines(blocks[1].lines, want);

  // The next frame: the same lines without b13's contents (its shader was described before).
  ASSERT_EQ(blocks[3].header, "######## EXECUTE #1  list " + pointer_text(g.lists[0]) + "  queue type 1");
  std::vector<ExpectedLine> again(want.begin(), want.begin() + 18);
  again.insert(again.end(), rest.begin(), rest.end());
  expect_lines(blocks[3].lines, again);
}

// ---- Runs ------------------------------------------------------------------------------------

struct RunCase {
  const char* label;
  std::function<void(sim::Game&, host::command_list*, sim::Host&)> calls;
  std::vector<std::string> lines;  // patterns
};

TEST_F(CaptureRecorder, RunsJoinUntilTheBindPointChangesOrTheKindDiffers) {
  sim::Game& g = start();
  using host::pipeline_stage::all;
  const std::string post = pipe_graphics(0x382CDBDBu), gbuffer = pipe_graphics(0x6B0FF3E1u);
  const std::string lighting = " PIPE cs=9A6F318E";
  const float color[4] = {0.5f, 0.25f, 0.0f, 1.0f};
  const RunCase cases[] = {
      {"two hundred draws in a row are one run",
       [](sim::Game& game, host::command_list*, sim::Host&) {
         game.lists[0]->game_bind_pipeline(all, game.post_pipeline);
         for (uint32_t i = 1; i <= 200; ++i) game.lists[0]->game_draw(i);
       },
       {post, "  draw x200 (last 200 verts, 1 inst)"}},
      {"draws and indexed draws share a run",
       [](sim::Game& game, host::command_list*, sim::Host&) {
         game.lists[0]->game_bind_pipeline(all, game.post_pipeline);
         game.lists[0]->game_draw(3);
         game.lists[0]->game_draw_indexed(6);
       },
       {post, "  draw x2 (last 6 idx, 1 inst)"}},
      {"a new pipeline describes the next draw",
       [](sim::Game& game, host::command_list*, sim::Host&) {
         game.lists[0]->game_bind_pipeline(all, game.post_pipeline);
         game.lists[0]->game_draw(3);
         game.lists[0]->game_bind_pipeline(all, game.gbuffer_pipeline);
         game.lists[0]->game_draw(4);
       },
       {post, "  draw x1 (last 3 verts, 1 inst)", gbuffer, "  draw x1 (last 4 verts, 1 inst)"}},
      {"a compute pipeline bound with every stage leaves the draws' run open",
       [](sim::Game& game, host::command_list*, sim::Host&) {
         game.lists[0]->game_bind_pipeline(all, game.post_pipeline);
         game.lists[0]->game_draw(3);
         game.lists[0]->game_bind_pipeline(all, game.lighting_pipeline);
         game.lists[0]->game_draw(5);
       },
       {post, "  draw x2 (last 5 verts, 1 inst)"}},
      {"a dispatch ends the draws' run; the next draw needs no new description",
       [](sim::Game& game, host::command_list*, sim::Host&) {
         game.lists[0]->game_bind_pipeline(all, game.post_pipeline);
         game.lists[0]->game_draw(3);
         game.lists[0]->game_bind_pipeline(all, game.lighting_pipeline);
         game.lists[0]->game_dispatch(1, 2, 3);
         game.lists[0]->game_draw(7);
       },
       {post, "  draw x1 (last 3 verts, 1 inst)", lighting, "  dispatch x1 (last 1,2,3 groups)",
        "  draw x1 (last 7 verts, 1 inst)"}},
      {"an indirect dispatch joins the dispatches",
       [](sim::Game& game, host::command_list* list, sim::Host& h) {
         game.lists[0]->game_bind_pipeline(all, game.lighting_pipeline);
         game.lists[0]->game_dispatch(4, 4, 1);
         h.fire<event::draw_or_dispatch_indirect>(list, host::indirect_command::dispatch, game.upload, uint64_t{0}, 2u,
                                                  0u);
       },
       {lighting, "  dispatch x2 (last indirect type 3 x2)"}},
      {"an indirect indexed draw joins the draws",
       [](sim::Game& game, host::command_list* list, sim::Host& h) {
         game.lists[0]->game_bind_pipeline(all, game.post_pipeline);
         game.lists[0]->game_draw(3);
         h.fire<event::draw_or_dispatch_indirect>(list, host::indirect_command::draw_indexed, game.upload, uint64_t{0},
                                                  5u, 0u);
       },
       {post, "  draw x2 (last indirect type 2 x5)"}},
      {"ray dispatches never join",
       [](sim::Game& game, host::command_list* list, sim::Host& h) {
         game.lists[0]->game_bind_pipeline(all, game.lighting_pipeline);
         for (uint32_t w : {8u, 4u})
           h.fire<event::dispatch_rays>(list, host::resource{}, uint64_t{0}, uint64_t{0}, host::resource{}, uint64_t{0},
                                        uint64_t{0}, uint64_t{0}, host::resource{}, uint64_t{0}, uint64_t{0},
                                        uint64_t{0}, host::resource{}, uint64_t{0}, uint64_t{0}, uint64_t{0}, w, w, 1u);
       },
       {lighting, "  dispatch rays x1 (last 8x8x1 rays)", lighting, "  dispatch rays x1 (last 4x4x1 rays)"}},
      {"a clear ends the run and changes nothing",
       [&color](sim::Game& game, host::command_list* list, sim::Host& h) {
         game.lists[0]->game_bind_pipeline(all, game.post_pipeline);
         game.lists[0]->game_draw(3);
         h.fire<event::clear_render_target_view>(list, game.ldr_rtv, color, 0u,
                                                 static_cast<const host::rect*>(nullptr));
         game.lists[0]->game_draw(3);
       },
       {post, "  draw x1 (last 3 verts, 1 inst)",
        "CLEAR RT R# tex3 1920x1080x1 m1 s1 f28 [rt,srv] view f28 mip0 layers 0+1 (0.5 0.25 0 1)",
        "  draw x1 (last 3 verts, 1 inst)"}},
      {"a pipeline the registry does not know",
       [](sim::Game& game, host::command_list*, sim::Host&) {
         game.lists[0]->game_bind_pipeline(all, host::pipeline{0xABC});
         game.lists[0]->game_draw(3);
       },
       {" PIPE unknown abc (graphics)", "  draw x1 (last 3 verts, 1 inst)"}},
      {"the compute stage alone binds to compute, whatever the pipeline",
       [](sim::Game& game, host::command_list*, sim::Host&) {
         game.lists[0]->game_bind_pipeline(host::pipeline_stage::compute_shader, game.post_pipeline);
         game.lists[0]->game_dispatch(1, 1, 1);
       },
       {" PIPE cs=00000000", "  dispatch x1 (last 1,1,1 groups)"}},
      {"the pixel stage alone binds to graphics",
       [](sim::Game& game, host::command_list*, sim::Host&) {
         game.lists[0]->game_bind_pipeline(host::pipeline_stage::pixel_shader, game.post_pipeline);
         game.lists[0]->game_draw(3);
       },
       {post, "  draw x1 (last 3 verts, 1 inst)"}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.label);
    g.lists[0]->game_reset();
    c.calls(g, cmd(g.lists[0]), *host);
    expect_lines(closed_lines(g.lists[0]), c.lines);
  }
}

// ---- Clears, copies and builds ---------------------------------------------------------------

TEST_F(CaptureRecorder, ClearsCopiesAndBuildsWriteTheirLinesAndCloseTheRun) {
  sim::Game& g = start();
  host::command_list* c = cmd(g.lists[0]);
  const float depth = 1.0f;
  const float color[4] = {1, 2, 3, 4};
  const host::rect* no_rects = nullptr;
  const std::string depth_view = "R# tex3 1280x720x1 m1 s1 f40 [ds,srv] view f40 mip0 layers 0+1";
  const std::string depth_res = "R# tex3 1280x720x1 m1 s1 f40 [ds,srv]";
  const std::string copy_res = "R# tex3 1280x720x1 m1 s1 f40 [srv]";
  const RunCase cases[] = {
      {"depth clear",
       [&](sim::Game& game, host::command_list* list, sim::Host& h) {
         h.fire<event::clear_depth_stencil_view>(list, game.depth_dsv, &depth, static_cast<const uint8_t*>(nullptr), 0u,
                                                 no_rects);
       },
       {"CLEAR DS " + depth_view + " depth 1.000000"}},
      {"stencil-only clear",
       [&](sim::Game& game, host::command_list* list, sim::Host& h) {
         const uint8_t stencil = 0;
         h.fire<event::clear_depth_stencil_view>(list, game.depth_dsv, static_cast<const float*>(nullptr), &stencil, 0u,
                                                 no_rects);
       },
       {"CLEAR DS " + depth_view + " depth -"}},
      {"target clear of no view",
       [&](sim::Game&, host::command_list* list, sim::Host& h) {
         h.fire<event::clear_render_target_view>(list, host::resource_view{}, color, 0u, no_rects);
       },
       {"CLEAR RT null (1 2 3 4)"}},
      {"copy",
       [&](sim::Game& game, host::command_list*, sim::Host&) {
         game.lists[0]->game_copy_resource(game.depth, game.game_depth_copy);
       },
       {"COPY " + depth_res + " -> " + copy_res}},
      {"region copy",
       [&](sim::Game& game, host::command_list* list, sim::Host& h) {
         h.fire<event::copy_texture_region>(
             list, game.depth, 2u, static_cast<const host::subresource_box*>(nullptr), game.game_depth_copy, 3u,
             static_cast<const host::subresource_box*>(nullptr), host::filter_mode::min_mag_mip_point);
       },
       {"COPY REGION " + depth_res + " sub2 -> " + copy_res + " sub3"}},
      {"top-level build",
       [&](sim::Game& game, host::command_list* list, sim::Host& h) {
         h.fire<event::build_acceleration_structure>(
             list, host::acceleration_structure_type::top_level, 0u, 3u,
             static_cast<const host::acceleration_structure_build_input*>(nullptr), host::resource{}, uint64_t{0},
             host::resource_view{}, game.image_srv, host::acceleration_structure_build_mode::update);
       },
       {"BUILD AS TLAS inputs 3 mode 1 -> R# tex3 1920x1080x1 m1 s1 f10 [rt,srv,uav] view f10 mip0 layers 0+1"}},
      {"bottom-level build after a draw",
       [&](sim::Game& game, host::command_list* list, sim::Host& h) {
         game.lists[0]->game_bind_pipeline(host::pipeline_stage::all, game.post_pipeline);
         game.lists[0]->game_draw(3);
         h.fire<event::build_acceleration_structure>(
             list, host::acceleration_structure_type::bottom_level, 0u, 1u,
             static_cast<const host::acceleration_structure_build_input*>(nullptr), host::resource{}, uint64_t{0},
             host::resource_view{}, host::resource_view{}, host::acceleration_structure_build_mode::build);
       },
       {pipe_graphics(0x382CDBDBu), "  draw x1 (last 3 verts, 1 inst)", "BUILD AS BLAS inputs 1 mode 0 -> null"}},
  };
  for (const RunCase& k : cases) {
    SCOPED_TRACE(k.label);
    g.lists[0]->game_reset();
    k.calls(g, c, *host);
    expect_lines(lines_of(list_text(g.lists[0])), k.lines);
  }
}

TEST_F(CaptureRecorder, ARenderPassWritesItsTargetsLikeABinding) {
  sim::Game& g = start();
  host::resource_view rtvs[2] = {g.ldr_rtv, host::resource_view{}};
  g.lists[0]->game_begin_render_pass(2, rtvs, g.depth_dsv);
  g.lists[0]->game_begin_render_pass(0, nullptr, host::resource_view{});
  expect_lines(lines_of(list_text(g.lists[0])),
               {"TARGETS", "  RT0 R# tex3 1920x1080x1 m1 s1 f28 [rt,srv] view f28 mip0 layers 0+1", "  RT1 null",
                "  DS R# tex3 1280x720x1 m1 s1 f40 [ds,srv] view f40 mip0 layers 0+1", "TARGETS"});
}

// ---- Numbers, life of a record -----------------------------------------------------------------

TEST_F(CaptureRecorder, ResourcesAreNumberedInOrderOfFirstMention) {
  sim::Game& g = start();
  g.lists[0]->game_copy_resource(g.image, g.depth);
  g.lists[0]->game_copy_resource(g.depth, g.exposure);
  g.lists[0]->game_copy_resource(host::resource{}, g.image);
  const std::vector<std::string> lines = lines_of(list_text(g.lists[0]));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 8), "COPY R1 ");
  EXPECT_NE(lines[0].find("-> R2 "), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].substr(0, 8), "COPY R2 ");
  EXPECT_NE(lines[1].find("-> R3 "), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2].substr(0, 17), "COPY null -> R1 t") << "the null resource is never numbered";
}

TEST_F(CaptureRecorder, AResetStartsTheListsRecordAgain) {
  sim::Game& g = start();
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  g.record_post(list);
  ASSERT_FALSE(list_text(list).empty());
  list->game_reset();
  EXPECT_TRUE(has_record(list));
  EXPECT_EQ(list_text(list), "") << "the reset empties the text";
  list->game_draw(3);
  // The bindings before the reset are forgotten: no PIPE line.
  expect_lines(closed_lines(list), {"  draw x1 (last 3 verts, 1 inst)"});
}

TEST_F(CaptureRecorder, ADestroyedListLosesItsRecordAndArmingAgainDropsThemAll) {
  sim::Game& g = start();
  sim::CommandList* kept = host->create_command_list(g.device);
  sim::CommandList* gone = host->create_command_list(g.device);
  kept->game_draw(3);
  gone->game_draw(3);
  host->destroy_command_list(gone);
  EXPECT_FALSE(has_record(gone));
  EXPECT_TRUE(has_record(kept));

  capture::arm_capture(60);
  EXPECT_FALSE(has_record(kept)) << "what the capture under way gathered is dropped at once";
  EXPECT_TRUE(addon().capture.lists.empty());
  kept->game_draw(4);
  EXPECT_FALSE(has_record(kept)) << "armed: the recording handlers do nothing";
  host->destroy_command_list(kept);
}

TEST_F(CaptureRecorder, WhileIdleNoHandlerMakesARecord) {
  sim::Game& g = small_game();
  play_small_frame();
  g.lists[0]->game_copy_resource(g.depth, g.game_depth_copy);
  EXPECT_TRUE(addon().capture.lists.empty());
  EXPECT_TRUE(addon().capture.resource_numbers.empty());
}

TEST_F(CaptureRecorder, TheCaptureModuleRegistersItsHandlersAfterThePipelineRegistry) {
  // The events the capture is the first module to handle follow the pipeline registry's, and
  // the bound tables' first event follows them.
  const std::vector<event> expected = {
      event::init_pipeline,
      event::destroy_pipeline,
      event::init_pipeline_layout,
      event::destroy_pipeline_layout,
      event::reset_command_list,
      event::destroy_command_list,
      event::bind_pipeline,
      event::bind_render_targets_and_depth_stencil,
      event::begin_render_pass,
      event::draw_or_dispatch_indirect,
      event::dispatch_rays,
      event::build_acceleration_structure,
      event::clear_depth_stencil_view,
      event::clear_render_target_view,
      event::copy_resource,
      event::copy_texture_region,
      event::execute_command_list,
      event::init_command_list,  // the bound tables follow
  };
  std::vector<event> got;
  for (const auto& r : host->registrations()) got.push_back(r.first);
  auto at = std::search(got.begin(), got.end(), expected.begin(), expected.end());
  EXPECT_NE(at, got.end()) << "the capture module's registrations are not in their order";

  // Its 18 parts, each where the capture registered it in its event's row: after the core's
  // counts, before the bound tables and the light; every one but the list's destruction runs
  // only while a capture runs.
  struct Case {
    event e;
    std::vector<std::string> parts;
  } cases[] = {
      {event::reset_command_list,
       {"capture::on_reset_command_list", "tracking::on_reset_command_list", "frame::on_reset_command_list"}},
      {event::destroy_command_list,
       {"capture::on_destroy_command_list", "tracking::on_destroy_command_list", "frame::on_destroy_command_list"}},
      {event::bind_pipeline, {"capture::on_bind_pipeline", "frame::on_bind_pipeline"}},
      {event::bind_descriptor_tables, {"capture::on_bind_descriptor_tables", "tracking::on_bind_descriptor_tables"}},
      {event::push_descriptors, {"capture::on_push_descriptors", "frame::on_push_descriptors"}},
      {event::bind_render_targets_and_depth_stencil,
       {"capture::on_bind_render_targets_and_depth_stencil", "frame::on_bind_render_targets_and_depth_stencil"}},
      {event::begin_render_pass, {"capture::on_begin_render_pass", "frame::on_begin_render_pass"}},
      {event::draw, {"core::on_draw", "capture::on_draw", "frame::on_draw"}},
      {event::draw_indexed, {"core::on_draw_indexed", "capture::on_draw_indexed", "frame::on_draw_indexed"}},
      {event::dispatch, {"core::on_dispatch", "capture::on_dispatch", "frame::on_dispatch"}},
      {event::draw_or_dispatch_indirect, {"capture::on_draw_or_dispatch_indirect"}},
      {event::dispatch_rays, {"capture::on_dispatch_rays"}},
      {event::build_acceleration_structure, {"capture::on_build_acceleration_structure"}},
      {event::clear_depth_stencil_view, {"capture::on_clear_depth_stencil_view"}},
      {event::clear_render_target_view, {"capture::on_clear_render_target_view"}},
      {event::copy_resource, {"capture::on_copy_resource", "frame::on_copy_resource"}},
      {event::copy_texture_region, {"capture::on_copy_texture_region", "frame::on_copy_texture_region"}},
      {event::execute_command_list, {"capture::on_execute_command_list", "frame::on_execute_command_list"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::part_names(c.e), c.parts) << static_cast<uint32_t>(c.e);
    for (const base::RowInfo& row : core::event_rows()) {
      if (row.event != c.e) continue;
      for (size_t i = 0; i < row.part_count; ++i) {
        const std::string name = row.parts[i].name;
        if (name.rfind("capture::", 0) != 0) continue;
        EXPECT_EQ(row.parts[i].category, base::Category::capture) << name;
        EXPECT_EQ(row.parts[i].while_capturing, c.e != event::destroy_command_list) << name;
      }
    }
  }
}

TEST_F(CaptureRecorder, HandlersCountUnderCaptureAndNeverSkipTheGamesCall) {
  sim::Game& g = start();
  addon().base.timing.on.store(true);
  base::HandlerTiming* mine = base::thread_timing();
  auto& calls = mine->counters[base::category_count + static_cast<int>(base::Category::capture)];
  const uint64_t before = calls.load();
  g.lists[0]->clear_commands();
  g.lists[0]->game_bind_pipeline(host::pipeline_stage::all, g.post_pipeline);
  g.lists[0]->game_draw(3);
  g.lists[0]->game_draw_indexed(3);
  g.lists[0]->game_dispatch(1, 1, 1);
  g.lists[0]->game_copy_resource(g.depth, g.game_depth_copy);
  addon().base.timing.on.store(false);
  EXPECT_EQ(calls.load() - before, 5u);
  size_t game_commands = 0;
  for (const sim::Command& c : g.lists[0]->commands()) game_commands += !c.by_addon;
  EXPECT_EQ(game_commands, 5u) << "every game call went through";
}

}  // namespace
