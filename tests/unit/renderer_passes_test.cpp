// The pass sequence: what one render records into the game's list, in order, and the renders that
// are refused and record nothing.
#include <filesystem>
#include <string>
#include <vector>

#include "unit/renderer_render_support.hpp"

namespace test {
namespace {

// The stand-bys of the parameters a pass reads nothing from: every pass pushes all seven.
constexpr const char* spare_textures =
    "srv spare.srv spare.array spare.srv spare.srv spare.srv spare.srv spare.array spare.array";

// The whole sequence of a first render with every input given, lights on and the timing known:
// the previous members are 0, the current 1, every ring at its slot 0.
std::vector<std::string> first_render(const std::string& scatter_groups, const std::string& composite_groups) {
  // Held as a std::string because the rows below append it to string literals, and two plain char
  // pointers cannot be joined with +.
  const std::string spares = spare_textures;
  // Rows are compared in this order. Each buffer copy sits between two barriers, the second
  // returning the buffer to 0x8, so the next pass finds it where the last one left it. The
  // textures borrowed from the game go back to their first states (shadow 0x80, atlas 0x30,
  // terrain 0x8, image 0x80) right after the composite, the last pass to read or write them.
  return {
      "barrier shadow 0x80>0xC0, atlas 0x30>0xC0, terrain 0x8>0xC0",
      "begin_event \"GLMV volumetric light\"",
      "timestamp times 0",
      "barrier scatter0 0x8>0xC0, accum0 0x8>0xC0, glow0 0x8>0xC0",
      "barrier sums 0x8>0x400",
      "copy zero+0 > sums+0 16",
      "barrier sums 0x400>0x8",
      "bind 0x800 scatter",
      "push 0x20 layout p0 cbv constants+0:2048",
      "push 0x20 layout p1 srv depth.srv shadow.srv scatter0.srv accum0.srv glow0.srv atlas.srv cubes.srv terrain.srv",
      "push 0x20 layout p2 uav scatter1.uav accum1.uav",
      "push 0x20 layout p3 cbv zeros+0:56320",
      "push 0x20 layout p4 buffer-uav sums.uav",
      "push 0x20 layout p5 uav spare.uav",
      "push 0x20 layout p6 cbv b13+0:56320",
      "dispatch " + scatter_groups,
      "barrier sums 0x8>0x800",
      "copy sums+0 > sums.ring+0 16",
      "barrier sums 0x800>0x8",
      "bind 0x800 pick_lights",
      "push 0x20 layout p0 cbv constants+0:2048",
      "push 0x20 layout p1 " + spares,
      "push 0x20 layout p2 uav spare.uav spare.uav",
      "push 0x20 layout p3 cbv b13+0:56320",
      "push 0x20 layout p4 buffer-uav lights.uav",
      "push 0x20 layout p5 uav spare.uav",
      "push 0x20 layout p6 cbv zeros+0:56320",
      "dispatch 1 1 1",
      "barrier lights 0x8>0x8",
      "barrier scatter1 0x8>0xC0, image 0x80>0x8",
      "bind 0x800 composite",
      "push 0x20 layout p0 cbv constants+0:2048",
      "push 0x20 layout p1 srv depth.srv shadow.srv scatter1.srv accum0.srv glow0.srv atlas.srv cubes.srv terrain.srv",
      "push 0x20 layout p2 uav image.uav accum1.uav",
      "push 0x20 layout p3 cbv zeros+0:56320",
      "push 0x20 layout p4 buffer-uav lights.uav",
      "push 0x20 layout p5 uav glow1.uav",
      "push 0x20 layout p6 cbv b13+0:56320",
      "dispatch " + composite_groups,
      "barrier scatter1 0xC0>0x8, scatter0 0xC0>0x8, accum0 0xC0>0x8, glow0 0xC0>0x8, image 0x8>0x80",
      "barrier shadow 0xC0>0x80, atlas 0xC0>0x30, terrain 0xC0>0x8",
      "bind 0x800 copy_globals",
      "push 0x20 layout p0 cbv zeros+0:56320",
      "push 0x20 layout p1 " + spares,
      "push 0x20 layout p2 uav spare.uav spare.uav",
      "push 0x20 layout p3 cbv b12+0:5632",
      "push 0x20 layout p4 buffer-uav globals.uav",
      "push 0x20 layout p5 uav spare.uav",
      "push 0x20 layout p6 cbv zeros+0:56320",
      "dispatch 6 1 1",
      "barrier globals 0x8>0x800",
      "copy globals+0 > globals.ring+0 5632",
      "barrier globals 0x800>0x8",
      "timestamp times 1",
      "resolve times 0 2 > times.ring+0",
      "end_event",
  };
}

// One row of the size table: what the render is given, and the group counts and status text it
// must lead to.
struct SizeCase {
  const char* label;
  uint32_t width, height;
  // What the image size is divided by to get the light size: 2 for half, 4 for a quarter. 0 leaves
  // the choice to the renderer, which then adds that choice to the status text.
  int32_t light_resolution;
  // Light size divided by 8 and rounded up, so a partly covered group still runs: 960x540 gives
  // 120 by 67.5, hence 68.
  const char* scatter_groups;
  // The same division by 8 on the full image size, not the light size: 1920x1080 gives 240 by 135
  // whatever light_resolution is.
  const char* composite_groups;
  const char* status;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SizeCase. Without it a failing row would be printed as raw bytes.
inline void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.label; }

class RenderSizes : public RendererTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(RenderSizes, OneRenderRecordsTheWholeSequence) {
  const SizeCase& c = GetParam();
  start(c.width, c.height);
  in.light_resolution = c.light_resolution;
  // Fatal on failure, with the renderer's own reason, since a refused render leaves no sequence
  // worth comparing.
  ASSERT_TRUE(render()) << status();
  EXPECT_TRUE(sequence_is(recorded(), first_render(c.scatter_groups, c.composite_groups)));
  EXPECT_EQ(status(), c.status);
  // The byte offset of the constants within their ring, not an index: the first render gets 0, the
  // next one 2048.
  EXPECT_EQ(slot, 0u);
}

// The odd row pins the rounding: 1921x1081 halves to 961x541, not 960x540, and then needs 121 by
// 68 groups, while the composite needs 241 by 136. The two auto rows pin the choice itself: a
// quarter at 3840x2160, half at 2560x1440.
INSTANTIATE_TEST_SUITE_P(Table, RenderSizes,
                         ::testing::Values(SizeCase{"hd_half", 1920, 1080, 2, "120 68 1", "240 135 1",
                                                    "Running: 1920x1080, light at 960x540"},
                                           SizeCase{"uhd_quarter", 3840, 2160, 4, "120 68 1", "480 270 1",
                                                    "Running: 3840x2160, light at 960x540"},
                                           SizeCase{"odd_half", 1921, 1081, 2, "121 68 1", "241 136 1",
                                                    "Running: 1921x1081, light at 961x541"},
                                           SizeCase{"uhd_auto", 3840, 2160, 0, "120 68 1", "480 270 1",
                                                    "Running: 3840x2160, light at 960x540 (auto: a quarter)"},
                                           SizeCase{"qhd_auto", 2560, 1440, 0, "160 90 1", "320 180 1",
                                                    "Running: 2560x1440, light at 1280x720 (auto: half)"}),
                         [](const auto& p) { return std::string(p.param.label); });

class RenderLightTest : public RendererTest {};

TEST_F(RenderLightTest, TheNextRenderSwapsThePairsAndTakesEachRingsNextSlot) {
  start();
  ASSERT_TRUE(render());
  // Drops the first render's rows. The searches below look through the whole list, so old rows
  // could satisfy them.
  list->clear_commands();
  ASSERT_TRUE(render());
  EXPECT_EQ(slot, 2048u);
  const std::vector<std::string> rows = recorded();
  // Just the rows that differ from a first render. Members 0 and 1 trade places, and each ring
  // moves on by one slot of its own size: 2048 bytes of constants, 16 of sums, 5632 of globals and
  // 16 for a pair of timestamps, whose query indices move from 0 and 1 to 2 and 3.
  for (const char* row : {
           "timestamp times 2",
           "barrier scatter1 0x8>0xC0, accum1 0x8>0xC0, glow1 0x8>0xC0",
           "push 0x20 layout p0 cbv constants+2048:2048",
           "push 0x20 layout p1 srv depth.srv shadow.srv scatter1.srv accum1.srv glow1.srv atlas.srv cubes.srv "
           "terrain.srv",
           "push 0x20 layout p2 uav scatter0.uav accum0.uav",
           "copy sums+0 > sums.ring+16 16",
           "push 0x20 layout p1 srv depth.srv shadow.srv scatter0.srv accum1.srv glow1.srv atlas.srv cubes.srv "
           "terrain.srv",
           "push 0x20 layout p2 uav image.uav accum0.uav",
           "push 0x20 layout p5 uav glow0.uav",
           "barrier scatter0 0xC0>0x8, scatter1 0xC0>0x8, accum1 0xC0>0x8, glow1 0xC0>0x8, image 0x8>0x80",
           "copy globals+0 > globals.ring+5632 5632",
           "resolve times 2 2 > times.ring+16",
       })
    EXPECT_TRUE(any_row_contains(rows, row)) << row;
  // Counted after both renders against the game's own objects, so a texture or buffer made anew by
  // the second render would raise the total. A deliberate new resource in the renderer means
  // changing these numbers.
  EXPECT_EQ(live().resources, game_objects.resources + 14 + 4) << "nothing new is made once the sizes are stable";
}

TEST_F(RenderLightTest, InputsAlreadyReadableAndAnImageInUnorderedAccessAreLeftWhereTheyAre) {
  start();
  // The three inputs start in the state the passes read them in, so the barrier that normally
  // opens the sequence has no entries left and must be dropped as a whole.
  in.shadow_state = host::usage::shader_resource;
  in.atlas_state = host::usage::shader_resource;
  in.terrain_state = host::usage::shader_resource;
  in.image_state = host::usage::unordered_access;
  ASSERT_TRUE(render());
  const std::vector<std::string> rows = recorded();
  EXPECT_EQ(rows.front(), "begin_event \"GLMV volumetric light\"") << "no transition before";
  // Matches a barrier entry in either direction, before the passes or after them. The descriptor
  // rows say "shadow.srv" and so do not match.
  EXPECT_FALSE(any_row_contains(rows, "shadow 0x")) << "no transition of the shadow map at all";
  // The image keeps its entry although both states are equal, here and after the composite.
  // Skipping every transition with equal states would therefore break this test.
  EXPECT_TRUE(any_row_contains(rows, "barrier scatter1 0x8>0xC0, image 0x8>0x8"));
  EXPECT_TRUE(any_row_contains(rows, "glow0 0xC0>0x8, image 0x8>0x8"));
  EXPECT_EQ(rows[rows.size() - 4], "barrier globals 0x800>0x8") << "nothing to put back after the composite";
}

struct LightsOffCase {
  const char* label;
  float lights;         // Lights.x as the injection point hands it over
  bool lighting_range;  // the game's lighting constants are given
  bool terrain_bound;   // the terrain shadows are bound (they need the lighting constants)
};
inline void PrintTo(const LightsOffCase& c, std::ostream* os) { *os << c.label; }

class LightsOff : public RendererTest, public ::testing::WithParamInterface<LightsOffCase> {};

// Either cause is enough to drop the pass: a light strength of 0, or no lighting constants to pick
// lights from. Terrain shadows depend on the constants alone, so the two rows differ there.
TEST_P(LightsOff, NoLightsPassAndNoLightsBuffer) {
  const LightsOffCase& c = GetParam();
  start();
  given.Lights.x = c.lights;
  if (!c.lighting_range) in.lighting = {};
  ASSERT_TRUE(render());
  const std::vector<std::string> rows = recorded();
  EXPECT_FALSE(any_row_contains(rows, "pick_lights"));
  // Covers the buffer's barriers and descriptor rows too. The event's name ends in "light" without
  // an s, so it does not match.
  EXPECT_FALSE(any_row_contains(rows, "lights"));
  EXPECT_EQ(addon().renderer.lights_buffer.buffer.handle, 0u) << "never made";
  // In the second row 1 went in, so the 0 shows that the renderer itself turns the lights off in
  // the constants it writes.
  EXPECT_EQ(done.Lights.x, 0.0f);
  EXPECT_EQ(done.Params.y, 0.0f);
  EXPECT_EQ(any_row_contains(rows, "terrain.srv"), c.terrain_bound);
  EXPECT_EQ(any_row_contains(rows, "p6 cbv b13"), c.terrain_bound);
  if (!c.terrain_bound) {
    EXPECT_TRUE(any_row_contains(rows, "p6 cbv zeros")) << "the terrain rows stand by with zeros";
  }
  EXPECT_EQ(done.Terrain.x, c.terrain_bound ? 1.0f : 0.0f);
  EXPECT_TRUE(any_row_contains(rows, "dispatch 240 135 1")) << "the composite pass still runs";
}

// The first row keeps the lighting constants and so the terrain shadows. The second asks for
// lights at full 1.0 but has no constants, which must switch off both.
INSTANTIATE_TEST_SUITE_P(Table, LightsOff,
                         ::testing::Values(LightsOffCase{"both_glow_sliders_at_0", 0.0f, true, true},
                                           LightsOffCase{"no_lighting_constants", 1.0f, false, false}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(RenderLightTest, WithoutTheGamesGlobalsThereIsNoGlobalsCopy) {
  struct Case {
    const char* label;
    host::buffer_range globals;  // what is given (b12 is 5632 bytes)
  };
  start();
  // The second range starts at 256, so its 5632 bytes would run to 5888, past the end of the
  // buffer. It must be treated like no buffer at all, without refusing the render.
  const Case cases[] = {
      {"no_buffer", {}},
      {"past_the_end_of_the_buffer", {game->globals_buffer, 256, 5632}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    in.globals = c.globals;
    list->clear_commands();
    ASSERT_TRUE(render());
    EXPECT_FALSE(any_row_contains(recorded(), "globals"));
    // Holds across both cases because they share one renderer: a render with a usable range
    // earlier in this test would have made the buffer.
    EXPECT_EQ(addon().renderer.globals_buffer.buffer.handle, 0u);
  }
}

TEST_F(RenderLightTest, TheRunningTextFollowsTheSizesAndComesBackAfterAnyOtherText) {
  start();
  ASSERT_TRUE(render());
  EXPECT_EQ(status(), "Running: 1920x1080, light at 960x540");
  in.light_resolution = 4;
  ASSERT_TRUE(render());
  EXPECT_EQ(status(), "Running: 1920x1080, light at 480x270");
  std::filesystem::create_directories(addon_dir + "Sunweft");
  write_text_file(addon_dir + "Sunweft/Sunweft.hlsl", "not a program");
  build();
  // rfind from position 0 is a prefix test; the compiler's message after it is left open.
  EXPECT_EQ(status().rfind("Shader error: ", 0), 0u);
  // A failed build must not replace working pipelines. The sizes have not changed since the last
  // render, so the text returns only if the renderer notices that another status took its place.
  ASSERT_TRUE(render()) << "the installed pipelines keep rendering";
  EXPECT_EQ(status(), "Running: 1920x1080, light at 480x270");
  // A second way to replace the text: a refused render writes its reason, and the next accepted
  // one must put the running text back.
  in.shadow_map = device->make_texture(2048, 2048, 4, host::fmt::r16_float, 0);
  EXPECT_FALSE(render());
  in.shadow_map = game->shadow_map;
  ASSERT_TRUE(render());
  EXPECT_EQ(status(), "Running: 1920x1080, light at 480x270");
  // Goes to an explicit half first, so that the switch to auto below changes the wording and not
  // the sizes. A renderer that compared sizes alone would keep the old text.
  in.light_resolution = 2;
  ASSERT_TRUE(render());
  in.light_resolution = 0;  // auto takes half here: the same sizes, another text
  ASSERT_TRUE(render());
  EXPECT_EQ(status(), "Running: 1920x1080, light at 960x540 (auto: half)");
}

// ---- Refused renders -----------------------------------------------------------------------

struct RefusalCase {
  // Also selects the fault to set up in the test body, so a renamed row needs its matching if
  // renamed as well; otherwise nothing is made to fail.
  const char* label;
  const char* status;  // the renderer status afterwards
};
inline void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class RefusedRenders : public RendererTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedRenders, RecordNothingAndSayWhy) {
  const RefusalCase& c = GetParam();
  // Copied into a std::string so that the == tests below compare text and not pointers.
  const std::string label = c.label;
  start(1920, 1080, label != "no_pipelines");
  sim::CommandList* into = list;
  // A list from a second device of another API. The expected status is the one the build left, so
  // this refusal writes no text of its own.
  if (label == "other_graphics_api") into = host->create_command_list(host->create_device(host::device_api::vulkan));
  if (label == "light_textures") device->fail_resource_creations = 1;
  if (label == "shadow_map_format") in.shadow_map = device->make_texture(2048, 2048, 4, host::fmt::r16_float, 0);
  if (label == "image_view") {
    // The first 12 view creations succeed and the 13th fails, which is the image's view; the case
    // below lets 13 through and fails on the shadow map's. Both counts depend on the order of
    // creation, so one more view on the light textures shifts them.
    device->view_creations_before_failing = 12;  // the light textures' own views come first
    device->fail_view_creations = 1;
  }
  if (label == "shadow_map_view") {
    device->view_creations_before_failing = 13;
    device->fail_view_creations = 1;
  }
  if (label == "constants_map") device->fail_maps = true;

  EXPECT_FALSE(render(into));
  // This holds only if the renderer finishes everything that can fail before it records its first
  // command.
  EXPECT_TRUE(into->addon_commands().empty()) << "nothing recorded, no state changed";
  EXPECT_EQ(status(), c.status);
  // Cannot be confused with a real offset, as 0 could: that is the slot of a first render.
  EXPECT_EQ(slot, UINT64_MAX) << "no slot handed out";
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedRenders,
    ::testing::Values(RefusalCase{"no_pipelines", "Shaders not compiled yet."},
                      RefusalCase{"other_graphics_api", "Shaders compiled (built into the add-on)."},
                      RefusalCase{"light_textures", "Could not create the light texture"},
                      RefusalCase{"shadow_map_format", "The shadow map has a format not known (54)"},
                      RefusalCase{"image_view", "Could not create views of the game's image or shadow map"},
                      RefusalCase{"shadow_map_view", "Could not create views of the game's image or shadow map"},
                      RefusalCase{"constants_map", "Could not write the constants"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(RenderLightTest, ARefusedRenderLeavesTheHistoryAndTheNewLightsBufferForTheNext) {
  start();
  // Lights are off for the first render, so the lights buffer does not exist yet and is first made
  // inside the render that is refused.
  given.Lights.x = 0;
  ASSERT_TRUE(render());
  // A reference, so the checks below see the renderer's current state, while the parity is copied
  // to keep the value from before the refusal.
  const renderer::Renderer& r = addon().renderer;
  const uint32_t parity = r.history_parity;

  given.Lights.x = 1;
  device->fail_maps = true;  // the constants cannot be written
  EXPECT_FALSE(render());
  // The pair swaps only with an accepted render. Swapping here would make the next render read a
  // member that nothing was written to.
  EXPECT_EQ(r.history_parity, parity);
  EXPECT_NE(r.lights_buffer.buffer.handle, 0u) << "made before the refusal";

  device->fail_maps = false;
  ASSERT_TRUE(render());
  EXPECT_NE(r.history_parity, parity) << "writes the member the refused render would have";
  EXPECT_EQ(done.Frame.y, 1u) << "the history of the render before the refusal is still there";
  // The buffer exists, but the pass that fills it was never recorded. The renderer must go by
  // whether it was filled, not by whether it was made, and pass 1 until then.
  EXPECT_EQ(done.Params.y, 1.0f) << "the lights buffer has not been filled yet";
  ASSERT_TRUE(render());
  // The accepted render before this one recorded the pass that fills the buffer, so the flag drops
  // to 0.
  EXPECT_EQ(done.Params.y, 0.0f);
}

}  // namespace
}  // namespace test
