// The pipeline registry: shader hashes, the three counters, the layout copies and the register
// look-ups, driven through the host's pipeline and layout events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/core_addon.hpp"
#include "sim/game/sim_game.hpp"
#include "support/addon_fixture.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace {

using host::pipeline_subobject_type;
using Stage = pipeline_subobject_type;

// ---- The shader hash --------------------------------------------------------------------------

struct HashCase {
  const char* label;
  std::string bytes;
  uint32_t expected;
};

class ShaderHash : public ::testing::TestWithParam<HashCase> {};

TEST_P(ShaderHash, IsTheReflectedCrc32OfEveryByte) {
  const HashCase& c = GetParam();
  EXPECT_EQ(tracking::shader_hash(c.bytes.data(), c.bytes.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ShaderHash,
                         ::testing::Values(HashCase{"check_value", "123456789", 0xCBF43926u}, HashCase{"empty", "", 0u},
                                           HashCase{"one_letter", "a", 0xE8B7BE43u},
                                           HashCase{"zero_bytes_count", std::string("\0\0\0\0", 4), 0x2144DF1Cu},
                                           HashCase{"pangram", "The quick brown fox jumps over the lazy dog",
                                                    0x414FA339u}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(ShaderHashOfChosenBytecode, MatchesTheHashItWasMadeFor) {
  for (uint32_t h : {0x382CDBDBu, 0x00000000u, 0xFFFFFFFFu, 0x9A6F318Eu}) {
    std::vector<uint8_t> code = sim::bytecode_with_hash(h, 333);
    EXPECT_EQ(tracking::shader_hash(code.data(), code.size()), h);
  }
}

// ---- Pipelines ----------------------------------------------------------------------------------

// One sub-object of a pipeline under test: a stage with code of a chosen hash, or a broken one.
struct Part {
  Stage stage;
  uint32_t hash;     // the code's hash; ignored when `code` is false
  bool code = true;  // false: the description has no code pointer
  size_t size = 64;  // 0: code present but empty
};

struct CountCase {
  const char* label;
  std::vector<Part> parts;
  int counter;  // 0 compute, 1 graphics, 2 without shaders
  tracking::PipelineShaders expected;
};

class PipelineCounting : public test::AddonTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(PipelineCounting, AddsToExactlyOneCounterAndKeepsTheStageHashes) {
  const CountCase& c = GetParam();
  ASSERT_TRUE(attach());
  sim::Device* device = host->create_device();
  std::vector<std::vector<uint8_t>> codes;
  std::vector<host::shader_desc> descs(c.parts.size());
  std::vector<host::pipeline_subobject> subobjects(c.parts.size());
  codes.reserve(c.parts.size());
  for (size_t i = 0; i < c.parts.size(); ++i) {
    const Part& p = c.parts[i];
    codes.push_back(p.size == 0 ? std::vector<uint8_t>{} : sim::bytecode_with_hash(p.hash, p.size));
    descs[i].code = p.code ? codes.back().data() : nullptr;
    descs[i].code_size = codes.back().size();
    subobjects[i] = {p.stage, 1, &descs[i]};
  }
  const tracking::PipelineCounts before = tracking::pipeline_counts();
  host::pipeline pipeline =
      device->game_create_pipeline({}, static_cast<uint32_t>(subobjects.size()), subobjects.data());

  const tracking::PipelineCounts after = tracking::pipeline_counts();
  const uint32_t deltas[3] = {after.compute - before.compute, after.graphics - before.graphics,
                              after.without_shaders - before.without_shaders};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(deltas[i], i == c.counter ? 1u : 0u) << "counter " << i;
  EXPECT_EQ(after.live, before.live + 1);

  tracking::PipelineShaders s;
  ASSERT_TRUE(tracking::shaders_of(pipeline, &s));
  EXPECT_EQ(s.vs, c.expected.vs);
  EXPECT_EQ(s.hs, c.expected.hs);
  EXPECT_EQ(s.ds, c.expected.ds);
  EXPECT_EQ(s.gs, c.expected.gs);
  EXPECT_EQ(s.ps, c.expected.ps);
  EXPECT_EQ(s.cs, c.expected.cs);
  EXPECT_EQ(tracking::compute_shader_of(pipeline), c.expected.cs);
  EXPECT_EQ(tracking::pixel_shader_of(pipeline), c.expected.ps);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PipelineCounting,
    ::testing::Values(
        CountCase{"compute_over_graphics",
                  {{Stage::vertex_shader, 0x11111111},
                   {Stage::pixel_shader, 0x22222222},
                   {Stage::compute_shader, 0x33333333}},
                  0,
                  {0x11111111, 0, 0, 0, 0x22222222, 0x33333333}},
        CountCase{
            "vertex_and_pixel", {{Stage::vertex_shader, 0xA}, {Stage::pixel_shader, 0xB}}, 1, {0xA, 0, 0, 0, 0xB, 0}},
        CountCase{"pixel_only", {{Stage::pixel_shader, 0x382CDBDB}}, 1, {0, 0, 0, 0, 0x382CDBDB, 0}},
        CountCase{"geometry_only", {{Stage::geometry_shader, 0x44}}, 2, {0, 0, 0, 0x44, 0, 0}},
        CountCase{
            "hull_and_domain", {{Stage::hull_shader, 0x55}, {Stage::domain_shader, 0x66}}, 2, {0, 0x55, 0x66, 0, 0, 0}},
        CountCase{"compute_without_code", {{Stage::compute_shader, 0x77, false}}, 2, {}},
        CountCase{"compute_with_empty_code", {{Stage::compute_shader, 0x77, true, 0}}, 2, {}},
        CountCase{
            "later_stage_wins", {{Stage::pixel_shader, 0x1}, {Stage::pixel_shader, 0x2}}, 1, {0, 0, 0, 0, 0x2, 0}},
        CountCase{"empty_later_stage_keeps_earlier",
                  {{Stage::pixel_shader, 0x1}, {Stage::pixel_shader, 0x2, false}},
                  1,
                  {0, 0, 0, 0, 0x1, 0}},
        CountCase{"unknown_subobject_ignored",
                  {{static_cast<Stage>(7), 0x99}, {Stage::vertex_shader, 0x5}},
                  1,
                  {0x5, 0, 0, 0, 0, 0}},
        CountCase{"no_subobjects", {}, 2, {}}),
    [](const auto& p) { return std::string(p.param.label); });

using PipelineRegistry = test::AddonTest;

TEST_F(PipelineRegistry, QueriesAnswerZeroForUnknownAndForAbsentStages) {
  ASSERT_TRUE(attach());
  sim::Device* device = host->create_device();
  host::pipeline graphics =
      device->game_create_shader_pipeline(Stage::pixel_shader, sim::bytecode_with_hash(0xABCD1234));
  host::pipeline compute =
      device->game_create_shader_pipeline(Stage::compute_shader, sim::bytecode_with_hash(0x9A6F318E));
  EXPECT_EQ(tracking::compute_shader_of(graphics), 0u);
  EXPECT_EQ(tracking::pixel_shader_of(graphics), 0xABCD1234u);
  EXPECT_EQ(tracking::compute_shader_of(compute), 0x9A6F318Eu);
  EXPECT_EQ(tracking::pixel_shader_of(compute), 0u);
  EXPECT_EQ(tracking::compute_shader_of({0xDEAD0000}), 0u);
  EXPECT_EQ(tracking::pixel_shader_of({0xDEAD0000}), 0u);
  tracking::PipelineShaders s;
  EXPECT_FALSE(tracking::shaders_of({0xDEAD0000}, &s));
}

TEST_F(PipelineRegistry, DestroyForgetsTheRecordButNotTheCounters) {
  ASSERT_TRUE(attach());
  sim::Device* device = host->create_device();
  host::pipeline p = device->game_create_shader_pipeline(Stage::compute_shader, sim::bytecode_with_hash(0x146B747C));
  EXPECT_EQ(tracking::compute_shader_of(p), 0x146B747Cu);  // this thread now has the answer cached
  device->game_destroy_pipeline(p);
  EXPECT_EQ(tracking::compute_shader_of(p), 0u);
  const tracking::PipelineCounts counts = tracking::pipeline_counts();
  EXPECT_EQ(counts.compute, 1u);
  EXPECT_EQ(counts.live, 0u);
  device->game_destroy_pipeline(p);  // a second destroy of the same handle is harmless
  EXPECT_EQ(tracking::pipeline_counts().live, 0u);
}

TEST_F(PipelineRegistry, AReusedHandleOverwritesTheOldRecord) {
  ASSERT_TRUE(attach());
  sim::Device* device = host->create_device();
  std::vector<uint8_t> first = sim::bytecode_with_hash(0x01010101), second = sim::bytecode_with_hash(0x02020202);
  host::shader_desc d{first.data(), first.size(), nullptr};
  host::pipeline_subobject so{Stage::compute_shader, 1, &d};
  const host::pipeline handle{0x5000};
  host->fire<host::event::init_pipeline>(static_cast<host::device*>(device), host::pipeline_layout{}, 1u,
                                         static_cast<const host::pipeline_subobject*>(&so), handle);
  EXPECT_EQ(tracking::compute_shader_of(handle), 0x01010101u);  // cached by this thread
  d = {second.data(), second.size(), nullptr};
  so = {Stage::pixel_shader, 1, &d};
  host->fire<host::event::init_pipeline>(static_cast<host::device*>(device), host::pipeline_layout{}, 1u,
                                         static_cast<const host::pipeline_subobject*>(&so), handle);
  tracking::PipelineShaders s;
  ASSERT_TRUE(tracking::shaders_of(handle, &s));
  EXPECT_EQ(s.cs, 0u);
  EXPECT_EQ(s.ps, 0x02020202u);
  EXPECT_EQ(tracking::pipeline_counts().live, 1u);
}

TEST_F(PipelineRegistry, HandlersCountUnderCapture) {
  ASSERT_TRUE(attach());
  sim::Device* device = host->create_device();
  addon().base.timing.on.store(true);
  base::HandlerTiming* mine = base::thread_timing();
  const uint64_t before = mine->counters[base::category_count + static_cast<int>(base::Category::capture)].load();
  host::pipeline p = device->game_create_shader_pipeline(Stage::compute_shader, sim::bytecode_with_hash(0x1));
  device->game_destroy_pipeline(p);
  host::pipeline_layout l = device->game_create_pipeline_layout(0, nullptr);
  device->game_destroy_pipeline_layout(l);
  addon().base.timing.on.store(false);
  EXPECT_EQ(mine->counters[base::category_count + static_cast<int>(base::Category::capture)].load() - before, 4u);
}

// ---- Layouts and register look-ups ------------------------------------------------------------

using D = host::descriptor_type;
using P = host::pipeline_layout_param_type;

host::descriptor_range range(uint32_t binding, uint32_t reg, uint32_t space, uint32_t count, D type) {
  host::descriptor_range r;
  r.binding = binding;
  r.dx_register_index = reg;
  r.dx_register_space = space;
  r.count = count;
  r.type = type;
  return r;
}

// A layout of seven parameters that exercises every rule of the look-ups:
//   0 push constants b0
//   1 push descriptors (a root constant buffer) b1
//   2 table: b2..b3 @0, t0..t3 @2, b5 in space 1 @6
//   3 table with static samplers: u0..u1 @0, t10 (buffer view) @2
//   4 table: b2 @5 (covers b2 again: parameter 2 comes first), b7 @9
//   5 push descriptors with ranges: b8 @0 (not a table)
//   6 push descriptors with static samplers: t12 @0 (not a table)
class LayoutLookups : public test::AddonTest {
 protected:
  void SetUp() override {
    test::AddonTest::SetUp();
    ASSERT_TRUE(attach());
    device = host->create_device();
    table2 = {range(0, 2, 0, 2, D::constant_buffer), range(2, 0, 0, 4, D::shader_resource_view),
              range(6, 5, 1, 1, D::constant_buffer)};
    table4 = {range(5, 2, 0, 1, D::constant_buffer), range(9, 7, 0, 1, D::constant_buffer)};
    table5 = {range(0, 8, 0, 1, D::constant_buffer)};
    sampled3 = {{range(0, 0, 0, 2, D::unordered_access_view), nullptr},
                {range(2, 10, 0, 1, D::buffer_shader_resource_view), nullptr}};
    sampled6 = {{range(0, 12, 0, 1, D::shader_resource_view), nullptr}};
    params.resize(7);
    params[0].type = P::push_constants;
    params[0].push_constants.dx_register_index = 0;
    params[1].type = P::push_descriptors;
    params[1].push_descriptors = range(0, 1, 0, 1, D::constant_buffer);
    params[2].type = P::descriptor_table;
    params[2].descriptor_table = {static_cast<uint32_t>(table2.size()), table2.data()};
    params[3].type = P::descriptor_table_with_static_samplers;
    params[3].descriptor_table_with_static_samplers = {static_cast<uint32_t>(sampled3.size()), sampled3.data()};
    params[4].type = P::descriptor_table;
    params[4].descriptor_table = {static_cast<uint32_t>(table4.size()), table4.data()};
    params[5].type = P::push_descriptors_with_ranges;
    params[5].descriptor_table = {static_cast<uint32_t>(table5.size()), table5.data()};
    params[6].type = P::push_descriptors_with_static_samplers;
    params[6].descriptor_table_with_static_samplers = {static_cast<uint32_t>(sampled6.size()), sampled6.data()};
    layout = device->game_create_pipeline_layout(static_cast<uint32_t>(params.size()), params.data());
  }

  sim::Device* device = nullptr;
  std::vector<host::descriptor_range> table2, table4, table5;
  std::vector<host::descriptor_range_with_static_samplers> sampled3, sampled6;
  std::vector<host::pipeline_layout_param> params;
  host::pipeline_layout layout;
};

struct LookupCase {
  const char* label;
  char kind;  // 'b', 't' or 'u'
  uint32_t reg;
  bool found;
  uint32_t param, offset;
};

class RegisterLookup : public LayoutLookups, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(RegisterLookup, FindsTheFirstTableRangeInSpaceZero) {
  const LookupCase& c = GetParam();
  tracking::TableSlot slot{99, 99};
  bool found = c.kind == 'b'   ? tracking::find_constant_buffer_slot(layout, c.reg, &slot)
               : c.kind == 't' ? tracking::find_shader_resource_slot(layout, c.reg, &slot)
                               : tracking::find_unordered_access_slot(layout, c.reg, &slot);
  ASSERT_EQ(found, c.found);
  if (!found) return;
  EXPECT_EQ(slot.param_index, c.param);
  EXPECT_EQ(slot.offset, c.offset);
}

INSTANTIATE_TEST_SUITE_P(Table, RegisterLookup,
                         ::testing::Values(LookupCase{"b2_first_of_two_covering_ranges", 'b', 2, true, 2, 0},
                                           LookupCase{"b3_second_register_of_range", 'b', 3, true, 2, 1},
                                           LookupCase{"b7_later_table", 'b', 7, true, 4, 9},
                                           LookupCase{"b0_push_constants_not_found", 'b', 0, false, 0, 0},
                                           LookupCase{"b1_root_descriptor_not_found", 'b', 1, false, 0, 0},
                                           LookupCase{"b5_space_one_not_found", 'b', 5, false, 0, 0},
                                           LookupCase{"b8_push_ranges_not_a_table", 'b', 8, false, 0, 0},
                                           LookupCase{"b4_between_ranges", 'b', 4, false, 0, 0},
                                           LookupCase{"t0_texture_range", 't', 0, true, 2, 2},
                                           LookupCase{"t3_last_of_range", 't', 3, true, 2, 5},
                                           LookupCase{"t4_past_range", 't', 4, false, 0, 0},
                                           LookupCase{"t10_buffer_view_in_sampler_table", 't', 10, true, 3, 2},
                                           LookupCase{"t12_push_with_samplers_not_a_table", 't', 12, false, 0, 0},
                                           LookupCase{"u1_in_sampler_table", 'u', 1, true, 3, 1},
                                           LookupCase{"u2_past_range", 'u', 2, false, 0, 0},
                                           LookupCase{"texture_range_is_not_unordered_access", 'u', 3, false, 0, 0}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(LayoutLookups, FirstRangeOfEachParameter) {
  struct Case {
    uint32_t param;
    bool found;
    uint32_t reg, space;
  } cases[] = {{0, false, 0, 0}, {1, true, 1, 0},  {2, true, 2, 0},  {3, true, 0, 0},    {4, true, 2, 0},
               {5, true, 8, 0},  {6, true, 12, 0}, {7, false, 0, 0}, {1000, false, 0, 0}};
  for (const Case& c : cases) {
    uint32_t reg = 77, space = 77;
    ASSERT_EQ(tracking::first_range_of(layout, c.param, &reg, &space), c.found) << "parameter " << c.param;
    if (!c.found) continue;
    EXPECT_EQ(reg, c.reg) << "parameter " << c.param;
    EXPECT_EQ(space, c.space) << "parameter " << c.param;
  }
  uint32_t reg = 0, space = 0;
  EXPECT_FALSE(tracking::first_range_of({0xBAD}, 0, &reg, &space));
  // That answer is cached; the layout made under that handle afterwards is still found.
  host->fire<host::event::init_pipeline_layout>(static_cast<host::device*>(device), 1u,
                                                static_cast<const host::pipeline_layout_param*>(&params[1]),
                                                host::pipeline_layout{0xBAD});
  ASSERT_TRUE(tracking::first_range_of({0xBAD}, 0, &reg, &space));
  EXPECT_EQ(reg, 1u);
}

TEST_F(LayoutLookups, TheCopyOutlivesTheGamesArrays) {
  // The game may free its parameter arrays right after creation.
  table2.assign(table2.size(), range(0, 40, 0, 1, D::constant_buffer));
  sampled3.clear();
  tracking::TableSlot slot;
  ASSERT_TRUE(tracking::find_constant_buffer_slot(layout, 2, &slot));
  EXPECT_EQ(slot.param_index, 2u);
  ASSERT_TRUE(tracking::find_unordered_access_slot(layout, 0, &slot));
  EXPECT_EQ(slot.param_index, 3u);
}

TEST_F(LayoutLookups, ARecreatedLayoutReplacesAndADestroyedOneIsForgotten) {
  uint32_t reg = 0, space = 0;
  EXPECT_FALSE(tracking::first_range_of(layout, 0, &reg, &space)) << "root constants have no range";
  std::vector<host::descriptor_range> other = {range(3, 2, 0, 1, D::constant_buffer)};
  host::pipeline_layout_param p;
  p.type = P::descriptor_table;
  p.descriptor_table = {1, other.data()};
  host->fire<host::event::init_pipeline_layout>(static_cast<host::device*>(device), 1u,
                                                static_cast<const host::pipeline_layout_param*>(&p), layout);
  tracking::TableSlot slot;
  ASSERT_TRUE(tracking::find_constant_buffer_slot(layout, 2, &slot));
  EXPECT_EQ(slot.param_index, 0u);
  EXPECT_EQ(slot.offset, 3u);
  EXPECT_FALSE(tracking::find_shader_resource_slot(layout, 0, &slot));
  ASSERT_TRUE(tracking::first_range_of(layout, 0, &reg, &space)) << "the new layout's first parameter";
  EXPECT_EQ(reg, 2u);

  device->game_destroy_pipeline_layout(layout);
  EXPECT_FALSE(tracking::find_constant_buffer_slot(layout, 2, &slot));
  EXPECT_FALSE(tracking::first_range_of(layout, 0, &reg, &space));
}

TEST_F(LayoutLookups, ARangeAtTheTopOfTheRegisterNumbersDoesNotWrap) {
  std::vector<host::descriptor_range> top = {range(0, 0xFFFFFFF0u, 0, 0x20, D::constant_buffer)};
  host::pipeline_layout_param p;
  p.type = P::descriptor_table;
  p.descriptor_table = {1, top.data()};
  host::pipeline_layout l = device->game_create_pipeline_layout(1, &p);
  tracking::TableSlot slot;
  EXPECT_FALSE(tracking::find_constant_buffer_slot(l, 3, &slot));
  ASSERT_TRUE(tracking::find_constant_buffer_slot(l, 0xFFFFFFF5u, &slot));
  EXPECT_EQ(slot.offset, 5u);
}

}  // namespace
