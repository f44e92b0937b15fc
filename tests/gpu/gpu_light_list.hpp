// The game's point lights as its lighting constants list them, the lights buffer that the lights
// pass keeps from frame to frame, and the few formulas of the lights that tests check against.
// No test framework: the benchmarks use it too.
//
// Contract:
// - lighting_rows() lays lights out as the game does (3520 rows of four 32-bit values: the count
//   at row 67 y as an unsigned integer, light l at rows 98 + 10 l to 98 + 10 l + 9). Lights past
//   what the rows hold (342) are left out; the count written may say more.
// - LightsBuffer decodes and encodes the 6656 bytes of the lights buffer: 32 picked entries, 64
//   tracked lights, their shadow records and the picked lights' motions, at the buffer's offsets.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gpu/gpu_geometry.hpp"
#include "renderer/renderer_constants.hpp"

namespace gpu {

constexpr uint32_t lighting_row_count = 3520;
constexpr uint32_t lights_buffer_bytes = 6656;
constexpr uint32_t picked_count = 32, tracked_count = 64;

// An atlas place: corner and size in units of 4 texels, and the layer.
constexpr uint32_t atlas_place(uint32_t x, uint32_t y, uint32_t size, uint32_t layer = 0) {
  return (x & 1023u) | ((y & 1023u) << 10) | ((size & 1023u) << 20) | (layer << 30);
}

struct GameLight {
  Vec3 position;
  float radius = 0;
  Vec3 colour;
  bool spot = false;
  bool atlas = false;       // its shadows are in the atlas (row 5 z above 0)
  bool cube = false;        // it has a cube shadow map (row 6 x above 0)
  uint32_t which_cube = 0;  // row 6 y, as an unsigned integer
  float darkness = 0;       // row 5 w
  float face_scale = 1;     // row 5 y
  std::array<uint32_t, 6> places{};
};

// The game's lighting constants listing `lights`; `count` (row 67 y) is the number of lights
// unless given.
std::vector<renderer::f4> lighting_rows(const std::vector<GameLight>& lights, int64_t count = -1);

struct ShadowRecord {
  std::array<uint32_t, 4> a{}, b{};  // a: places of faces 0 to 3; b: faces 4, 5, scale bits, flags
  uint32_t flags() const { return b[3]; }
  bool operator==(const ShadowRecord& o) const { return a == o.a && b == o.b; }
};

struct PickedLight {
  Vec3 position;
  float radius = 0;  // 0 ends the list
  Vec3 glow;
  ShadowRecord shadow;
  Vec3 motion;
};

struct TrackedLight {
  Vec3 position;
  float radius = 0;  // 0: the place is empty
  Vec3 colour;
  float missing = 0;  // frames since the game's list last had it, plus 1000 for a spot light
  ShadowRecord shadow;
};

struct LightsBuffer {
  std::array<PickedLight, picked_count> picked;
  std::array<TrackedLight, tracked_count> tracked;

  static LightsBuffer decode(const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> encode() const;
  // The picked entries before the first with radius 0.
  std::vector<PickedLight> picked_list() const;
  // The tracked lights in use.
  std::vector<TrackedLight> tracked_in_use() const;
};

// The lights' formulas, as the lights pass works them out.
float luminance(Vec3 c);
Vec3 glow_colour(Vec3 c);
float light_score(Vec3 camera, Vec3 position, float radius, Vec3 colour);

}  // namespace gpu
