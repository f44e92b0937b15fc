// What the game's dispatches and draws see after commands of the add-on's in between: the
// simulated list works out Direct3D 12's bound state (one pipeline slot; compute and graphics
// roots, cleared by a change of root signature) and reports every way a use sees other than the
// game bound. And the add-on's own dispatches: one that may read a parameter of its layout that
// nothing set since the layout was bound is refused and reported.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/host/sim_bound_state.hpp"
#include "sim/host/sim_host.hpp"

namespace {

class BoundStateTest : public ::testing::Test {
 protected:
  // The game's compute work as it stands before the add-on records: its pipeline, a table at
  // parameter 0, a constant buffer pushed at 1 and four constants at 2, all of its own layout.
  void game_setup() {
    list->game_bind_pipeline(host::pipeline_stage::all, game_pipeline);
    list->game_bind_descriptor_tables(host::stage::compute, game_layout, 0, 1, &game_table);
    list->game_push_cbv(host::stage::compute, game_layout, 1, game_constants);
    list->game_push_constants(host::stage::compute, game_layout, 2, 0, 4, game_values);
  }
  // What the add-on puts back, as the injection does after the light.
  void put_back(host::command_list* l) {
    l->bind_pipeline(host::pipeline_stage::all, game_pipeline);
    l->bind_descriptor_tables(host::stage::compute, game_layout, 0, 1, &game_table);
    host::descriptor_table_update u;
    u.count = 1;
    u.type = host::descriptor_type::constant_buffer;
    u.descriptors = &game_constants;
    l->push_descriptors(host::stage::compute, game_layout, 1, u);
    l->push_constants(host::stage::compute, game_layout, 2, 0, 4, game_values);
  }
  // The add-on's own compute pass: its pipeline and a push with its own layout.
  void light_pass(host::command_list* l) {
    l->bind_pipeline(host::pipeline_stage::all, light_pipeline);
    host::buffer_range b0{light_buffer, 0, 2048};
    host::descriptor_table_update u;
    u.count = 1;
    u.type = host::descriptor_type::constant_buffer;
    u.descriptors = &b0;
    l->push_descriptors(host::stage::compute, light_layout, 0, u);
    l->dispatch(8, 8, 1);
  }

  sim::Host host;
  sim::Device* device = host.create_device();
  sim::CommandList* list = host.create_command_list(device);
  host::pipeline game_pipeline{0x1000}, light_pipeline{0x2000};
  host::pipeline_layout game_layout{0x3000}, light_layout{0x4000};
  host::descriptor_table game_table{0x5000};
  host::resource game_buffer{0x6000}, light_buffer{0x7000};
  host::buffer_range game_constants{game_buffer, 256, 512};
  uint32_t game_values[4] = {1, 2, 3, 4};
};

TEST_F(BoundStateTest, TheGamesNextDispatchSeesWhatTheGameBound) {
  struct Case {
    const char* label;
    std::function<void(host::command_list*)> addon;  // what the add-on records before the dispatch
    std::vector<std::string> faults;                 // a part of each line expected, in order
  } cases[] = {
      {"nothing in between", [](host::command_list*) {}, {}},
      {"the light, then everything put back",
       [&](host::command_list* l) {
         light_pass(l);
         put_back(l);
       },
       {}},
      {"the light's pipeline left bound",
       [&](host::command_list* l) { l->bind_pipeline(host::pipeline_stage::all, light_pipeline); },
       {"pipeline 0x2000, the game bound 0x1000"}},
      {"a push of the light's layout, only the pipeline put back",
       [&](host::command_list* l) {
         light_pass(l);
         l->bind_pipeline(host::pipeline_stage::all, game_pipeline);
       },
       {"compute layout 0x4000, the game's 0x3000",
        "compute parameter 0 holds descriptors of type 6 from 0 {0x7000, 0, 2048}, the game bound table 0x5000",
        "compute parameter 1 unbound", "compute parameter 2 unbound"}},
      {"the game's layout back, but not its pushes",
       [&](host::command_list* l) {
         light_pass(l);
         l->bind_pipeline(host::pipeline_stage::all, game_pipeline);
         l->bind_descriptor_tables(host::stage::compute, game_layout, 0, 1, &game_table);
       },
       {"compute parameter 1 unbound, the game bound descriptors of type 6 from 0 {0x6000, 256, 512}",
        "compute parameter 2 unbound, the game bound constants 0x1 0x2 0x3 0x4"}},
      {"one constant of the game's changed",
       [&](host::command_list* l) {
         const uint32_t other = 9;
         l->push_constants(host::stage::compute, game_layout, 2, 1, 1, &other);
       },
       {"compute parameter 2 holds constants 0x1 0x9 0x3 0x4, the game bound constants 0x1 0x2 0x3 0x4"}},
      {"graphics-only tables of another layout do not reach the compute root",
       [&](host::command_list* l) {
         host::descriptor_table other{0x8000};
         l->bind_descriptor_tables(host::stage::all_graphics, light_layout, 0, 1, &other);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    list->game_reset();
    game_setup();
    c.addon(list);
    list->game_dispatch(16, 16, 1);
    const std::vector<std::string> faults = list->game_state_faults();
    ASSERT_EQ(faults.size(), c.faults.size()) << (faults.empty() ? "" : faults[0]);
    for (size_t i = 0; i < faults.size(); ++i) {
      EXPECT_NE(faults[i].find(c.faults[i]), std::string::npos) << faults[i];
      EXPECT_EQ(faults[i].rfind("dispatch at command ", 0), 0u) << faults[i];
    }
  }
}

TEST_F(BoundStateTest, DrawsSeeTheGraphicsRootAndEachUseIsJudgedAtItsPlace) {
  const host::descriptor_table post_table{0x9000};
  list->game_bind_pipeline(host::pipeline_stage::all, game_pipeline);
  list->game_bind_descriptor_tables(host::stage::all_graphics, game_layout, 0, 1, &post_table);
  list->game_draw(3);  // before the add-on: nothing to find
  light_pass(list);    // compute only, but it takes the one pipeline slot
  list->game_draw(3);
  list->bind_pipeline(host::pipeline_stage::all, game_pipeline);
  list->game_draw(3);

  const std::vector<sim::GameUse> uses = sim::game_uses(list->commands());
  ASSERT_EQ(uses.size(), 3u);  // the add-on's dispatch is not a use of the game's
  EXPECT_EQ(uses[1].seen.pipeline, light_pipeline.handle);
  EXPECT_EQ(uses[1].game.pipeline, game_pipeline.handle);
  EXPECT_EQ(uses[1].seen.graphics, uses[1].game.graphics);
  EXPECT_EQ(uses[1].seen.compute.layout, light_layout.handle);  // what the draw does not look at

  const std::vector<std::string> faults = list->game_state_faults();
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0], "draw at command 6: pipeline 0x2000, the game bound 0x1000");
}

// The add-on's pipeline on the device, with a layout of three push parameters.
class UnsetParameterTest : public ::testing::Test {
 protected:
  UnsetParameterTest() {
    host::pipeline_layout_param p[3];
    for (auto& param : p) {
      param.type = host::pipeline_layout_param_type::push_descriptors;
      param.push_descriptors = {0, 0, 0, 1, host::stage::compute, 1, host::descriptor_type::constant_buffer};
    }
    EXPECT_TRUE(device->create_pipeline_layout(3, p, &layout));
    EXPECT_TRUE(device->create_pipeline_layout(3, p, &other_layout));
    const std::vector<uint8_t> code(64, 0x5A);
    host::shader_desc shader;
    shader.code = code.data();
    shader.code_size = code.size();
    host::pipeline_subobject so{host::pipeline_subobject_type::compute_shader, 1, &shader};
    EXPECT_TRUE(device->create_pipeline(layout, 1, &so, &pipeline));
    EXPECT_TRUE(device->create_pipeline(layout, 1, &so, &second_pipeline));
  }
  void push(sim::CommandList* l, host::pipeline_layout with, uint32_t param, uint32_t stages = host::stage::compute) {
    host::buffer_range range{buffer, 0, 256};
    host::descriptor_table_update u;
    u.count = 1;
    u.type = host::descriptor_type::constant_buffer;
    u.descriptors = &range;
    l->push_descriptors(stages, with, param, u);
  }

  sim::Host host;
  sim::Device* device = host.create_device();
  sim::CommandList* list = host.create_command_list(device);
  host::pipeline_layout layout, other_layout;
  host::pipeline pipeline, second_pipeline;
  host::resource buffer{0x7000};
};

TEST_F(UnsetParameterTest, TheAddonsDispatchNeedsEveryParameterSetSinceItsLayoutWasBound) {
  struct Case {
    const char* label;
    std::function<void(sim::CommandList*)> record;  // everything before the add-on's one dispatch
    const char* fault;                              // a part of the line expected; empty: none
  } cases[] = {
      {"all three pushed",
       [&](sim::CommandList* l) {
         l->bind_pipeline(host::pipeline_stage::compute_shader, pipeline);
         for (uint32_t i = 0; i < 3; ++i) push(l, layout, i);
       },
       ""},
      {"pushed before the pipeline was bound, and kept across another pipeline",
       [&](sim::CommandList* l) {
         for (uint32_t i = 0; i < 3; ++i) push(l, layout, i);
         l->bind_pipeline(host::pipeline_stage::compute_shader, second_pipeline);
         l->bind_pipeline(host::pipeline_stage::compute_shader, pipeline);
       },
       ""},
      {"a table bound over two of them",
       [&](sim::CommandList* l) {
         l->bind_pipeline(host::pipeline_stage::compute_shader, pipeline);
         const host::descriptor_table tables[2] = {{0x9000}, {0x9040}};
         l->bind_descriptor_tables(host::stage::compute, layout, 1, 2, tables);
         push(l, layout, 0);
       },
       ""},
      {"the last one left out",
       [&](sim::CommandList* l) {
         l->bind_pipeline(host::pipeline_stage::compute_shader, pipeline);
         push(l, layout, 0);
         push(l, layout, 1);
       },
       "refused: parameter(s) 2 of layout"},
      {"nothing set at all",
       [&](sim::CommandList* l) { l->bind_pipeline(host::pipeline_stage::compute_shader, pipeline); },
       "refused: parameter(s) 0, 1, 2 of layout"},
      {"another layout's push in between clears the root",
       [&](sim::CommandList* l) {
         l->bind_pipeline(host::pipeline_stage::compute_shader, pipeline);
         for (uint32_t i = 0; i < 3; ++i) push(l, layout, i);
         push(l, other_layout, 0);
         push(l, layout, 1);
       },
       "refused: parameter(s) 0, 2 of layout"},
      {"the game's dispatch between does not count, its pushes do",
       [&](sim::CommandList* l) {
         l->bind_pipeline(host::pipeline_stage::compute_shader, pipeline);
         for (uint32_t i = 0; i < 3; ++i) push(l, layout, i);
         host::buffer_range range{buffer, 0, 256};
         l->game_push_cbv(host::stage::compute, other_layout, 0, range);
         l->game_dispatch(1, 1, 1);
         l->bind_pipeline(host::pipeline_stage::compute_shader, pipeline);
       },
       "(the compute root holds layout"},
      {"pushed for the graphics stages only",
       [&](sim::CommandList* l) {
         l->bind_pipeline(host::pipeline_stage::compute_shader, pipeline);
         for (uint32_t i = 0; i < 3; ++i) push(l, layout, i, host::stage::pixel);
       },
       "refused: parameter(s) 0, 1, 2 of layout"},
      {"a pipeline the device never made",
       [&](sim::CommandList* l) { l->bind_pipeline(host::pipeline_stage::compute_shader, host::pipeline{0x12345}); },
       "pipeline 0x12345 is none of the device's"},
  };
  size_t faults_before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    list->clear_commands();  // a list starts with nothing bound
    c.record(list);
    list->dispatch(4, 4, 1);
    const std::vector<std::string> faults = list->unbound_parameter_faults();
    const std::vector<sim::Command> commands = list->commands();
    ASSERT_FALSE(commands.empty());
    const bool expected = c.fault[0] != '\0';
    EXPECT_EQ(commands.back().refused, expected);
    ASSERT_EQ(faults.size(), expected ? 1u : 0u) << (faults.empty() ? "" : faults[0]);
    if (expected) {
      EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
      EXPECT_EQ(faults[0].rfind("the add-on's dispatch at command ", 0), 0u) << faults[0];
    }
    // The device and the host keep every line, and the device's errors begin with them.
    faults_before += expected ? 1 : 0;
    EXPECT_EQ(device->dispatch_faults().size(), faults_before);
    EXPECT_EQ(host.dispatch_faults().size(), faults_before);
    EXPECT_EQ(device->gpu_errors().size(), faults_before);
  }
}

TEST_F(UnsetParameterTest, WhatOneListSetDoesNotReachAnother) {
  list->bind_pipeline(host::pipeline_stage::compute_shader, pipeline);
  for (uint32_t i = 0; i < 3; ++i) push(list, layout, i);
  list->dispatch(1, 1, 1);
  sim::CommandList* other = host.create_command_list(device);
  other->bind_pipeline(host::pipeline_stage::compute_shader, pipeline);
  other->dispatch(1, 1, 1);
  EXPECT_TRUE(list->unbound_parameter_faults().empty());
  EXPECT_EQ(other->unbound_parameter_faults().size(), 1u);
}

}  // namespace
