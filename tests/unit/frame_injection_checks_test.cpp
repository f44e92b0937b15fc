// InjectLight on the simulated game: why the light is or is not rendered (the status texts in the
// order of the checks, with their counters), how old a depth copy may be, the game's shadows
// missing for two executions, the light's constants from the settings and the indoor estimate,
// and the game's lights and shadow resources handed to the renderer only when the fires glow.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include "base/base_timing.hpp"
#include "core/core_addon.hpp"
#include "frame/frame_injection.hpp"
#include "renderer/renderer_release.hpp"
#include "sim/game/sim_game.hpp"
#include "support/game_fixture.hpp"

namespace {

constexpr char rendered[] =
    "In the frame: after DLSS, before bloom and tone mapping (image state 0x80, shadow map state 0x80)";

// Points the post-processing draw's t0 at a new texture.
void post_reads(sim::Game& g, uint32_t format, uint32_t usage) {
  const host::resource t = g.device->make_texture(1920, 1080, 1, format, usage, "other image");
  host::resource_view_desc vd;
  vd.type = host::resource_view_type::texture_2d;
  vd.format = format;
  const host::resource_view v = g.device->make_view(t, host::usage::shader_resource, vd);
  host::descriptor_table_update u{g.post_table, 0, 0, 1, host::descriptor_type::shader_resource_view, &v};
  g.device->game_update_descriptors(1, &u);
}

class InjectLightTest : public test::GameTest {
 protected:
  // The game played until its data is all there (the first frames hand over what the next use).
  sim::Game& start(const sim::GameOptions& options = {}) {
    sim::Game& g = make_game(options);
    for (int i = 0; i < 3; ++i) g.play_frame();
    return g;
  }
  std::string status() {
    std::lock_guard<std::mutex> lock(addon().frame.injection.lock);
    return addon().frame.injection.light_status.c_str();
  }
  // The post-processing draw alone, recorded into a freshly reset list 0 (nothing executed).
  void record_post() {
    sim::CommandList* list = game_->lists[0];
    list->game_reset();
    list->clear_commands();
    game_->record_post(list);
  }
  // How often the light's passes went into the list.
  static size_t lights_in(const sim::CommandList* list) {
    size_t n = 0;
    for (const sim::Command& c : list->commands())
      n += c.kind == sim::CommandKind::begin_debug_event && c.label == "GLMV volumetric light";
    return n;
  }
  frame::FrameCounters& counters() { return addon().frame.counters; }
};

// One check's case: what is changed after three frames, and what the next post-processing draw
// then says.
struct CheckCase {
  const char* name;                        // test label
  std::function<void(sim::Game&)> before;  // after three frames, before the post draw (or none)
  bool depth_copy, cascades;               // the game copies its depth, draws its cascades
  const char* status;                      // the light status after the post draw
  uint32_t waited, no_data;                // what the check adds to these counters
};

class InjectLightChecks : public InjectLightTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(InjectLightChecks, TheStatusSaysWhyTheLightWasLeftOut) {
  const CheckCase& c = GetParam();
  sim::GameOptions o;
  o.depth_copy = c.depth_copy;
  o.cascades = c.cascades;
  start(o);
  if (c.before) c.before(*game_);
  counters().waited_for_depth = 0;
  counters().no_data = 0;
  record_post();
  EXPECT_EQ(status(), c.status);
  EXPECT_EQ(counters().waited_for_depth.load(), c.waited);
  EXPECT_EQ(counters().no_data.load(), c.no_data);
  const bool drawn = std::strcmp(c.status, rendered) == 0;
  EXPECT_EQ(lights_in(game_->lists[0]), drawn ? 1u : 0u) << "a light left out records nothing";
  EXPECT_EQ(record(game_->lists[0]).injection.light_constants_pending, drawn) << "constants kept for the execute";
}

constexpr uint32_t readable = host::usage::shader_resource | host::usage::render_target;

const CheckCase check_cases[] = {
    {"EverythingThere", nullptr, true, true, rendered, 0, 0},
    {"NoImageBoundAtTheDraw",
     [](sim::Game& g) {
       const host::resource_view none{};
       host::descriptor_table_update u{g.post_table, 0, 0, 1, host::descriptor_type::shader_resource_view, &none};
       g.device->game_update_descriptors(1, &u);
     },
     true, true, "Found the post-processing draw, but not the image it reads", 0, 0},
    {"AnR11G11B10Image", [](sim::Game& g) { post_reads(g, host::fmt::r11g11b10_float, readable); }, true, true,
     "The image read is 1920x1080 format 26, expected RGBA16F", 0, 0},
    {"Rgba16fWithoutUnorderedAccess", [](sim::Game& g) { post_reads(g, host::fmt::r16g16b16a16_float, readable); },
     true, true, "The image read cannot be written to (made without unordered access): the light is left out", 0, 0},
    {"NoDepthCopy", nullptr, false, true, "Waiting for the depth: the game's own depth copy was not seen this frame", 1,
     0},
    {"TheViewButNeverCascade0", nullptr, true, false,
     "Waiting for the game's data: the main view or the shadow map was not seen yet", 0, 1},
    {"AViewMatrixThatCannotBeInverted",
     [](sim::Game&) {
       frame::FrameModule& f = addon().frame;
       std::lock_guard<std::mutex> lock(f.frame_data_lock);
       for (int r = 45; r <= 48; ++r) f.frame_data.view_b1[r] = {1.0f, 2.0f, 3.0f, 4.0f};
     },
     true, true, "Main view matrix not invertible", 0, 0},
    {"TheRendererRefuses", [](sim::Game& g) { renderer::ReleaseRenderer(g.device); }, true, true,
     "Not rendered (the reason is on the line below)", 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Checks, InjectLightChecks, ::testing::ValuesIn(check_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(InjectLightTest, ADepthCopyUpTo32FramesOldIsUsedAndPast8CountsAsOlder) {
  struct Case {
    const char* label;
    uint64_t age;  // frames since the depth copy
    const char* status;
    uint32_t older, waited;
  };
  const Case cases[] = {
      {"this frame's", 0, rendered, 0, 0},
      {"8 frames old", 8, rendered, 0, 0},
      {"9 frames old", 9, rendered, 1, 0},
      {"32 frames old", 32, rendered, 1, 0},
      {"33 frames old", 33, "Waiting for the depth: the game's own depth copy was not seen this frame", 0, 1},
  };
  start();
  frame::FrameModule& f = addon().frame;
  const uint64_t n = f.frame_number.load() + 40;
  f.frame_number.store(n);  // the view and cascades stay as seen: only the depth copy's age counts
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    {
      std::lock_guard<std::mutex> lock(f.depth_copy.lock);
      f.depth_copy.depth_copy_frame = n - c.age;
    }
    counters().older_depth = 0;
    counters().waited_for_depth = 0;
    record_post();
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(counters().older_depth.load(), c.older);
    EXPECT_EQ(counters().waited_for_depth.load(), c.waited);
  }
}

TEST_F(InjectLightTest, TwoExecutionsWithoutTheSunsShadowsLeaveTheLightOutUntilTheyReturn) {
  sim::Game& g = start();
  constexpr char not_here[] = "Not in this scene: the game has not drawn the sun's shadows lately (inventory, menus)";
  struct Frame {
    const char* label;
    bool cascades;       // the frame draws the sun's shadows
    const char* status;  // at its post-processing draw
  };
  const Frame frames[] = {
      {"the first without shadows", false, rendered},
      {"the second without", false, rendered},
      {"after two executions without", false, not_here},
      {"shadows drawn again, after this draw", true, not_here},
      {"the frame after", true, rendered},
  };
  for (const Frame& fr : frames) {
    SCOPED_TRACE(fr.label);
    g.options.cascades = fr.cascades;
    g.play_frame();
    EXPECT_EQ(status(), fr.status);
  }
}

TEST_F(InjectLightTest, TheConstantsComeFromTheSettingsAndTheIndoorEstimate) {
  sim::Game& g = make_game();
  g.sun_color[0] = 1.0f, g.sun_color[1] = 1.1f, g.sun_color[2] = 1.2f;  // bluish: the moon
  for (int i = 0; i < 3; ++i) g.play_frame();
  settings::Settings& s = addon().settings;
  s.MaxDistance = 450.0f;
  s.Steps = 48;
  s.DimBehind = true;
  s.ShowLightAlone = true;
  s.ShowCascades = true;  // the cascades come before the light alone
  s.compare_halves = true;
  s.HazeShadows = 0.8f;
  s.HazeShadowsMax = 0.6f;
  s.ExtraHaze = 0.2f;
  s.ExtraHazeIndoors = 0.1f;
  s.FireGlow = 0.5f;
  s.FireGlowIndoors = 0.3f;
  s.Dust = 0.4f;
  frame::IndoorState& in = addon().frame.indoor;
  // Shares measured earlier (nothing comes back from this device): half open, a little sunlit.
  in.eased_open_share = 0.2f;
  in.eased_sunlit_share = 0.02f;
  addon().developer.DepthBias = 0.001f;
  const uint64_t n = addon().frame.frame_number.load();
  g.play_frame();
  ASSERT_EQ(status(), rendered);
  renderer::Constants k;
  std::memcpy(static_cast<void*>(&k), record(g.lists[0]).injection.light_constants, sizeof(k));

  EXPECT_FLOAT_EQ(k.Params.z, 0.001f);
  EXPECT_EQ(k.Frame.x, static_cast<uint32_t>(n));
  EXPECT_FLOAT_EQ(k.March.x, 450.0f);
  EXPECT_FLOAT_EQ(k.March.y, 48.0f);
  EXPECT_FLOAT_EQ(k.March.z, 1.0f);
  EXPECT_FLOAT_EQ(k.March.w, 2.0f);
  // The guess from the shares: max(S(0.5), S(-0.12)) = 0.5 for the haze; the fire glow's target
  // max(S(0.5), S(0.33)) = 0.5 by sunlight, but 1 by moonlight, which every frame had.
  EXPECT_FLOAT_EQ(in.outdoor_factor, 0.5f);
  EXPECT_TRUE(in.moonlight);
  EXPECT_FLOAT_EQ(in.fire_glow_outdoor_factor, 1.0f) << "by moonlight the glow keeps its outdoor strength";
  const float weight = 1.0f;  // the fog's weight starts at 1 and eases toward 1
  EXPECT_FLOAT_EQ(k.Haze.x, 0.5f * 0.8f * weight);
  EXPECT_FLOAT_EQ(k.Haze.y, 0.6f);
  EXPECT_FLOAT_EQ(k.Fog.w, (0.1f + (0.2f - 0.1f) * 0.5f) * weight);
  EXPECT_FLOAT_EQ(k.Lights.y, 0.3f + (0.5f - 0.3f) * 1.0f);
  EXPECT_FLOAT_EQ(k.Lights.z, 0.6f);
  EXPECT_FLOAT_EQ(k.Dust.x, (0.5f * 0.5f + 0.5f) * 0.4f);
  EXPECT_FLOAT_EQ(k.Dust.y, 1.0f);
  EXPECT_FLOAT_EQ(k.Dust.z, 1.0f);
  EXPECT_GT(k.Fog.x, 0.0f);
  EXPECT_GT(k.Fog.y, 0.0f);
}

TEST_F(InjectLightTest, TheGamesLightsAndTheirShadowsGoWithTheFireGlowTheTerrainWithAFreshLightList) {
  struct Case {
    const char* label;
    float glow, glow_indoors;
    uint64_t list_age;                    // frames since the lighting pass's light list was taken
    float lights, atlas, cubes, terrain;  // Lights.x, PointShadow.x, PointShadow.z, Terrain.x
  };
  const Case cases[] = {
      {"both glows on", 0.5f, 0.25f, 0, 1, 1, 1, 1},
      {"only the indoor glow", 0.0f, 0.25f, 0, 1, 1, 1, 1},
      {"both glows at 0", 0.0f, 0.0f, 0, 0, 0, 0, 1},
      {"the light list 32 frames old", 0.5f, 0.25f, 32, 1, 1, 1, 1},
      {"the light list 33 frames old", 0.5f, 0.25f, 33, 0, 0, 0, 0},
  };
  sim::GameOptions o;
  o.lighting = false;  // the light list's age is set by hand
  sim::Game& g = start(o);
  addon().settings.FireShadows = true;
  frame::FrameModule& f = addon().frame;
  const uint64_t n = f.frame_number.load() + 40;  // old enough for every age below; the depth copy made now
  f.frame_number.store(n);
  {
    std::lock_guard<std::mutex> lock(f.depth_copy.lock);
    f.depth_copy.depth_copy_frame = n;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    addon().settings.FireGlow = c.glow;
    addon().settings.FireGlowIndoors = c.glow_indoors;
    {
      std::lock_guard<std::mutex> lock(f.lighting.lock);
      f.lighting.lights_range = {g.lights_buffer, 0, 56320};
      f.lighting.lights_range_frame = n - c.list_age;
    }
    f.point_light_atlas = g.atlas.handle;
    f.point_light_cubes = g.cubes.handle;
    record_post();
    ASSERT_EQ(status(), rendered);
    renderer::Constants k;
    std::memcpy(static_cast<void*>(&k), record(g.lists[0]).injection.light_constants, sizeof(k));
    EXPECT_EQ(k.Lights.x, c.lights);
    EXPECT_EQ(k.PointShadow.x, c.atlas);
    EXPECT_EQ(k.PointShadow.z, c.cubes);
    EXPECT_EQ(k.Terrain.x, c.terrain);
  }
}

}  // namespace
