// The game's state after the light: the light's passes replace the pipeline and the compute root,
// and the injection binds back what the game had, so that the game's next dispatch and draw see
// their own pipeline, tables, pushes and push constants (the simulated host replays the list
// under Direct3D 12's rules and says where they do not).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core_addon.hpp"
#include "sim/game/sim_game.hpp"
#include "sim/host/sim_bound_state.hpp"
#include "support/game_fixture.hpp"

namespace {

// What the game has bound for its compute work before the post-processing draw, after its
// lighting pass (whose table stays bound when the game binds nothing more).
struct ComputeCase {
  const char* name;     // test label
  bool tables;          // a descriptor table
  bool pushes;          // two pushed descriptors (a constant buffer and a view)
  bool push_constants;  // four root constants
};

class RestoreTest : public test::GameTest, public ::testing::WithParamInterface<ComputeCase> {
 protected:
  // A compute layout of the game's with every kind of parameter: a table (b13, t9, t10, u0), a
  // pushed constant buffer (b0), a pushed view (t0) and four root constants (b1).
  host::pipeline_layout game_compute_layout(sim::Game& g) {
    static const host::descriptor_range table[3] = {
        {0, 13, 0, 1, host::stage::compute, 1, host::descriptor_type::constant_buffer},
        {1, 9, 0, 2, host::stage::compute, 1, host::descriptor_type::shader_resource_view},
        {3, 0, 0, 1, host::stage::compute, 1, host::descriptor_type::unordered_access_view}};
    host::pipeline_layout_param p[4];
    p[0].type = host::pipeline_layout_param_type::descriptor_table;
    p[0].descriptor_table = {3, table};
    p[1].type = host::pipeline_layout_param_type::push_descriptors;
    p[1].push_descriptors = {0, 0, 0, 1, host::stage::compute, 1, host::descriptor_type::constant_buffer};
    p[2].type = host::pipeline_layout_param_type::push_descriptors;
    p[2].push_descriptors = {0, 0, 0, 1, host::stage::compute, 1, host::descriptor_type::shader_resource_view};
    p[3].type = host::pipeline_layout_param_type::push_constants;
    p[3].push_constants = {0, 1, 0, 4, host::stage::compute};
    return g.device->game_create_pipeline_layout(4, p);
  }
};

size_t lights_in(const std::vector<sim::Command>& commands) {
  size_t n = 0;
  for (const sim::Command& c : commands)
    n += c.kind == sim::CommandKind::begin_debug_event && c.label == "GLMV volumetric light";
  return n;
}

TEST_P(RestoreTest, TheGamesNextDispatchAndDrawSeeTheirOwnState) {
  const ComputeCase& c = GetParam();
  sim::Game& g = make_game();
  for (int i = 0; i < 3; ++i) g.play_frame();  // the game's data handed over
  const host::pipeline_layout layout = game_compute_layout(g);

  sim::CommandList* l = g.lists[0];
  l->game_reset();
  l->clear_commands();
  g.record_gbuffer(l);
  g.record_depth_copy(l);
  g.record_cascades(l);
  g.record_lighting(l);
  g.record_terrain(l);
  if (c.tables) l->game_bind_descriptor_tables(host::stage::compute, layout, 0, 1, &g.lighting_table);
  if (c.pushes) {
    l->game_push_cbv(host::stage::compute, layout, 1, {g.globals_buffer, 256, 1024});
    host::descriptor_table_update view{{}, 0, 0, 1, host::descriptor_type::shader_resource_view, &g.atlas_srv};
    l->game_push_descriptors(host::stage::compute, layout, 2, view);
  }
  if (c.push_constants) {
    const uint32_t values[4] = {7, 8, 9, 10};
    l->game_push_constants(host::stage::compute, layout, 3, 0, 2, values);
    l->game_push_constants(host::stage::compute, layout, 3, 2, 2, values + 2);
  }
  g.record_post(l);  // the light goes in here
  // The game's next commands bind nothing but a compute pipeline: what they see is what the
  // light left behind.
  l->game_bind_pipeline(host::pipeline_stage::all, g.lighting_pipeline);
  l->game_dispatch(4, 4, 1);
  l->game_bind_pipeline(host::pipeline_stage::all, g.post_pipeline);
  l->game_draw(3);

  const std::vector<sim::Command> commands = l->commands();
  ASSERT_EQ(lights_in(commands), 1u) << "the light went in";
  EXPECT_EQ(l->game_state_faults(), std::vector<std::string>{});

  // The same list without what the injection bound back after the light's passes: the game would
  // see the light's pipeline and root. (So the check above is one that can fail.)
  std::vector<sim::Command> without_restore;
  bool after_light = false;
  for (const sim::Command& cmd : commands) {
    if (cmd.by_addon && cmd.kind == sim::CommandKind::end_debug_event) after_light = true;
    const bool restoring =
        after_light && cmd.by_addon &&
        (cmd.kind == sim::CommandKind::bind_pipeline || cmd.kind == sim::CommandKind::push_constants ||
         cmd.kind == sim::CommandKind::push_descriptors || cmd.kind == sim::CommandKind::bind_descriptor_tables);
    if (!restoring) without_restore.push_back(cmd);
  }
  size_t differences = 0;
  for (const sim::GameUse& use : sim::game_uses(without_restore)) differences += sim::state_differences(use).size();
  EXPECT_GT(differences, 0u);
}

const ComputeCase compute_cases[] = {
    {"TablesPushesAndConstants", true, true, true},
    {"TablesAlone", true, false, false},
    {"OnlyTheLightingPassesTable", false, false, false},
};

INSTANTIATE_TEST_SUITE_P(GameState, RestoreTest, ::testing::ValuesIn(compute_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
