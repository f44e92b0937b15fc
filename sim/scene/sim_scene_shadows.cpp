// The built-in scene's shadows as the game keeps them besides the cascades: the terrain shadows
// (per texel, the height under which the sun is hidden by the land) and the campfire's shadow
// atlas (per texel of each cube face, the nearest surface in radii); and how each kind of shadow
// is read, the way the light's shader reads it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/scene/sim_half.hpp"
#include "sim/scene/sim_scene.hpp"
#include "sim/scene/sim_scene_raster.hpp"

namespace sim {
namespace {

uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

const float* row(const float* rows, int r) { return rows + 4 * r; }

// Cube face f of a point light: the places' order is -x, +x, -y, +y, -z, +z.
Vec3 atlas_face_direction(uint32_t face, float fu, float fv) {
  switch (face) {
    case 0:
      return {-1, fu, fv};
    case 1:
      return {1, -fu, fv};
    case 2:
      return {-fu, -1, fv};
    case 3:
      return {fu, 1, fv};
    case 4:
      return {fu, fv, -1};
    default:
      return {fu, -fv, 1};
  }
}

}  // namespace

// ---- Reading the shadows --------------------------------------------------------------------

float cascade_visibility(const Rows* cascades, uint32_t count, const float* depth, uint32_t width, float bias, Vec3 p) {
  for (uint32_t c = 0; c < count && c < 4; ++c) {
    const Rows& m = cascades[c];
    if (!(m.m[3][3] > 0.5f)) continue;
    const float x = m.apply(0, p) * 0.5f + 0.5f, y = m.apply(1, p) * -0.5f + 0.5f, z = m.apply(2, p);
    if (!(x > 0.002f && x < 0.998f && y > 0.002f && y < 0.998f && z > 0.0f && z < 1.0f)) continue;
    const float per_metre = length(Vec3{m.m[2][0], m.m[2][1], m.m[2][2]});
    const float test = z - std::min(bias, 0.1f * per_metre);
    const float tx = x * static_cast<float>(width) - 0.5f, ty = y * static_cast<float>(width) - 0.5f;
    const float bx = std::floor(tx), by = std::floor(ty), fx = tx - bx, fy = ty - by;
    const float* layer = depth + size_t{width} * width * c;
    float lit[4];
    for (int k = 0; k < 4; ++k) {
      const int ix = std::clamp(static_cast<int>(bx) + (k & 1), 0, static_cast<int>(width) - 1);
      const int iy = std::clamp(static_cast<int>(by) + (k >> 1), 0, static_cast<int>(width) - 1);
      lit[k] = test <= layer[size_t(iy) * width + size_t(ix)] ? 1.0f : 0.0f;
    }
    if (c == 0) return (lit[0] * (1 - fx) + lit[1] * fx) * (1 - fy) + (lit[2] * (1 - fx) + lit[3] * fx) * fy;
    return std::min({lit[0], lit[1], lit[2], lit[3]});
  }
  return 1.0f;
}

float terrain_visibility(const float* rows, const uint16_t* terrain, uint32_t width, Vec3 camera, Vec3 sun_dir,
                         Vec3 p) {
  const float dx = p.x - camera.x, dy = p.y - camera.y, dist = std::sqrt(dx * dx + dy * dy);
  if (!(dist < row(rows, 35)[0])) return 1.0f;
  const float sun_h = sun_dir.x * sun_dir.x + sun_dir.y * sun_dir.y;
  if (sun_h >= 0.0025f) {
    const float* axis = row(rows, 42);
    const float axis_len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1]);
    const float cosine = (axis[0] * sun_dir.x + axis[1] * sun_dir.y) / (axis_len * std::sqrt(sun_h));
    if (!(cosine < -0.5f)) return 1.0f;  // made for another light (the sun, when this is the moon)
  }
  const uint32_t levels = std::min(float_bits(row(rows, 34)[0]), 8u);
  for (uint32_t i = 0; i < levels; ++i) {
    const float* origin = row(rows, 37 + static_cast<int>(i));
    const float* axes = row(rows, 42 + static_cast<int>(i));
    const float ox = p.x - origin[0], oy = p.y - origin[1];
    const float u = ox * axes[0] + oy * axes[1], v = ox * axes[2] + oy * axes[3];
    if (!(u > 0 && u < 1 && v > 0 && v < 1)) continue;
    const int last = static_cast<int>(width) - 1;
    const int tu = std::clamp(static_cast<int>(u * static_cast<float>(width)), 0, last);
    const int tv = std::clamp(static_cast<int>(v * static_cast<float>(width)), 0, last);
    const float stored = terrain[size_t{width} * width * i + size_t(tv) * width + size_t(tu)] / 65535.0f;
    const float height = row(rows, 36)[0] - 0.1f + stored * row(rows, 35)[3];
    const float sharpness = row(rows, 34)[2] / std::max(1.0f, row(rows, 34)[3] * dist);
    const float hidden = std::clamp((height - p.z) * sharpness, 0.0f, 1.0f);
    const float fade = std::clamp((row(rows, 35)[1] + dist) * row(rows, 35)[2], 0.0f, 1.0f);
    return 1.0f - hidden * (1.0f - fade);
  }
  return 1.0f;
}

float atlas_visibility(const SceneLight& light, const uint16_t* atlas, uint32_t width, Vec3 p) {
  const Vec3 d = p - light.position;
  const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  uint32_t face;
  float fu, fv, depth;
  if (ax >= ay && ax >= az) {
    face = d.x < 0 ? 0 : 1;
    fu = d.x < 0 ? d.y : -d.y;
    fv = d.z;
    depth = ax;
  } else if (ay >= az) {
    face = d.y < 0 ? 2 : 3;
    fu = d.y < 0 ? -d.x : d.x;
    fv = d.z;
    depth = ay;
  } else {
    face = d.z < 0 ? 4 : 5;
    fu = d.x;
    fv = d.z < 0 ? d.y : -d.y;
    depth = az;
  }
  const uint32_t place = light.atlas_places[face];
  const float size = static_cast<float>(((place >> 20) & 0x3FFu) * 4);
  if (size <= 0 || (place >> 30) != 0 || depth <= 0) return 1.0f;
  const float cx = static_cast<float>((place & 0x3FFu) * 4), cy = static_cast<float>(((place >> 10) & 0x3FFu) * 4);
  const float nx = fu * light.face_scale / std::max(depth, 1e-6f), ny = fv * light.face_scale / std::max(depth, 1e-6f);
  const int tx = std::clamp(static_cast<int>(cx + (nx * 0.5f + 0.5f) * size), static_cast<int>(cx),
                            static_cast<int>(cx + size) - 1);
  const int ty = std::clamp(static_cast<int>(cy + (0.5f - ny * 0.5f) * size), static_cast<int>(cy),
                            static_cast<int>(cy + size) - 1);
  const float stored = float_from_half(atlas[size_t(ty) * width + size_t(tx)]);
  const float receiver = 0.99f * length(d) / light.radius;
  return std::clamp(std::exp((stored - receiver) * 144.27f), 0.0f, 1.0f);
}

// ---- Making them --------------------------------------------------------------------------

// Each level's rows of texels run along the sun's light (u away from the sun), so the height
// under which the sun is hidden follows along a row: the land's own height, or the shadow of the
// land before it sinking by the sun's slope per texel, whichever is higher.
void Scene::render_terrain() {
  const uint32_t w = sizes_.terrain_width, levels = sizes_.terrain_levels;
  frame_.terrain.assign(size_t{w} * w * levels, 0);
  const float* rows = frame_.lighting.data();
  const Vec3 s = frame_.view.sun_dir;
  const float horizontal = std::sqrt(s.x * s.x + s.y * s.y);
  const float slope = horizontal > 1e-4f ? s.z / horizontal : 1e4f;
  const float base = row(rows, 36)[0], range = row(rows, 35)[3];
  for (uint32_t i = 0; i < levels; ++i) {
    const float* origin = row(rows, 37 + static_cast<int>(i));
    const float* axes = row(rows, 42 + static_cast<int>(i));
    const float e = 1.0f / std::sqrt(axes[0] * axes[0] + axes[1] * axes[1]);
    const Vec3 away = Vec3{axes[0], axes[1], 0} * e, side = Vec3{axes[2], axes[3], 0} * e;
    const float step = e / static_cast<float>(w);
    uint16_t* level = frame_.terrain.data() + size_t{w} * w * i;
    raster::parallel(w, [&](uint32_t first, uint32_t end) {
      for (uint32_t tv = first; tv < end; ++tv) {
        float hidden = -1e30f;
        for (uint32_t tu = 0; tu < w; ++tu) {
          const Vec3 at = Vec3{origin[0], origin[1], 0} + away * ((static_cast<float>(tu) + 0.5f) * step) +
                          side * ((static_cast<float>(tv) + 0.5f) * step);
          hidden = std::max(ground_height(at.x, at.y), hidden - slope * step);
          const float stored = std::clamp((hidden - base) / range, 0.0f, 1.0f);
          level[size_t(tv) * w + tu] = static_cast<uint16_t>(std::lround(stored * 65535.0f));
        }
      }
    });
  }
}

// The campfire's six faces, each texel the distance to the nearest surface along its ray, in
// radii (1 where nothing lies within the radius). Only the fire's own place holds anything.
void Scene::render_atlas() {
  const uint32_t w = sizes_.atlas_width;
  frame_.atlas.assign(size_t{w} * w, half_from_float(1.0f));
  const SceneLight light = campfire_light();
  for (uint32_t face = 0; face < 6; ++face) {
    const uint32_t place = light.atlas_places[face];
    const uint32_t size = ((place >> 20) & 0x3FFu) * 4, cx = (place & 0x3FFu) * 4, cy = ((place >> 10) & 0x3FFu) * 4;
    if (cx + size > w || cy + size > w) continue;
    raster::parallel(size, [&](uint32_t first, uint32_t end) {
      for (uint32_t j = first; j < end; ++j)
        for (uint32_t i = 0; i < size; ++i) {
          const float nx = ((static_cast<float>(i) + 0.5f) / static_cast<float>(size) - 0.5f) * 2.0f;
          const float ny = (0.5f - (static_cast<float>(j) + 0.5f) / static_cast<float>(size)) * 2.0f;
          const Vec3 dir = normalize(atlas_face_direction(face, nx / light.face_scale, ny / light.face_scale));
          const SceneHit hit = cast(light.position, dir, light.radius, true);
          const float stored = hit.hit ? hit.distance / light.radius : 1.0f;
          frame_.atlas[size_t(cy + j) * w + cx + i] = half_from_float(stored);
        }
    });
  }
}

}  // namespace sim
