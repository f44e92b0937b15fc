// The constants the game pushes for the built-in scene: the main view (b0, b1 of the G-buffer
// pass), the cascades (b1 of each cascade's draws), the global constants (b12: sun, fog, haze)
// and the lighting constants (b13: the light list, the terrain shadows' rows).
#include <cmath>
#include <cstring>

#include "sim/scene/sim_scene.hpp"

namespace sim {
namespace {

// The evening: the fog as the game's global constants hold it, its haze colours toward the sun,
// across and away from it (HDR, about as bright as the sky near the horizon), the sky overhead
// and its light. The night: the moon's faint blue haze and sky, and a mist that lies thicker on
// the ground and thins within a few metres of height.
constexpr SceneSky evening_sky = {{{1.15f, 0.8f, 0.48f}, {0.5f, 0.56f, 0.66f}, {0.34f, 0.4f, 0.54f}},
                                  {0.30f, 0.52f, 1.15f},
                                  {0.20f, 0.25f, 0.36f},
                                  0.0012f,
                                  0.035f,
                                  0.16f};
constexpr SceneSky night_sky = {{{0.07f, 0.08f, 0.12f}, {0.04f, 0.05f, 0.085f}, {0.03f, 0.04f, 0.07f}},
                                {0.012f, 0.018f, 0.045f},
                                {0.012f, 0.016f, 0.03f},
                                0.002f,
                                0.08f,
                                0.06f};

// The terrain shadows: two square levels around the scene, aligned with the sun.
constexpr float terrain_extents[2] = {256.0f, 2048.0f};       // metres a side
constexpr float terrain_base = -5.0f, terrain_range = 60.0f;  // heights the texels span
constexpr float terrain_sharpness = 4.0f, terrain_sharpness_distance = 0.02f;
constexpr float terrain_reach = 600.0f, terrain_fade_start = 300.0f, terrain_fade_length = 200.0f;

float bits_as_float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

void set_row(float* rows, int row, float x, float y, float z, float w) {
  rows[row * 4 + 0] = x;
  rows[row * 4 + 1] = y;
  rows[row * 4 + 2] = z;
  rows[row * 4 + 3] = w;
}

}  // namespace

const SceneSky& sky_of(const SceneView& view) { return view.night ? night_sky : evening_sky; }

Rows view_rows(const CameraPose& camera, float aspect) {
  const float cp = std::cos(camera.pitch), sp = std::sin(camera.pitch);
  const Vec3 forward = {cp * std::cos(camera.yaw), cp * std::sin(camera.yaw), sp};
  const Vec3 right = {std::sin(camera.yaw), -std::cos(camera.yaw), 0.0f};
  const Vec3 up = cross(right, forward);
  const float sy = 1.0f / std::tan(camera_half_fov_y), sx = sy / aspect;
  Rows r;
  const Vec3 axes[2] = {right * sx, up * sy};
  for (int i = 0; i < 2; ++i) {
    r.m[i][0] = axes[i].x;
    r.m[i][1] = axes[i].y;
    r.m[i][2] = axes[i].z;
  }
  r.m[2][3] = camera_near;  // reversed depth: z / w = near / distance
  r.m[3][0] = forward.x;
  r.m[3][1] = forward.y;
  r.m[3][2] = forward.z;
  return r;
}

void view_constants(const SceneView& view, float aspect, float b0[64 * 4], float b1[49 * 4]) {
  std::memset(b0, 0, 64 * 4 * sizeof(float));
  std::memset(b1, 0, 49 * 4 * sizeof(float));
  set_row(b0, 9, view.sun_dir.x, view.sun_dir.y, view.sun_dir.z, 0.0f);
  set_row(b0, 10, view.sun_color.x, view.sun_color.y, view.sun_color.z, 0.0f);
  const Vec3 eye = view.camera.position;
  set_row(b1, 36, eye.x, eye.y, eye.z, 1.0f);
  const Rows r = view_rows(view.camera, aspect);
  for (int i = 0; i < 4; ++i) set_row(b1, 45 + i, r.m[i][0], r.m[i][1], r.m[i][2], r.m[i][3]);
}

Rows cascade_rows(const SceneView& view, uint32_t cascade, uint32_t shadow_width) {
  const Vec3 s = view.sun_dir;
  const Vec3 a = std::fabs(s.z) > 0.99f ? Vec3{1, 0, 0} : normalize(cross(Vec3{0, 0, 1}, s));
  const Vec3 b = cross(s, a);
  const float half = cascade_half_sizes[cascade < 4 ? cascade : 3], range = cascade_depth_range;
  // Centred ahead of the camera, snapped to whole texels so that a turning camera keeps its
  // shadows' edges still.
  const Vec3 ahead = normalize(Vec3{std::cos(view.camera.yaw), std::sin(view.camera.yaw), 0.0f});
  const Vec3 centre = view.camera.position + ahead * (0.75f * half);
  const float texel = 2.0f * half / static_cast<float>(shadow_width);
  const float ca = std::round(dot(a, centre) / texel) * texel, cb = std::round(dot(b, centre) / texel) * texel;
  const float cs = dot(s, centre);
  Rows r;
  const float row[3][4] = {{a.x / half, a.y / half, a.z / half, -ca / half},
                           {b.x / half, b.y / half, b.z / half, -cb / half},
                           {-s.x / (2 * range), -s.y / (2 * range), -s.z / (2 * range), (range + cs) / (2 * range)}};
  std::memcpy(r.m, row, sizeof(row));
  r.m[3][3] = 1.0f;
  return r;
}

void global_constants(const SceneView& view, std::vector<float>* b12) {
  b12->assign(352 * 4, 0.0f);
  float* rows = b12->data();
  set_row(rows, 38, view.sun_dir.x, view.sun_dir.y, view.sun_dir.z, 0.0f);
  const SceneSky& sky = sky_of(view);
  for (int i = 0; i < 3; ++i) set_row(rows, 39 + i, sky.haze[i].x, sky.haze[i].y, sky.haze[i].z, 0.0f);
  set_row(rows, 43, sky.fog_density, sky.fog_falloff, 0.0f, 0.0f);
}

void lighting_constants(const SceneView& view, const SceneSizes& sizes, std::vector<float>* b13) {
  b13->assign(3520 * 4, 0.0f);
  float* rows = b13->data();

  // The terrain shadows: each level's u axis points away from the sun, so its rows of texels run
  // along the sun's light.
  const uint32_t levels = sizes.terrain_levels < 2 ? sizes.terrain_levels : 2;
  set_row(rows, 34, bits_as_float(levels), 0.0f, terrain_sharpness, terrain_sharpness_distance);
  set_row(rows, 35, terrain_reach, -terrain_fade_start, 1.0f / terrain_fade_length, terrain_range);
  set_row(rows, 36, terrain_base, 0.0f, 0.0f, 0.0f);
  const Vec3 away = normalize(Vec3{-view.sun_dir.x, -view.sun_dir.y, 0.0f});
  const Vec3 side = {-away.y, away.x, 0.0f};
  for (uint32_t i = 0; i < levels; ++i) {
    const float e = terrain_extents[i];
    const Vec3 origin = (away + side) * (-e / 2);
    set_row(rows, 37 + static_cast<int>(i), origin.x, origin.y, 0.0f, 0.0f);
    set_row(rows, 42 + static_cast<int>(i), away.x / e, away.y / e, side.x / e, side.y / e);
  }

  // The light list: the campfire, shadowed through its six places in the atlas.
  const SceneLight light = campfire_light();
  rows[67 * 4 + 1] = bits_as_float(1);
  const int l = 98;
  set_row(rows, l + 0, light.position.x, light.position.y, light.position.z, light.radius);
  set_row(rows, l + 1, light.position.x, light.position.y, light.position.z, light.radius);
  set_row(rows, l + 2, 0.0f, 0.0f, -1.0f, 0.0f);
  set_row(rows, l + 3, light.color.x, light.color.y, light.color.z, bits_as_float(0));  // not a spot light
  set_row(rows, l + 5, 0.0f, light.face_scale, 1.0f, 0.85f);  // faces' scale, shadows in the atlas, darkness
  for (int f = 0; f < 4; ++f) rows[(l + 7) * 4 + f] = bits_as_float(light.atlas_places[f]);
  rows[(l + 8) * 4 + 0] = bits_as_float(light.atlas_places[4]);
  rows[(l + 8) * 4 + 1] = bits_as_float(light.atlas_places[5]);
}

}  // namespace sim
