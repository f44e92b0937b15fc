// The built-in scene's CPU rendering (used by sim/scene/sim_scene.cpp only): a triangle rasteriser for
// depth (and which triangle won each texel), and the shading of the HDR image.
//
// Conventions, the same as the game's and the light's shader's:
// - a texel (i, j) of a W x H target has its centre at clip x = 2 (i + 0.5) / W - 1,
//   clip y = 1 - 2 (j + 0.5) / H: row 0 is the top;
// - depth is clip z / clip w, interpolated across the triangle in screen space (exact for planes).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/scene/sim_scene.hpp"

namespace sim::raster {

inline constexpr uint32_t no_triangle = 0xFFFFFFFFu;

struct Target {
  uint32_t width, height;  // texels
  float* depth;            // width x height, cleared by the caller
  uint32_t* ids;           // the triangle drawn into each texel, or null
  bool reversed;           // greater depth wins (the main view); else smaller wins (the cascades)
};

// Draws the triangles through `rows`, applied to (corner - origin). Perspective rows (clip w
// varies) are clipped against clip w >= camera_near first; orthographic ones keep only depths
// from 0 to 1. With `casters_only`, the triangles that cast no shadow are left out.
void draw(const std::vector<SceneTriangle>& triangles, const Rows& rows, Vec3 origin, bool perspective,
          bool casters_only, const Target& target);

// Runs body(first, end) over [0, count) split among worker threads, and waits for all.
void parallel(uint32_t count, const std::function<void(uint32_t, uint32_t)>& body);

}  // namespace sim::raster

namespace sim {

// Shades the HDR image of `frame` (its view, cascades, terrain shadows, atlas and constants)
// from the image-sized depth and triangle ids drawn through `view_matrix`, into RGBA halves;
// answers the exposure that suits the image.
float shade_image(const Scene& scene, const SceneFrame& frame, const Rows& view_matrix, const float* depth,
                  const uint32_t* ids, std::vector<uint16_t>* image);

// The campfire's atlas shadow at a world point (1 lit, 0 shadowed), the way the light's shader
// reads a point light's atlas places.
float atlas_visibility(const SceneLight& light, const uint16_t* atlas, uint32_t width, Vec3 p);

}  // namespace sim
