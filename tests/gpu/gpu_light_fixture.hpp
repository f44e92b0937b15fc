// Hand-made frames for the light's scatter and composite passes, run the way the renderer records
// them, and the few formulas of the light that the tests check results against.
//
// Contract:
// - A LightPassTest holds one frame: its sizes, the constants `c`, and the CPU side of every
//   texture the passes read. SetUp makes a clear day's frame of 4x4 light texels over a 4x4
//   image: the camera at (100, 200, 50) looking along +X, no cascade seen, no terrain, no lights,
//   no history (Frame.y 0). Tests change what they need, then run a pass.
// - resize() sets the image, light and shadow-map sizes (the depth at the image's), resets the
//   textures to their stand-by contents (the sky's depth, a lit shadow map, last frame's light
//   empty and at the sky) and the constants' sizes and rects.
// - aim() puts a camera into the constants, this frame's and last frame's; aim_previous() changes
//   last frame's only. A camera has reversed depth (near plane over the distance along its
//   forward axis, 0 at the sky) and Z up.
// - Each run uploads every texture, binds all eight texture slots and every buffer (the renderer
//   binds stand-by views where the game gives none), dispatches as the renderer does, and answers
//   the outputs decoded. Runs compile their entry point once per test.
// - Outputs are 16-bit (or 11/10-bit) floats that lavapipe stores rounding toward zero: compare
//   them with near_half.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gpu/gpu_geometry.hpp"
#include "gpu/gpu_program.hpp"
#include "renderer/renderer_constants.hpp"

namespace gpu {

struct Texel {
  float r = 0, g = 0, b = 0, a = 0;
};

// One march as the scatter pass makes it: (sunlit haze, transmittance, all haze, sunlit haze by
// the cascades alone) along unit `dir` for `length` metres; `cascades(t)` is the cascades'
// visibility of the sun at fraction t of the ray, `terrain(t)` (when given) the terrain's.
struct Marched {
  float light = 0, transmittance = 1, lit = 0, cascades = 0;
};
using Visibility = std::function<float(float t)>;
Marched march(const renderer::Constants& c, Vec3 dir, float length, float jitter, int steps, const Visibility& cascades,
              const Visibility& terrain = nullptr);
// The mean of that march and the one half a step on, as for a texel without history.
Marched march_twice(const renderer::Constants& c, Vec3 dir, float length, float jitter, int steps,
                    const Visibility& cascades, const Visibility& terrain = nullptr);
// The start of the steps of light texel (x, y) in frame `frame`.
float scatter_jitter(uint32_t x, uint32_t y, uint32_t frame);
// HazeColorToward: the game's haze colour seen along unit `dir`.
Vec3 haze_color_toward(const renderer::Constants& c, Vec3 dir);

// |actual - expected| within `units` units in the last place of a 16-bit float at `expected`
// (plus a millionth of it, for the two sides' different float rounding).
::testing::AssertionResult near_half(float actual, float expected, float units = 1.0f);
// The value a 16-bit float holds nearest to `value`.
float as_half(float value);

struct CompositeOutput {
  std::vector<Texel> image;                 // the game's image after the pass
  std::vector<std::array<float, 2>> accum;  // AccumOut
  std::vector<std::array<float, 3>> glow;   // GlowOut
};

class LightPassTest : public GpuTest {
 protected:
  void SetUp() override;

  void resize(uint32_t image_width, uint32_t image_height, uint32_t light_width, uint32_t light_height,
              uint32_t shadow_width = 16, uint32_t shadow_height = 16);
  // A depth coarser than the image, as under an upscaler: the depth's size and DepthRect.
  void resize_depth(uint32_t width, uint32_t height);
  void aim(const Camera& camera);
  void aim_previous(const Camera& camera);
  void set_cascade(int index, const Cascade& cascade);

  // Fills the depth from the distance each texel's ray meets (0 or less: the sky).
  void fill_depth(const std::function<float(float u, float v)>& distance);
  // Fills a cascade's layer of the shadow map from the height of what lies under each texel
  // (below `cascade`'s reach: nothing, depth 1). Only for an overhead sun.
  void fill_shadow(int index, const Cascade& cascade, const std::function<float(float x, float y)>& height);

  uint32_t image_width() const { return c.OutputSize.x; }
  uint32_t image_height() const { return c.OutputSize.y; }
  uint32_t light_width() const { return c.OutputSize.z; }
  uint32_t light_height() const { return c.OutputSize.w; }
  float texel_u(uint32_t x) const { return (static_cast<float>(x) + 0.5f) / static_cast<float>(light_width()); }
  float texel_v(uint32_t y) const { return (static_cast<float>(y) + 0.5f) / static_cast<float>(light_height()); }
  float pixel_u(uint32_t x) const { return (static_cast<float>(x) + 0.5f) / c.OutputRect.z; }
  float pixel_v(uint32_t y) const { return (static_cast<float>(y) + 0.5f) / c.OutputRect.w; }

  // CSScatter over the light texels; `sums` (when given) is the haze sums buffer before the
  // pass, and after it.
  std::vector<Texel> run_scatter(std::array<uint32_t, 4>* sums = nullptr);
  // CSComposite over the image's dispatch.
  CompositeOutput run_composite();
  // CSPickLights as the renderer dispatches it: one group over the game's lighting constants
  // `rows` (b1), with `lights_buffer` as the lights buffer before the pass, and after it.
  // False (with a failure) when it could not run.
  bool run_pick_lights(const std::vector<renderer::f4>& rows);
  // A test entry `entry`, given as HLSL source compiled after the program, over the frame's
  // inputs: one group per row of `rows` (bound as GameGlobals, b1; group x reads GameRows[x]).
  // Answers the floats the groups stored in GlobalsOut, `words` per group from byte 4 x words.
  std::vector<float> run_probe(const std::string& source, const char* entry, const std::vector<renderer::f4>& rows,
                               uint32_t words);

  renderer::Constants c;
  Camera camera;
  std::vector<float> depth;                         // the depth's size (InputSize.xy)
  std::vector<float> shadow;                        // shadow size, four layers
  std::vector<Texel> scatter;                       // light size: last frame's (scatter), this frame's (composite)
  std::vector<std::array<float, 2>> accum_history;  // image size
  std::vector<std::array<float, 3>> glow_history;   // image size
  std::vector<Texel> image;                         // the game's image
  std::vector<Texel> scatter_out;                   // light size: what the scatter pass finds before it writes
  std::vector<std::array<float, 2>> accum_out;      // image size: AccumOut before the composite
  std::vector<std::array<float, 3>> glow_out;       // image size: GlowOut before the composite
  std::vector<float> atlas;                         // atlas_size squared (PointShadowTex)
  uint32_t atlas_size = 4;
  std::vector<float> cubes;  // cube_size squared, 6 layers a cube (PointCubeTex); all 1 unless set
  uint32_t cube_size = 1, cube_count = 1;
  std::vector<uint16_t> terrain;  // terrain_size squared, terrain_layers layers (R16_UNORM)
  uint32_t terrain_size = 4, terrain_layers = 1;
  std::array<renderer::f4, 64> terrain_rows{};                         // GameTerrainRows (b2)
  std::vector<uint8_t> lights_buffer = std::vector<uint8_t>(6656, 0);  // GlobalsOut of the lights and composite passes

 private:
  const Texture* texture(Format format, uint32_t width, uint32_t height, uint32_t layers, bool storage, bool array_view,
                         const void* texels, size_t bytes);
  // Binds b0, b2 and the eight texture slots from the frame (ScatterTex from `scatter`).
  bool bind_inputs(LightBindings* bindings);
  Pipeline* scatter_ = nullptr;
  Pipeline* composite_ = nullptr;
  Pipeline* pick_lights_ = nullptr;
  std::map<std::string, Pipeline*> probes_;  // by entry point
};

}  // namespace gpu
