// The lighting pass and the terrain-shadow pass found at their dispatches, the light list and
// shadow resources they read, and the fog and haze derived from the game's global constants.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "core/core_addon.hpp"
#include "frame/frame_lighting.hpp"
#include "sim/game/sim_game.hpp"
#include "support/game_fixture.hpp"

namespace {

constexpr uint32_t unknown_lighting_shader = 0x12345678u;

class FrameLightingTest : public test::GameTest {
 protected:
  // One list, reset, with the lighting pass recorded into it.
  void dispatch_lighting(sim::Game& g) {
    g.lists[0]->game_reset();
    g.record_lighting(g.lists[0]);
  }
  bool verdict_stored(uint32_t h) { return addon().frame.lighting.lighting_shader_verdicts.contains(h); }
};

// ---- Recognition --------------------------------------------------------------------------------

struct LightingCase {
  const char* label;
  uint32_t atlas_width, atlas_layers, atlas_format, lights_size;
  bool lighting;
};

TEST_F(FrameLightingTest, AnUnknownShaderIsTheLightingPassByWhatItReadsAndTheVerdictIsFinal) {
  const LightingCase cases[] = {
      {"the game's inputs", 1024, 1, host::fmt::r16_typeless, 56320, true},
      {"R16 float atlas, 64 KiB lights", 2048, 1, host::fmt::r16_float, 65536, true},
      {"atlas 1023 wide", 1023, 1, host::fmt::r16_typeless, 56320, false},
      {"atlas of 2 layers", 1024, 2, host::fmt::r16_typeless, 56320, false},
      {"atlas in R32 float", 1024, 1, host::fmt::r32_float, 56320, false},
      {"b13 too small", 1024, 1, host::fmt::r16_typeless, 56304, false},
      {"b13 too large", 1024, 1, host::fmt::r16_typeless, 65552, false},
  };
  uint32_t shader = unknown_lighting_shader;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sim::GameOptions o;
    o.lighting_shader = ++shader;
    o.atlas_width = c.atlas_width;
    o.atlas_layers = c.atlas_layers;
    o.atlas_format = c.atlas_format;
    o.lights_buffer_size = c.lights_size;
    sim::Game& g = make_game(o);
    addon().frame.point_light_atlas.store(0);  // each game's devices number their handles alike
    dispatch_lighting(g);
    char line[128];
    std::snprintf(line, sizeof line, "Sunweft: the game's lighting pass found by what it reads: compute shader %08X",
                  shader);
    EXPECT_EQ(host->log_has(line), c.lighting);
    EXPECT_TRUE(verdict_stored(shader));
    EXPECT_EQ(addon().frame.point_light_atlas.load() == g.atlas.handle, c.lighting);

    // Better inputs later do not change a verdict once made.
    if (!c.lighting) {
      host::resource good =
          g.device->make_texture(1024, 1024, 1, host::fmt::r16_typeless, host::usage::shader_resource);
      host::resource_view_desc vd;
      vd.type = host::resource_view_type::texture_2d;
      vd.format = host::fmt::r16_float;
      host::resource_view srv = g.device->make_view(good, host::usage::shader_resource, vd);
      host::descriptor_table_update u{g.lighting_table, 1, 0, 1, host::descriptor_type::shader_resource_view, &srv};
      g.device->game_update_descriptors(1, &u);
      dispatch_lighting(g);
      EXPECT_FALSE(host->log_has(line));
      EXPECT_NE(addon().frame.point_light_atlas.load(), good.handle);
    }
  }
}

TEST_F(FrameLightingTest, TheKnownShadersAreTheLightingPassWithNothingBound) {
  for (uint32_t known : {0x9A6F318Eu, 0xE6A77B56u}) {
    sim::GameOptions o;
    o.lighting_shader = known;
    sim::Game& g = make_game(o);
    sim::CommandList* list = g.lists[0];
    list->game_reset();
    list->game_bind_pipeline(host::pipeline_stage::all, g.lighting_pipeline);
    list->game_dispatch(1, 1, 1);
    {
      frame::LockedList s = frame::find_list(list);
      EXPECT_TRUE(frame::IsLightingPass_list_locked(list, known));
      EXPECT_FALSE(frame::IsLightingPass_list_locked(list, 0));
      std::lock_guard<std::mutex> lock(addon().frame.lighting.lock);
      EXPECT_EQ(addon().frame.lighting.lights_range.buffer.handle, 0u);
    }
    EXPECT_FALSE(verdict_stored(known)) << "the known shaders are not cached";
    EXPECT_FALSE(host->log_contains("found by what it reads"));
    EXPECT_FALSE(host->log_contains("b13")) << "without a b13 there is nothing to warn about";
  }
}

// ---- The game's list of lights -------------------------------------------------------------------

TEST_F(FrameLightingTest, B13OfExactlyTheLightListAtOffset0IsTaken) {
  sim::GameOptions o;
  o.lights_buffer_size = 56320;
  sim::Game& g = make_game(o);
  addon().frame.frame_number.store(7);
  dispatch_lighting(g);
  frame::LightingState& l = addon().frame.lighting;
  std::lock_guard<std::mutex> lock(l.lock);
  EXPECT_EQ(l.lights_range.buffer.handle, g.lights_buffer.handle);
  EXPECT_EQ(l.lights_range.offset, 0u);
  EXPECT_EQ(l.lights_range.size, 56320u);
  EXPECT_EQ(l.lights_range_frame, 7u);
  EXPECT_FALSE(host->log_contains("is not the game's list of lights"));
}

TEST_F(FrameLightingTest, B13AtOffset16OfTheSameBufferDoesNotFitAndIsWarnedAboutOnce) {
  sim::GameOptions o;
  o.lights_buffer_size = 56320;
  o.lights_offset = 16;
  o.lights_range_size = 56320;
  sim::Game& g = make_game(o);
  dispatch_lighting(g);
  dispatch_lighting(g);
  EXPECT_TRUE(host->log_has(
      "Sunweft: the lighting pass's b13 is not the game's list of lights (56320 bytes at 16 of 56320): no fire glow"));
  EXPECT_EQ(log_lines_containing("is not the game's list of lights"), 1u) << "one warning per process";
  std::lock_guard<std::mutex> lock(addon().frame.lighting.lock);
  EXPECT_EQ(addon().frame.lighting.lights_range.buffer.handle, 0u);
  EXPECT_EQ(addon().frame.lighting.lights_range_frame, 0u);
}

TEST_F(FrameLightingTest, TheLightingAndTerrainPassesNameTheirResources) {
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  g.record_lighting(list);
  g.record_terrain(list);
  frame::FrameModule& f = addon().frame;
  EXPECT_EQ(f.point_light_atlas.load(), g.atlas.handle);
  EXPECT_EQ(f.point_light_cubes.load(), g.cubes.handle);
  EXPECT_EQ(f.terrain_shadows.load(), g.terrain_shadows.handle);
  std::lock_guard<std::mutex> lock(f.lighting.lock);
  EXPECT_STREQ(f.lighting.point_light_atlas_text.c_str(), "1024x1024, 1 layer(s), format 53");
  EXPECT_STREQ(f.lighting.point_light_cubes_text.c_str(), "512x512, 60 layer(s), format 53");
  EXPECT_STREQ(f.lighting.terrain_shadows_text.c_str(), "1024x1024, 2 level(s), format 56");
}

TEST_F(FrameLightingTest, WhileDisabledDispatchesAreNotLookedAt) {
  sim::Game& g = make_game();
  settings::settings().Enabled = false;
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  g.record_lighting(list);
  g.record_terrain(list);
  EXPECT_EQ(addon().frame.point_light_atlas.load(), 0u);
  EXPECT_EQ(addon().frame.terrain_shadows.load(), 0u);
  std::lock_guard<std::mutex> lock(addon().frame.lighting.lock);
  EXPECT_STREQ(addon().frame.lighting.point_light_atlas_text.c_str(), "not seen");
  EXPECT_EQ(addon().frame.lighting.lights_range.buffer.handle, 0u);
}

// ---- Fog and haze ----------------------------------------------------------------------------

std::unique_ptr<frame::FrameData> game_globals(float density = 0.0004f, float coefficient = 0.03f) {
  auto d = std::make_unique<frame::FrameData>();
  d->globals_valid = true;
  d->globals[39] = {1, 2, 3, 0};
  d->globals[40] = {4, 5, 6, 0};
  d->globals[41] = {7, 8, 9, 0};
  d->globals[43] = {density, coefficient, 0, 0};
  return d;
}

void expect_defaults(const frame::FogValues& v) {
  EXPECT_EQ(v.from_game, 0u);
  EXPECT_FLOAT_EQ(v.density, 0.00029f * 10.0f);
  EXPECT_FLOAT_EQ(v.falloff, 1.5f / 0.0297f);
  EXPECT_FLOAT_EQ(v.raw_density, 0.00029f);
  EXPECT_FLOAT_EQ(v.haze[0].x, 3.86f);
  EXPECT_FLOAT_EQ(v.haze[1].y, 5.86f);
  EXPECT_FLOAT_EQ(v.haze[2].z, 17.4f);
}

TEST_F(FrameLightingTest, TheGameFogIsTakenScaledAndSnappedToAtTheFirstCall) {
  const frame::FogValues v = frame::FogFromGlobals(*game_globals());
  EXPECT_EQ(v.from_game, 1u);
  EXPECT_FLOAT_EQ(v.density, 0.004f);
  EXPECT_FLOAT_EQ(v.raw_density, 0.0004f);
  EXPECT_FLOAT_EQ(v.falloff, 50.0f);
  EXPECT_FLOAT_EQ(v.haze[0].x, 1.0f);
  EXPECT_FLOAT_EQ(v.haze[1].y, 5.0f);
  EXPECT_FLOAT_EQ(v.haze[2].z, 9.0f);
  EXPECT_EQ(v.haze[2].w, 0.0f);
  EXPECT_FLOAT_EQ(v.weight, 1.0f);
}

TEST_F(FrameLightingTest, OneInfiniteValueInRows39To50GivesTheDefaults) {
  struct Case {
    const char* label;
    int row, component;
    float value;
  } cases[] = {{"row 39 x infinite", 39, 0, std::numeric_limits<float>::infinity()},
               {"row 44 w minus infinity", 44, 3, -std::numeric_limits<float>::infinity()},
               {"row 50 z NaN", 50, 2, std::numeric_limits<float>::quiet_NaN()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    addon().frame.eased_fog = frame::FogValues{};
    auto d = game_globals();
    float* row = &d->globals[c.row].x;
    row[c.component] = c.value;
    expect_defaults(frame::FogFromGlobals(*d));
  }
  addon().frame.eased_fog = frame::FogValues{};
  auto d = game_globals();
  d->globals[51].x = std::numeric_limits<float>::infinity();
  EXPECT_EQ(frame::FogFromGlobals(*d).from_game, 1u) << "row 51 is not looked at";
}

TEST_F(FrameLightingTest, WithoutFollowWeatherOrAReadBackTheDefaultsAreScaledByTheSliders) {
  settings::settings().FollowWeather = false;
  expect_defaults(frame::FogFromGlobals(*game_globals()));
  settings::settings().FollowWeather = true;
  addon().frame.eased_fog = frame::FogValues{};
  auto d = game_globals();
  d->globals_valid = false;
  expect_defaults(frame::FogFromGlobals(*d));

  settings::settings().FollowWeather = false;
  settings::settings().Density = 2.0f;
  settings::settings().Height = 3.0f;
  addon().frame.eased_fog = frame::FogValues{};
  const frame::FogValues v = frame::FogFromGlobals(*d);
  EXPECT_FLOAT_EQ(v.density, 0.00029f * 2.0f);
  EXPECT_FLOAT_EQ(v.falloff, 3.0f / 0.0297f);
}

TEST_F(FrameLightingTest, TargetsAreHeldWithinTheirLimits) {
  settings::settings().Height = 5.0f;
  auto d = game_globals(0.00001f, 0.0001f);
  d->globals[39] = {-3, 2000, 5, 0};
  frame::FogValues v = frame::FogFromGlobals(*d);
  EXPECT_FLOAT_EQ(v.density, 0.00015f * 10.0f) << "a thin fog still has the least density";
  EXPECT_FLOAT_EQ(v.raw_density, 0.00001f);
  EXPECT_FLOAT_EQ(v.falloff, 1000.0f) << "5 / 0.002 is past 1000 m";
  EXPECT_FLOAT_EQ(v.haze[0].x, 0.0f);
  EXPECT_FLOAT_EQ(v.haze[0].y, 1000.0f);

  addon().frame.eased_fog = frame::FogValues{};
  settings::settings().Density = 100.0f;
  settings::settings().Height = 0.001f;
  v = frame::FogFromGlobals(*game_globals(0.001f, 0.03f));
  EXPECT_FLOAT_EQ(v.density, 0.02f);
  EXPECT_FLOAT_EQ(v.falloff, 2.0f);

  addon().frame.eased_fog = frame::FogValues{};
  settings::settings().Density = std::numeric_limits<float>::quiet_NaN();
  v = frame::FogFromGlobals(*game_globals());
  EXPECT_EQ(v.density, 0.0f) << "a slider that is not a number must not poison the eased fog";
  EXPECT_FALSE(std::isnan(addon().frame.eased_fog.density));
}

TEST_F(FrameLightingTest, AfterTheFirstSnapEachCallMovesFivePercentOfTheWay) {
  frame::FogFromGlobals(*game_globals(0.0004f, 0.03f));  // density 0.004, falloff 50
  auto d = game_globals(0.0014f, 0.015f);                // density 0.014, falloff 100
  d->globals[39] = {21, 2, 3, 0};
  const frame::FogValues v = frame::FogFromGlobals(*d);
  EXPECT_FLOAT_EQ(v.density, 0.004f + 0.05f * 0.01f);
  EXPECT_FLOAT_EQ(v.falloff, 50.0f + 0.05f * 50.0f);
  EXPECT_FLOAT_EQ(v.haze[0].x, 1.0f + 0.05f * 20.0f);
  EXPECT_FLOAT_EQ(v.raw_density, 0.0014f) << "the raw density is not eased";
  std::lock_guard<std::mutex> guard(addon().frame.frame_data_lock);
  EXPECT_FLOAT_EQ(addon().frame.eased_fog.density, v.density);
}

// ---- The globals read-back -------------------------------------------------------------------------

TEST_F(FrameLightingTest, AReadBackBecomesTheGlobalsAndCountsAChangeOfTheFogsSun) {
  std::vector<frame::float4> rows(frame::globals_rows);
  rows[38] = {0.3f, 0.4f, 0.866f, 0};
  rows[43] = {0.0004f, 0.03f, 0, 0};
  addon().frame.frame_number.store(12);
  frame::store_globals_read_back(rows.data());
  frame::store_globals_read_back(rows.data());
  EXPECT_EQ(addon().frame.counters.fog_sun_changes.load(), 1u);
  rows[38].w = 5;
  frame::store_globals_read_back(rows.data());
  EXPECT_EQ(addon().frame.counters.fog_sun_changes.load(), 1u) << "only x, y, z are the sun";
  rows[38].y = 0.41f;
  frame::store_globals_read_back(rows.data());
  EXPECT_EQ(addon().frame.counters.fog_sun_changes.load(), 2u);
  std::lock_guard<std::mutex> guard(addon().frame.frame_data_lock);
  const frame::FrameData& d = addon().frame.frame_data;
  EXPECT_TRUE(d.globals_valid);
  EXPECT_EQ(d.globals_frame, 12u);
  EXPECT_FLOAT_EQ(d.globals[43].x, 0.0004f);
  EXPECT_FLOAT_EQ(d.globals[38].y, 0.41f);
}

}  // namespace
