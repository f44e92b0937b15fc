// The cascades' bytes a frame's scatter moves: the footprint its rays' shadow tests touch. A GPU
// fetches from memory the sectors that hold the texels its reads use, once per frame while its
// caches keep them; the cascades' texels no ray reads are never fetched. The march of the scatter
// pass is replayed on the CPU as the program does it: each light texel's ray from the camera to
// its depth (the built-in scene's geometry, the sky at SKY_DISTANCE), at most the settings' max
// distance, `steps` points from the texel's jitter on; the first cascade holding a point decides
// it, and its 2x2 read (one Gather) marks its texels. A texel's second march (half a step on, made
// where no history is found) is counted for every ray: an upper bound of what the frame reads.
//
// Contract: pure functions of their arguments; the scene's footprint renders nothing but casts
// the scene's rays on the calling thread (about a second for a million rays).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/scene/sim_scene.hpp"

namespace gpucost {

// The texels a sector holds: 32 bytes of D32 depth, tiled 4 wide and 2 high.
inline constexpr uint32_t sector_width = 4, sector_height = 2;
// One cascade of the built-in scene read whole (D32).
inline constexpr double cascade_layer_bytes = 4.0 * sim::SceneSizes{}.shadow_width * sim::SceneSizes{}.shadow_width;

struct MarchedRay {
  sim::Vec3 dir;     // unit, from the camera
  float length = 0;  // metres marched
  float jitter = 0;  // 0 to 1 of a step: where the first point lies
};

struct ShadowFootprint {
  std::array<uint64_t, 4> sectors{};  // per cascade: the sectors the reads touch
  uint64_t points_in_cascades = 0;    // march points that some cascade decided
  uint64_t points = 0;                // march points
};

// The footprint of `rays` from `eye` on `count` cascades (rows as the game pushes them, a
// cascade with [3][3] below 0.5 not seen) of `width`^2 texels.
ShadowFootprint footprint_of(const sim::Rows* cascades, uint32_t count, uint32_t width, sim::Vec3 eye,
                             const std::vector<MarchedRay>& rays, uint32_t steps);

// The footprint of the light texels of a light_width x light_height scatter over the built-in
// scene, in `view`, with its cascades, the camera's aspect that of the light texture.
ShadowFootprint scene_footprint(const sim::Scene& scene, const sim::SceneView& view, uint32_t light_width,
                                uint32_t light_height, uint32_t steps, float max_distance, uint32_t frame);

}  // namespace gpucost
