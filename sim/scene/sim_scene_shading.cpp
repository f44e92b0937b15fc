// The built-in scene's HDR image: plain shading of what each pixel shows (sunlight with the
// cascades' and the terrain's shadows, the sky's light, the campfire's light with its atlas
// shadows, the flame's own glow), the sky with the sun, and the game's fog and haze over all of
// it, evenly lit as the game lights its haze. Every input is one the game hands the light: the
// pushed rows, the cascades, the terrain shadows and rows, the atlas, the fog and haze of b12.
#include <algorithm>
#include <cmath>

#include "sim/scene/sim_half.hpp"
#include "sim/scene/sim_scene.hpp"
#include "sim/scene/sim_scene_raster.hpp"

namespace sim {
namespace {

constexpr float sky_distance = 10000.0f;  // metres given to the sky, as the light's shader does
constexpr float cascade_bias = 0.0005f;   // the light's default shadow depth bias

Vec3 row_vec(const float* rows, int r) { return {rows[4 * r], rows[4 * r + 1], rows[4 * r + 2]}; }

// The game's haze colour seen along `dir`, blended by the angle to the sun as the light's shader
// blends it: across blended toward toward (facing the sun) or toward away (facing from it).
Vec3 haze_toward(const float* globals, Vec3 sun, Vec3 dir) {
  const float c = dot(dir, sun);
  const Vec3 across = row_vec(globals, 40);
  return c >= 0 ? lerp(across, row_vec(globals, 39), c) : lerp(across, row_vec(globals, 41), -c);
}

// The game's haze is as thick in its image as the light takes its air to be with the settings'
// defaults (Density 10 times the fog density of b12, Height 1.5 times its height): the haze the
// light takes out of shadowed air is then haze that the image holds, and the sunlit haze it adds
// is of the same air.
constexpr float haze_density_scale = 10.0f;
constexpr float haze_height_scale = 1.5f;

// Transmittance of the game's fog along `length` metres of `dir` from the camera: density at the
// camera's height, thinning with height above it.
float fog_transmittance(const float* globals, Vec3 dir, float distance) {
  const float density = globals[43 * 4] * haze_density_scale, falloff = globals[43 * 4 + 1] / haze_height_scale;
  const float k = falloff * std::max(dir.z, -0.5f);
  const float depth =
      std::fabs(k * distance) < 1e-4f ? density * distance : density * (1.0f - std::exp(-k * distance)) / k;
  return std::exp(-depth);
}

Vec3 albedo_of(ScenePart part, Vec3 p) {
  switch (part) {
    case ScenePart::ground: {
      // Dry grass with patches of bare earth.
      const float patch = 0.5f + 0.5f * std::sin(0.7f * p.x + 1.7f * std::sin(0.3f * p.y)) * std::cos(0.5f * p.y);
      return lerp(Vec3{0.16f, 0.19f, 0.08f}, Vec3{0.27f, 0.22f, 0.15f}, patch);
    }
    case ScenePart::pillar:
      return {0.52f, 0.45f, 0.35f};
    case ScenePart::wall:
      return {0.40f, 0.38f, 0.35f};
    case ScenePart::hut:
      return {0.42f, 0.30f, 0.20f};
    case ScenePart::roof:
      return {0.33f, 0.26f, 0.14f};
    case ScenePart::stone:
      return {0.30f, 0.30f, 0.29f};
    case ScenePart::log:
      return {0.12f, 0.07f, 0.04f};
    default:
      return {0, 0, 0};
  }
}

Vec3 ground_normal(Vec3 p) {
  const float e = 0.05f;
  const float dx = ground_height(p.x + e, p.y) - ground_height(p.x - e, p.y);
  const float dy = ground_height(p.x, p.y + e) - ground_height(p.x, p.y - e);
  return normalize(Vec3{-dx, -dy, 2 * e});
}

Vec3 sky(const SceneView& v, const float* globals, Vec3 dir) {
  const Vec3 horizon = haze_toward(globals, v.sun_dir, dir);
  const Vec3 zenith = sky_of(v).zenith;
  const float up = std::clamp(dir.z / 0.45f, 0.0f, 1.0f);
  Vec3 c = dir.z < 0 ? horizon * 0.9f : lerp(horizon, zenith, up * up * (3 - 2 * up));
  const float toward = std::max(dot(dir, v.sun_dir), 0.0f);
  // The sun's aureole: within 15 degrees of the sun the sky is brighter than the haze toward it,
  // blending into the sky's own colour by 25 degrees.
  const float cos15 = 0.9659258f, cos25 = 0.9063078f;
  const float a = std::clamp((toward - cos25) / (cos15 - cos25), 0.0f, 1.0f);
  const Vec3 aureole = haze_toward(globals, v.sun_dir, v.sun_dir) * 1.05f;
  c = lerp(c, Vec3{std::max(c.x, aureole.x), std::max(c.y, aureole.y), std::max(c.z, aureole.z)}, a * a * (3 - 2 * a));
  c = c + v.sun_color * (0.30f * std::pow(toward, 48.0f) + 0.06f * std::pow(toward, 6.0f));
  if (toward > 0.999989f) c = c + v.sun_color * 60.0f;  // the disc, half a degree across
  return c;
}

}  // namespace

float shade_image(const Scene& scene, const SceneFrame& frame, const Rows& view_matrix, const float* depth,
                  const uint32_t* ids, std::vector<uint16_t>* image) {
  const SceneSizes& sz = scene.sizes();
  const SceneView& v = frame.view;
  const float* globals = frame.globals.data();
  const SceneLight fire = campfire_light();
  const Vec3 eye = v.camera.position;
  // The camera's axes back from the rows: forward (clip w), right and up scaled by the projection.
  const Vec3 forward = {view_matrix.m[3][0], view_matrix.m[3][1], view_matrix.m[3][2]};
  const Vec3 rx = {view_matrix.m[0][0], view_matrix.m[0][1], view_matrix.m[0][2]};
  const Vec3 ry = {view_matrix.m[1][0], view_matrix.m[1][1], view_matrix.m[1][2]};
  const Vec3 right = rx * (1.0f / dot(rx, rx)), up = ry * (1.0f / dot(ry, ry));
  const float near = view_matrix.m[2][3];
  const uint32_t w = sz.image_width, h = sz.image_height;
  image->assign(size_t{w} * h * 4, 0);
  std::vector<float> log_luminance(h, 0.0f);

  raster::parallel(h, [&](uint32_t first, uint32_t end) {
    for (uint32_t j = first; j < end; ++j) {
      const float cy = 1.0f - 2.0f * (static_cast<float>(j) + 0.5f) / static_cast<float>(h);
      float row_log = 0;
      for (uint32_t i = 0; i < w; ++i) {
        const float cx = 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(w) - 1.0f;
        const Vec3 ray = forward + right * cx + up * cy;  // one metre along the view
        const Vec3 dir = normalize(ray);
        const size_t at = size_t(j) * w + i;
        Vec3 color;
        float distance;
        if (depth[at] <= 0.0f) {
          color = sky(v, globals, dir);
          distance = sky_distance;
        } else {
          const Vec3 p = eye + ray * (near / depth[at]);
          distance = length(p - eye);
          const SceneTriangle& tri = scene.triangles()[ids[at]];
          Vec3 n = tri.part == ScenePart::ground ? ground_normal(p) : tri.normal;
          if (dot(n, dir) > 0) n = -n;
          if (tri.part == ScenePart::flame) {
            const float height = std::clamp((p.z - fire.position.z + 0.4f) / 0.8f, 0.0f, 1.0f);
            color = Vec3{18.0f, 8.0f, 2.2f} * (1.0f - 0.6f * height);
          } else {
            const Vec3 albedo = albedo_of(tri.part, p);
            const float sun_facing = std::max(dot(n, v.sun_dir), 0.0f);
            float sunlit = 0;
            if (sun_facing > 0) {
              const Vec3 q = p + n * 0.04f;
              sunlit =
                  cascade_visibility(frame.cascade_rows, sz.cascades, frame.cascades.data(), sz.shadow_width,
                                     cascade_bias, q) *
                  terrain_visibility(frame.lighting.data(), frame.terrain.data(), sz.terrain_width, eye, v.sun_dir, q);
            }
            // Inside the hut (the roof's underside too), its walls and roof keep out most of the sky.
            const bool sheltered = tri.part == ScenePart::roof ? n.z < 0 : inside_hut(p + n * 0.01f);
            const float open = sheltered ? 0.12f : 1.0f;
            const Vec3 ambient = sky_of(v).ambient * ((0.6f + 0.4f * n.z) * open);
            Vec3 light = v.sun_color * (sun_facing * sunlit) + ambient;
            const Vec3 to_fire = fire.position - p;
            const float d2 = dot(to_fire, to_fire);
            const float reach = std::max(1.0f / std::max(d2, 0.04f) - 1.0f / (fire.radius * fire.radius), 0.0f);
            const float fire_facing = std::max(dot(n, to_fire) / std::sqrt(std::max(d2, 1e-8f)), 0.0f);
            if (reach > 0 && fire_facing > 0)
              light = light + fire.color * (reach * fire_facing *
                                            atlas_visibility(fire, frame.atlas.data(), sz.atlas_width, p + n * 0.03f));
            color = albedo * light;
          }
        }
        const float t = fog_transmittance(globals, dir, distance);
        color = color * t + haze_toward(globals, v.sun_dir, dir) * (1.0f - t);
        uint16_t* out = image->data() + at * 4;
        out[0] = half_from_float(color.x);
        out[1] = half_from_float(color.y);
        out[2] = half_from_float(color.z);
        out[3] = half_from_float(1.0f);
        row_log += std::log(1e-3f + 0.3f * color.x + 0.59f * color.y + 0.11f * color.z);
      }
      log_luminance[j] = row_log;
    }
  });
  // The exposure the game's eye adaptation would settle on: the image's mean (geometric, so that
  // the sun's disc does not rule it) brought to the sky's exposure key, lower at night: the eye never
  // adapts to the dark in full.
  double sum = 0;
  for (float l : log_luminance) sum += l;
  const double mean = std::exp(sum / (double(w) * h));
  return static_cast<float>(std::clamp(sky_of(v).exposure_key / mean, 0.05, 20.0));
}

}  // namespace sim
