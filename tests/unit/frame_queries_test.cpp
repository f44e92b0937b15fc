// What a list has bound, found through its bound tables, the layouts and the descriptor heaps;
// reading constant rows from upload memory; the depth formats' read formats.
#include <gtest/gtest.h>

#include <memory>

#include "core/core_addon.hpp"
#include "frame/frame_queries.hpp"
#include "sim/game/sim_game.hpp"
#include "support/game_fixture.hpp"

namespace {

class FrameQueriesTest : public test::GameTest {
 protected:
  void SetUp() override {
    test::GameTest::SetUp();
    make_game();
    list_ = game_->lists[0];
    list_->game_reset();
  }
  sim::CommandList* list_ = nullptr;
};

TEST_F(FrameQueriesTest, BoundTablesLeadToTheBuffersAndResourcesOfTheirRegisters) {
  sim::Game& g = *game_;
  list_->game_bind_descriptor_tables(host::stage::all_graphics, g.graphics_layout, 0, 1, &g.post_table);
  list_->game_bind_descriptor_tables(host::stage::compute, g.compute_layout, 0, 1, &g.terrain_table);
  EXPECT_EQ(frame::graphics_srv_resource(list_, 0).handle, g.image.handle);
  EXPECT_EQ(frame::graphics_srv_resource(list_, 1).handle, g.exposure.handle);
  EXPECT_EQ(frame::graphics_cb(list_, 12).buffer.handle, g.globals_buffer.handle);
  EXPECT_EQ(frame::graphics_cb(list_, 12).size, 5632u);
  EXPECT_EQ(frame::compute_srv_resource(list_, 10).handle, g.cubes.handle);
  EXPECT_EQ(frame::compute_uav_resource(list_, 0).handle, g.terrain_shadows.handle);

  // Registers that no range covers, and one covered but never written.
  EXPECT_EQ(frame::graphics_srv_resource(list_, 2).handle, 0u);
  EXPECT_EQ(frame::graphics_cb(list_, 11).buffer.handle, 0u);
  EXPECT_EQ(frame::graphics_cb(list_, 11).size, UINT64_MAX);
  EXPECT_EQ(frame::compute_cb(list_, 13).buffer.handle, 0u) << "the terrain table's b13 was never written";
  EXPECT_EQ(frame::compute_uav_resource(list_, 1).handle, 0u);
}

TEST_F(FrameQueriesTest, NothingBoundNothingFound) {
  EXPECT_EQ(frame::graphics_srv_resource(list_, 0).handle, 0u);
  EXPECT_EQ(frame::compute_cb(list_, 13).buffer.handle, 0u);
}

TEST_F(FrameQueriesTest, ComputeWalksStopAtTheFirstEntryWithTheComputeStage) {
  sim::Game& g = *game_;
  // Bound for all stages first, with the graphics layout: compute walks look there and stop.
  list_->game_bind_descriptor_tables(host::stage::all, g.graphics_layout, 0, 1, &g.post_table);
  list_->game_bind_descriptor_tables(host::stage::compute, g.compute_layout, 0, 1, &g.lighting_table);
  EXPECT_EQ(frame::compute_srv_resource(list_, 9).handle, 0u);
  EXPECT_EQ(frame::compute_srv_resource(list_, 0).handle, g.image.handle);
  EXPECT_EQ(frame::graphics_srv_resource(list_, 0).handle, 0u) << "graphics walks take only the 0xDF entry";
}

TEST_F(FrameQueriesTest, AParameterPastTheBoundTablesOrAnEmptyTableGivesNothing) {
  sim::Game& g = *game_;
  // A layout whose t0 lies in its second parameter, with only the first bound.
  static const host::descriptor_range ranges[2] = {
      {0, 5, 0, 1, host::stage::all_graphics, 1, host::descriptor_type::constant_buffer},
      {0, 0, 0, 2, host::stage::all_graphics, 1, host::descriptor_type::shader_resource_view}};
  host::pipeline_layout_param p[2];
  p[0].type = host::pipeline_layout_param_type::descriptor_table;
  p[0].descriptor_table = {1, &ranges[0]};
  p[1].type = host::pipeline_layout_param_type::descriptor_table;
  p[1].descriptor_table = {1, &ranges[1]};
  host::pipeline_layout layout = g.device->game_create_pipeline_layout(2, p);
  list_->game_bind_descriptor_tables(host::stage::all_graphics, layout, 0, 1, &g.post_table);
  EXPECT_EQ(frame::graphics_srv_resource(list_, 0).handle, 0u);
  const host::descriptor_table tables[2] = {g.post_table, host::descriptor_table{}};
  list_->game_bind_descriptor_tables(host::stage::all_graphics, layout, 0, 2, tables);
  EXPECT_EQ(frame::graphics_srv_resource(list_, 0).handle, 0u);
  list_->game_bind_descriptor_tables(host::stage::all_graphics, layout, 1, 1, &g.post_table);
  EXPECT_EQ(frame::graphics_srv_resource(list_, 0).handle, g.image.handle);
}

// ---- Constant rows -------------------------------------------------------------------------------

struct RowsCase {
  const char* label;
  uint64_t buffer_size;
  host::memory_heap heap;
  uint64_t offset;
  uint32_t rows;
  bool fail_map;
  bool read;
};

TEST_F(FrameQueriesTest, ConstantRowsAreReadOnlyFromUploadMemoryThatHoldsThemAll) {
  const RowsCase cases[] = {
      {"exactly fits", 1024, host::memory_heap::cpu_to_gpu, 256, 48, false, true},
      {"GPU upload heap", 1024, host::memory_heap::gpu_upload, 256, 48, false, true},
      {"one row short", 1024, host::memory_heap::cpu_to_gpu, 256, 49, false, false},
      {"offset past the end", 1024, host::memory_heap::cpu_to_gpu, 2048, 1, false, false},
      {"offset near 2^64", 1024, host::memory_heap::cpu_to_gpu, UINT64_MAX - 8, 1, false, false},
      {"GPU-only memory", 1024, host::memory_heap::gpu_only, 0, 4, false, false},
      {"read-back memory", 1024, host::memory_heap::gpu_to_cpu, 0, 4, false, false},
      {"the map fails", 1024, host::memory_heap::cpu_to_gpu, 0, 4, true, false},
  };
  sim::Device* d = game_->device;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    host::resource b = d->make_buffer(c.buffer_size, c.heap, host::usage::constant_buffer);
    std::vector<float> data(c.buffer_size / 4);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(i);
    d->write_buffer(b, 0, data.data(), c.buffer_size);
    d->fail_maps = c.fail_map;
    std::vector<frame::float4> out(c.rows, frame::float4{-1, -1, -1, -1});
    EXPECT_EQ(frame::ReadConstantRows(d, host::buffer_range{b, c.offset, 16}, c.rows, out.data()), c.read);
    d->fail_maps = false;
    if (c.read) {
      EXPECT_EQ(d->last_map_access(), host::map_access::read_only);
      EXPECT_EQ(out[0].x, static_cast<float>(c.offset / 4));
      EXPECT_EQ(out[c.rows - 1].w, static_cast<float>(c.offset / 4 + 4 * c.rows - 1));
    } else {
      EXPECT_EQ(out[0].x, -1.0f) << "nothing is written on failure";
    }
  }
  frame::float4 row;
  EXPECT_FALSE(frame::ReadConstantRows(d, host::buffer_range{}, 1, &row));
}

TEST(FrameDepthFormats, EachDepthFamilyReadsInItsOwnFormat) {
  const uint32_t cases[][2] = {{19, 21}, {20, 21}, {21, 21}, {39, 41}, {40, 41}, {41, 41}, {44, 46}, {45, 46},
                               {46, 46}, {53, 56}, {55, 56}, {56, 56}, {0, 0},   {10, 0},  {54, 0},  {57, 0}};
  for (const auto& c : cases) EXPECT_EQ(frame::depth_read_format(c[0]), c[1]) << "format " << c[0];
}

}  // namespace
