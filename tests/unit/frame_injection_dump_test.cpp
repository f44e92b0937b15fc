// The developer's lights dump taken in the game's frame: armed with the developer section's
// button, its copy recorded into each list the light goes into (after the light's passes, before
// the game's state is put back), written once a copy has come back, and kept armed across frames
// in which the light stays out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/core_addon.hpp"
#include "diagnostics/diagnostics_developer.hpp"
#include "sim/game/sim_game.hpp"
#include "support/game_fixture.hpp"

namespace {

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// What the add-on recorded into a list after the light's passes (its closing debug event).
struct AfterTheLight {
  size_t lights = 0;          // the light's passes recorded
  size_t dump_copies = 0;     // copies into the lights dump's read-back ring
  size_t pipeline_binds = 0;  // pipelines bound by the add-on after the dump's copies
};

AfterTheLight after_the_light(const std::vector<sim::Command>& commands, uint64_t ring) {
  AfterTheLight out;
  bool after_light = false;
  for (const sim::Command& c : commands) {
    if (!c.by_addon) continue;
    if (c.kind == sim::CommandKind::begin_debug_event && c.label == "GLMV volumetric light") ++out.lights;
    if (c.kind == sim::CommandKind::end_debug_event) after_light = true;
    if (!after_light) continue;
    if (c.kind == sim::CommandKind::copy_buffer_region && c.dest == ring) ++out.dump_copies;
    if (c.kind == sim::CommandKind::bind_pipeline && out.dump_copies > 0) ++out.pipeline_binds;
  }
  return out;
}

class LightsDumpInTheFrame : public test::GameTest {
 protected:
  // The game played until its data is all there, the developer tools open, the data folder made.
  sim::Game& start() {
    std::filesystem::create_directories(addon_dir + "Sunweft");
    sim::Game& g = make_game();
    for (int i = 0; i < 3; ++i) g.play_frame();
    host->ui.open_header("Developer tools", true);
    return g;
  }
  void press_dump() {
    host->ui.press("Dump the game's lights");
    host->draw_overlay(game_->runtime);
  }
  bool armed() { return addon().developer.LightsDumpArmed.load(); }
  std::string status() { return diagnostics::LightsDumpStatus().c_str(); }
  uint64_t ring_copies() {
    std::lock_guard<std::mutex> lock(addon().renderer.lock);
    return addon().renderer.lights_dump_ring.copies;
  }
  uint64_t ring_buffer() {
    std::lock_guard<std::mutex> lock(addon().renderer.lock);
    return addon().renderer.lights_dump_ring.buffer.handle;
  }
  std::string file() const { return addon_dir + "Sunweft/lights_dump.txt"; }

  // One frame recorded into list 0 by hand, with the game's own commands after the
  // post-processing draw, so that what they see of the light's state can be checked.
  void record_frame_with_commands_after_the_post() {
    sim::Game& g = *game_;
    sim::CommandList* l = g.lists[0];
    l->game_reset();
    l->clear_commands();
    g.record_gbuffer(l);
    g.record_depth_copy(l);
    g.record_cascades(l);
    g.record_lighting(l);
    g.record_terrain(l);
    g.record_post(l);  // the light, and with it the dump, goes in here
    l->game_bind_pipeline(host::pipeline_stage::all, g.lighting_pipeline);
    l->game_dispatch(4, 4, 1);
    l->game_bind_pipeline(host::pipeline_stage::all, g.post_pipeline);
    l->game_draw(3);
  }
};

TEST_F(LightsDumpInTheFrame, EachLightRecordsACopyAndTheFifthWritesTheDump) {
  start();
  press_dump();
  ASSERT_TRUE(armed());
  EXPECT_EQ(ring_copies(), 0u);

  // Four frames: each list the light goes into gets a copy; none has come back yet.
  for (int n = 1; n <= 4; ++n) {
    game_->play_frame();
    EXPECT_EQ(ring_copies(), uint64_t(n)) << "frame " << n;
    EXPECT_TRUE(armed()) << "no copy back after " << n << " frames";
    EXPECT_FALSE(std::filesystem::exists(file()));
  }

  // The fifth: its copy is recorded and the first one read back and written.
  record_frame_with_commands_after_the_post();
  sim::CommandList* l = game_->lists[0];
  const AfterTheLight after = after_the_light(l->commands(), ring_buffer());
  EXPECT_EQ(after.lights, 1u);
  EXPECT_EQ(after.dump_copies, 10u) << "the ten dump buffers copied into the ring's slot, after the light";
  EXPECT_GT(after.pipeline_binds, 0u) << "the game's pipeline bound again after the dump's copy pass";
  EXPECT_EQ(l->game_state_faults(), std::vector<std::string>{}) << "the game's state put back after the dump";

  EXPECT_FALSE(armed());
  EXPECT_EQ(status(), "Saved to Sunweft\\lights_dump.txt");
  const std::vector<std::string> lines = lines_of(file());
  ASSERT_EQ(lines.size(), 2u + 3520u);
  EXPECT_EQ(lines[1].rfind("######## LIGHTS ", 0), 0u);
  EXPECT_NE(lines[1].find("  camera "), std::string::npos);
  EXPECT_EQ(lines[2].rfind("L[   0] ", 0), 0u);
  EXPECT_EQ(lines[3521].rfind("L[3519] ", 0), 0u);

  // Disarmed: later lights record no copy and the file keeps its one record.
  const uint64_t copies = ring_copies();
  game_->play_frame();
  EXPECT_EQ(ring_copies(), copies);
  EXPECT_EQ(lines_of(file()).size(), 3522u);
}

TEST_F(LightsDumpInTheFrame, WhileTheLightStaysOutTheDumpWaits) {
  start();
  press_dump();
  addon().settings.Enabled = false;
  for (int n = 0; n < 6; ++n) game_->play_frame();
  EXPECT_TRUE(armed());
  EXPECT_EQ(ring_copies(), 0u) << "no light, no copy";
  EXPECT_EQ(status(), "Armed: close the menu");
  EXPECT_FALSE(std::filesystem::exists(file()));

  addon().settings.Enabled = true;
  for (int n = 0; n < 5 && armed(); ++n) game_->play_frame();
  EXPECT_FALSE(armed());
  EXPECT_EQ(ring_copies(), 5u);
  EXPECT_EQ(lines_of(file()).size(), 2u + 3520u);
}

}  // namespace
