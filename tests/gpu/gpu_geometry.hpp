// The geometry of hand-made frames: vectors, a camera of the game's kind and orthographic sun
// cascades, as the light's constants express them. No test framework: the benchmarks use it too.
//
// Contract: a Camera has reversed depth (near plane over the distance along its forward axis, 0
// at the sky) and Z up; its matrices are camera-relative, as the game's are. A Cascade maps the
// world to (u, v, depth) as the program's CascadePosition does.
#pragma once

#include <cmath>

#include "renderer/renderer_constants.hpp"

namespace gpu {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 normalize(Vec3 a) { return a * (1.0f / length(a)); }
// A constant row: xyz and w.
inline renderer::f4 row_of(Vec3 v, float w) { return {v.x, v.y, v.z, w}; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

struct Camera {
  Vec3 position{100.0f, 200.0f, 50.0f};
  Vec3 forward{1.0f, 0.0f, 0.0f};  // unit
  Vec3 right{0.0f, -1.0f, 0.0f};   // unit, across the picture
  Vec3 up{0.0f, 0.0f, 1.0f};       // unit, up the picture
  float tan_half_x = 1.0f;         // 90 degrees across
  float tan_half_y = 1.0f;
  float near_plane = 0.1f;

  // Turns the camera to look along `forward` (any length) with the world's Z up the picture.
  void look(Vec3 direction);
  // The unit ray through texture coordinate (u, v) of the picture (v down).
  Vec3 ray(float u, float v) const;
  // The depth of a surface `distance` metres along the ray through (u, v).
  float depth(float u, float v, float distance) const;
  // Texture coordinate of a point relative to the camera; false behind it.
  bool uv_of(Vec3 relative, float* u, float* v) const;
  void view_proj(renderer::f4 rows[4]) const;      // camera-relative world to clip
  void inv_view_proj(renderer::f4 rows[4]) const;  // clip to camera-relative
};

// An orthographic sun cascade: the shadow map's u runs along `across`, v against `along`, depth
// from `top` (0) toward the sun's back (1, `depth_range` metres further). The sun is overhead
// unless `sun` says otherwise.
struct Cascade {
  Vec3 centre;                 // world point at the map's centre, depth 0
  float half_width = 100.0f;   // metres from the centre to the map's left and right edges
  float half_height = 100.0f;  // to its top and bottom edges
  float depth_range = 100.0f;  // metres from depth 0 to depth 1
  Vec3 sun{0.0f, 0.0f, 1.0f};  // unit, toward the sun
  bool seen = true;

  void rows(renderer::f4 out[4]) const;
  Vec3 position(Vec3 world) const;  // (u, v, depth) as the program works it out
  // The world point at shadow-map coordinate (u, v) and depth 0.
  Vec3 world_at(float u, float v) const;
};

}  // namespace gpu
