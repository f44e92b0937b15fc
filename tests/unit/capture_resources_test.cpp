// The resource lines of a described draw or dispatch: pushed descriptors, the descriptors of the
// bound tables, the sun's shadow map, and the constant-buffer contents of the chosen passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/capture_module.hpp"
#include "core/core_addon.hpp"
#include "support/capture_fixture.hpp"

namespace {

using host::descriptor_type;
using test::expect_lines;
using test::ExpectedLine;

class CaptureResources : public test::CaptureTest {
 protected:
  sim::Game& start(sim::GameOptions options = {}) {
    sim::Game& g = small_game(options);
    begin_warm_up();
    return g;
  }
  // A compute layout whose parameter 0 is b0 pushed, and a compute pipeline of a shader not
  // dispatched before.
  host::pipeline_layout pushed_cb_layout(sim::Device* device) {
    host::pipeline_layout_param p;
    p.type = host::pipeline_layout_param_type::push_descriptors;
    p.push_descriptors = {0, 0, 0, 1, host::stage::compute, 1, descriptor_type::constant_buffer};
    return device->game_create_pipeline_layout(1, &p);
  }
  host::pipeline new_compute_pipeline(sim::Device* device, host::pipeline_layout layout) {
    return device->game_create_shader_pipeline(host::pipeline_subobject_type::compute_shader,
                                               sim::bytecode_with_hash(next_shader_++, 64), layout);
  }
  // Dispatches a new compute shader with `range` pushed as its b0, in `list`; the lines after
  // the PIPE line and the pushed descriptor's line.
  std::vector<std::string> dump_of(sim::Device* device, sim::CommandList* list, host::buffer_range range) {
    const host::pipeline_layout layout = pushed_cb_layout(device);
    list->game_reset();
    list->game_bind_pipeline(host::pipeline_stage::all, new_compute_pipeline(device, layout));
    list->game_push_cbv(host::stage::compute, layout, 0, range);
    list->game_dispatch(1, 1, 1);
    std::vector<std::string> lines = lines_of(list_text(list));
    if (lines.size() < 2) return lines;
    return std::vector<std::string>(lines.begin() + 2, lines.end());
  }
  // The PIPE line of the post-processing pipeline.
  static std::string pipe_line(const sim::Game& g) {
    const uint32_t ps = g.options.post_shader;
    return " PIPE vs=" + test::hex8(test::game_vertex_shader(ps)) + " ps=" + test::hex8(ps);
  }
  uint32_t next_shader_ = 0xC0FFEE00u;
};

// ---- Tables ----------------------------------------------------------------------------------

TEST_F(CaptureResources, TableRangesAreListedByRegisterUpToTwentyFour) {
  sim::Game& g = start();
  const host::descriptor_range ranges[] = {
      {0, 0, 0, 24, host::stage::all_graphics, 1, descriptor_type::shader_resource_view},
      {24, 30, 0, 25, host::stage::all_graphics, 1, descriptor_type::shader_resource_view},
      {49, 0, 0, 2, host::stage::all_graphics, 1, descriptor_type::sampler},
      {51, 2, 1, 1, host::stage::all_graphics, 1, descriptor_type::unordered_access_view},
      {52, 3, 0, 1, host::stage::all_graphics, 1, descriptor_type::buffer_unordered_access_view},
      {53, 4, 0, 1, host::stage::all_graphics, 1, descriptor_type::constant_buffer},
  };
  host::pipeline_layout_param p;
  p.type = host::pipeline_layout_param_type::descriptor_table;
  p.descriptor_table = {6, ranges};
  const host::pipeline_layout layout = g.device->game_create_pipeline_layout(1, &p);
  const host::descriptor_table table = g.device->table_at(g.heap, 1000);
  const host::resource_view views[2] = {g.image_srv, g.terrain_uav};
  const host::buffer_range cb{g.globals_buffer, 256, 512};
  const host::descriptor_table_update updates[3] = {
      {table, 5, 0, 1, descriptor_type::shader_resource_view, &views[0]},
      {table, 51, 0, 1, descriptor_type::unordered_access_view, &views[1]},
      {table, 53, 0, 1, descriptor_type::constant_buffer, &cb}};
  g.device->game_update_descriptors(3, updates);

  sim::CommandList* list = g.lists[0];
  list->game_bind_pipeline(host::pipeline_stage::all, g.post_pipeline);
  list->game_bind_descriptor_tables(host::stage::all_graphics, layout, 0, 1, &table);
  list->game_draw(3);
  std::vector<std::string> want = {pipe_line(g)};
  for (int r = 0; r < 24; ++r) {
    std::string d = r == 5 ? "R# tex3 1920x1080x1 m1 s1 f10 [rt,srv,uav] view f10 mip0 layers 0+1" : "null";
    want.push_back("   p0 t" + std::to_string(r) + " space0: " + d);
  }
  want.push_back("   p0 t30 space0 x25 (large table, skipped)");
  want.push_back("   p0 u2 space1: R# tex3 1024x1024x2 m1 s1 f56 [srv,uav] view f56 mip0 layers 0+2");
  want.push_back("   p0 u3 space0: null");
  want.push_back("   p0 b4 space0: R# buf 5632 [cb] +256 size 512");
  want.push_back("  draw x1 (last 3 verts, 1 inst)");
  expect_lines(closed_lines(list), want);
}

TEST_F(CaptureResources, TablesOfAnotherLayoutAreDroppedAndUnknownLayoutsListNothing) {
  sim::Game& g = start();
  sim::CommandList* list = g.lists[0];
  list->game_bind_pipeline(host::pipeline_stage::all, g.post_pipeline);
  list->game_bind_descriptor_tables(host::stage::all_graphics, g.graphics_layout, 0, 1, &g.post_table);
  list->game_bind_descriptor_tables(host::stage::all_graphics, host::pipeline_layout{0x5151}, 1, 1, &g.post_table);
  list->game_draw(3);
  expect_lines(closed_lines(list), {pipe_line(g), "  draw x1 (last 3 verts, 1 inst)"});
}

TEST_F(CaptureResources, WithoutADescriptorTrackerEveryDescriptorIsAQuestionMark) {
  sim::Game& g = start();
  sim::Device* vulkan = host->create_device(host::device_api::vulkan);
  sim::CommandList* list = host->create_command_list(vulkan);
  const host::descriptor_range range{0, 7, 0, 2, host::stage::all_graphics, 1, descriptor_type::shader_resource_view};
  host::pipeline_layout_param p;
  p.type = host::pipeline_layout_param_type::descriptor_table;
  p.descriptor_table = {1, &range};
  const host::pipeline_layout layout = vulkan->game_create_pipeline_layout(1, &p);
  const host::descriptor_table table = vulkan->table_at(vulkan->make_descriptor_heap(8), 0);
  list->game_bind_pipeline(host::pipeline_stage::all, g.post_pipeline);
  list->game_bind_descriptor_tables(host::stage::all_graphics, layout, 0, 1, &table);
  list->game_draw(3);
  expect_lines(closed_lines(list),
               {pipe_line(g), "   p0 t7 space0: ?", "   p0 t8 space0: ?", "  draw x1 (last 3 verts, 1 inst)"});
}

// ---- Pushed descriptors ----------------------------------------------------------------------

struct PushCase {
  const char* label;
  descriptor_type type;
  uint32_t count;
  std::vector<std::string> lines;  // after the PIPE line
};

TEST_F(CaptureResources, PushedDescriptorsAreDescribedByTheirParametersFirstRange) {
  sim::Game& g = start();
  const host::descriptor_range first{0, 5, 2, 1, host::stage::all_graphics, 1, descriptor_type::shader_resource_view};
  host::pipeline_layout_param params[2];
  params[0].type = host::pipeline_layout_param_type::push_descriptors;
  params[0].push_descriptors = first;
  params[1].type = host::pipeline_layout_param_type::push_constants;
  const host::pipeline_layout layout = g.device->game_create_pipeline_layout(2, params);
  const host::buffer_range cb{g.globals_buffer, 16, 256};
  const std::string image = "R# tex3 1920x1080x1 m1 s1 f10 [rt,srv,uav] view f10 mip0 layers 0+1";
  const PushCase cases[] = {
      {"a view", descriptor_type::shader_resource_view, 1, {"   p0 t5 space2 (root): " + image}},
      {"a buffer view", descriptor_type::buffer_shader_resource_view, 1, {"   p0 t5 space2 (root): " + image}},
      {"an unordered-access view", descriptor_type::unordered_access_view, 1, {"   p0 u5 space2 (root): " + image}},
      {"a buffer unordered-access view",
       descriptor_type::buffer_unordered_access_view,
       1,
       {"   p0 u5 space2 (root): " + image}},
      {"a constant buffer",
       descriptor_type::constant_buffer,
       1,
       {"   p0 b5 space2 (root): R# buf 5632 [cb] +16 size 256"}},
      {"a sampler", descriptor_type::sampler, 1, {}},
      {"an empty push", descriptor_type::shader_resource_view, 0, {}},
  };
  for (const PushCase& c : cases) {
    SCOPED_TRACE(c.label);
    sim::CommandList* list = g.lists[0];
    list->game_reset();
    list->game_bind_pipeline(host::pipeline_stage::all, g.post_pipeline);
    const void* descriptors = c.type == descriptor_type::constant_buffer ? static_cast<const void*>(&cb)
                                                                         : static_cast<const void*>(&g.image_srv);
    list->game_push_descriptors(host::stage::all_graphics, layout, 0,
                                host::descriptor_table_update{{}, 0, 0, c.count, c.type, descriptors});
    list->game_draw(3);
    std::vector<std::string> want = {pipe_line(g)};
    want.insert(want.end(), c.lines.begin(), c.lines.end());
    want.push_back("  draw x1 (last 3 verts, 1 inst)");
    expect_lines(closed_lines(list), want);
  }
  // A parameter the layout does not have: register 0, space 0.
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  list->game_push_descriptors(host::stage::all_graphics, layout, 4,
                              host::descriptor_table_update{{}, 0, 0, 1, descriptor_type::constant_buffer, &cb});
  list->game_draw(3);
  expect_lines(closed_lines(list),
               {" PIPE unknown 0 (graphics)", "   p4 b0 space0 (root): R# buf 5632 [cb] +16 size 256",
                "  draw x1 (last 3 verts, 1 inst)"});
}

// ---- Constant-buffer contents ----------------------------------------------------------------

struct ContentsCase {
  const char* label;
  host::memory_heap heap;
  uint64_t buffer_size, offset, range_size;
  bool fail_map;
  std::vector<std::string> head;  // the lines before the rows
  int rows;                       // rows dumped
  bool mapped;                    // the buffer was mapped
};

TEST_F(CaptureResources, ContentsAreReadOnlyFromReadableMemoryAndNeverPastTheLimits) {
  sim::Game& g = start();
  using H = host::memory_heap;
  const uint64_t all = UINT64_MAX;
  const ContentsCase cases[] = {
      {"upload memory, 64 bytes", H::cpu_to_gpu, 64, 0, all, false, {"   CB p0 (root) R#+0 (64 bytes):"}, 4, true},
      {"cut at 4096 bytes", H::cpu_to_gpu, 8192, 0, all, false, {"   CB p0 (root) R#+0 (4096 bytes):"}, 256, true},
      {"a range of 40 bytes gives 32",
       H::cpu_to_gpu,
       256,
       16,
       40,
       false,
       {"   CB p0 (root) R#+16 (32 bytes):"},
       2,
       true},
      {"36 bytes before the end give 32",
       H::cpu_to_gpu,
       100,
       64,
       all,
       false,
       {"   CB p0 (root) R#+64 (32 bytes):"},
       2,
       true},
      {"4096 bytes from an offset",
       H::cpu_to_gpu,
       8192,
       4096,
       all,
       false,
       {"   CB p0 (root) R#+4096 (4096 bytes):"},
       256,
       true},
      {"an offset at the end writes nothing", H::cpu_to_gpu, 64, 64, all, false, {}, 0, false},
      {"read-back memory", H::gpu_to_cpu, 32, 0, all, false, {"   CB p0 (root) R#+0 (32 bytes):"}, 2, true},
      {"processor-only memory", H::cpu_only, 32, 0, all, false, {"   CB p0 (root) R#+0 (32 bytes):"}, 2, true},
      {"GPU-only memory",
       H::gpu_only,
       64,
       0,
       all,
       false,
       {"   CB p0 (root) R#+0: GPU memory (heap 1), not readable"},
       0,
       false},
      {"custom memory",
       H::custom,
       64,
       0,
       all,
       false,
       {"   CB p0 (root) R#+0: GPU memory (heap 5), not readable"},
       0,
       false},
      {"a failed map", H::cpu_to_gpu, 64, 0, all, true, {"   CB p0 (root) R#+0: map failed"}, 0, true},
  };
  for (const ContentsCase& c : cases) {
    SCOPED_TRACE(c.label);
    const host::resource buffer = g.device->make_buffer(c.buffer_size, c.heap, host::usage::constant_buffer);
    std::vector<float> values(c.buffer_size / 4);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
    ASSERT_TRUE(g.device->write_buffer(buffer, 0, values.data(), values.size() * 4));
    g.device->fail_maps = c.fail_map;
    const uint64_t maps = g.device->maps();
    std::vector<std::string> lines = dump_of(g.device, g.lists[0], host::buffer_range{buffer, c.offset, c.range_size});
    g.device->fail_maps = false;
    EXPECT_EQ(g.device->maps() - maps, c.mapped ? 1u : 0u);
    std::vector<std::string> want = c.head;
    for (int r = 0; r < c.rows; ++r) {
      const auto v = static_cast<int>(c.offset / 4) + r * 4;
      char row[96];
      std::snprintf(row, sizeof(row), "    [%3d] %d %d %d %d", r, v, v + 1, v + 2, v + 3);
      want.push_back(row);
    }
    expect_lines(lines, want);
  }
}

TEST_F(CaptureResources, ARangeIsDumpedOncePerCaptureAlsoAcrossLists) {
  sim::Game& g = start();
  sim::CommandList* other = host->create_command_list(g.device);
  const host::resource buffer = g.device->make_buffer(64, host::memory_heap::cpu_to_gpu, host::usage::constant_buffer);
  const host::buffer_range at0{buffer, 0, 32}, at32{buffer, 32, 32};
  EXPECT_EQ(dump_of(g.device, g.lists[0], at0).size(), 3u);
  expect_lines(dump_of(g.device, other, at0), {"   CB p0 (root) R#+0: (contents written above)"});
  EXPECT_EQ(dump_of(g.device, other, at32).size(), 3u) << "another offset is another range";
}

TEST_F(CaptureResources, ADispatchOfAShaderDescribedBeforeGetsNoContents) {
  sim::Game& g = start();
  const host::resource buffer = g.device->make_buffer(64, host::memory_heap::cpu_to_gpu, host::usage::constant_buffer);
  const host::pipeline_layout layout = pushed_cb_layout(g.device);
  const host::pipeline pipeline = new_compute_pipeline(g.device, layout);
  sim::CommandList* list = g.lists[0];
  for (uint64_t offset : {0u, 16u}) {
    list->game_bind_pipeline(host::pipeline_stage::all, pipeline);
    list->game_push_cbv(host::stage::compute, layout, 0, host::buffer_range{buffer, offset, 16});
    list->game_dispatch(1, 1, 1);
  }
  const std::string cs = " PIPE cs=" + test::hex8(next_shader_ - 1);
  expect_lines(closed_lines(list),
               {cs, "   p0 b0 space0 (root): R# buf 64 [cb] +0 size 16",
                "   CB p0 (root) R#+0 (16 bytes):", "    [  0] 0 0 0 0", "  dispatch x1 (last 1,1,1 groups)", cs,
                "   p0 b0 space0 (root): R# buf 64 [cb] +16 size 16", "  dispatch x1 (last 1,1,1 groups)"});
}

// ---- The sun's shadow map --------------------------------------------------------------------

struct CascadeCase {
  const char* label;
  uint32_t width, layers;
  bool shadow_map;
};

TEST_F(CaptureResources, TheFirstDrawIntoEachCascadeIsMarkedAndDumpsItsConstants) {
  const CascadeCase cases[] = {
      {"2048 wide, 4 layers", 2048, 4, true},
      {"4096 wide, 4 layers", 4096, 4, true},
      {"1024 wide", 1024, 4, false},
      {"3 layers", 2048, 3, false},
  };
  for (const CascadeCase& c : cases) {
    SCOPED_TRACE(c.label);
    sim::GameOptions o;
    o.shadow_width = c.width;
    o.cascade_layers = c.layers;
    sim::Game& g = start(o);
    sim::CommandList* list = g.lists[0];
    for (int frame = 0; frame < 2; ++frame) {
      list->game_reset();
      g.record_cascades(list);
      const std::vector<std::string> lines = closed_lines(list);
      for (uint32_t cascade = 0; cascade < c.layers; ++cascade) {
        char marker[64];
        std::snprintf(marker, sizeof(marker), "   (first draw into sun shadow map cascade %u)", cascade);
        const bool marked = std::find(lines.begin(), lines.end(), marker) != lines.end();
        EXPECT_EQ(marked, c.shadow_map && frame == 0) << "cascade " << cascade << ", frame " << frame;
      }
      size_t dumps = 0;
      for (const std::string& l : lines) dumps += test::matches(l, "   CB p2 (root) R#+# (1024 bytes):");
      EXPECT_EQ(dumps, c.shadow_map && frame == 0 ? c.layers : 0u) << "frame " << frame;
    }
  }
}

TEST_F(CaptureResources, ASunShadowMapViewIsMarkedAndBringsTheContents) {
  sim::Game& g = start();
  play_small_frame();  // the lighting shader is described once: its next dispatch has no contents
  host::resource_view_desc vd;
  vd.type = host::resource_view_type::texture_2d_array;
  vd.format = host::fmt::r32_float;
  vd.texture.layers = UINT32_MAX;
  const host::resource_view shadow_srv = g.device->make_view(g.shadow_map, host::usage::shader_resource, vd);
  const host::descriptor_table_update u{g.lighting_table, 2, 0, 1, descriptor_type::shader_resource_view, &shadow_srv};
  g.device->game_update_descriptors(1, &u);
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  g.record_lighting(list);
  expect_lines(
      closed_lines(list),
      {" PIPE cs=9A6F318E", "   p0 b13 space0: R# buf 56320 [cb] +0 size 56320",
       "   p0 t9 space0: R# tex3 1024x1024x1 m1 s1 f53 [ds,srv] view f54 mip0 layers 0+1",
       "   p0 t10 space0: R# tex3 2048x2048x4 m1 s1 f39 [ds,srv] view f41 mip0 layers 0+0   <-- SUN SHADOW MAP",
       "   p0 u0 space0: null", "   CB b13 R#+0: (contents written above)", "  dispatch x1 (last 80,45,1 groups)"});
}

}  // namespace
