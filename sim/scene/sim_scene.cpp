// The built-in scene's geometry, camera path and rays, and the render of one view.
#include "sim/scene/sim_scene.hpp"

#include <algorithm>
#include <cmath>

#include "sim/scene/sim_scene_raster.hpp"

namespace sim {
namespace {

constexpr float pi = 3.14159265f;

// Pillar heights, west to east: most stand whole, one is broken off.
constexpr float pillar_heights[pillar_count] = {8.6f, 9.4f, 7.9f, 9.0f, 9.2f, 8.8f, 9.5f, 5.0f, 8.9f};

// The ruined wall north of the pillars: segments along x (west end, east end, height).
struct WallSegment {
  float west, east, height;
};
constexpr WallSegment wall_segments[] = {{-20.0f, -14.0f, 3.2f}, {-12.0f, -7.0f, 2.4f}, {-5.5f, -1.0f, 3.8f},
                                         {1.5f, 4.0f, 1.6f},     {6.0f, 12.0f, 3.0f},   {13.5f, 16.0f, 2.2f}};
constexpr float wall_y = 20.0f, wall_thickness = 0.7f;

// The hut: walls' outer bounds, their height and thickness, the door in the west wall, the roof.
constexpr float hut_west = 6.0f, hut_east = 18.0f, hut_south = -15.0f, hut_north = -3.0f;
constexpr float hut_wall_height = 3.4f, hut_wall_thickness = 0.25f;
constexpr float door_south = -9.6f, door_north = -8.4f, door_height = 2.1f;
constexpr float roof_eave = 3.0f, roof_ridge = 8.0f, roof_overhang = 0.5f;

constexpr float fire_x = 2.8f, fire_y = -9.0f;

// The camera path. South of the pillars, looking north toward the low sun; then to the hut's door
// (on its west side at y -9, past the campfire), through it into the middle of the hut, looking
// east at its far wall; back out the same way, and held still at the start's pose long enough for
// the light's history to settle.
constexpr CameraKey camera_keys[] = {
    {0, -1.5f, -22.0f, 1.7f, 86.0f, 4.0f},    // the open air before the pillars
    {20, -1.5f, -22.0f, 1.7f, 86.0f, 4.0f},   //   held
    {60, 4.6f, -9.0f, 1.7f, 0.0f, 0.0f},      // before the door, facing it
    {80, 12.0f, -9.5f, 1.7f, 0.0f, -2.0f},    // inside, the far wall ahead
    {140, 12.0f, -9.5f, 1.7f, 0.0f, -2.0f},   //   held while the light finds no sun around
    {155, 12.0f, -9.5f, 1.7f, 180.0f, 0.0f},  // turned round to the door
    {170, 4.6f, -9.0f, 1.7f, 180.0f, 0.0f},   // out through it
    {210, -1.5f, -22.0f, 1.7f, 86.0f, 4.0f},  // the start's pose again
    {225, -1.5f, -22.0f, 1.7f, 86.0f, 4.0f},  //   held still
};

// The evening sun: 7 degrees up, nearly due north, behind the pillars as the camera sees it.
constexpr float sun_elevation = 7.0f * pi / 180.0f, sun_azimuth = 89.0f * pi / 180.0f;
// The night's moon: high in the north-west, behind the camera by the campfire.
constexpr float moon_elevation = 32.0f * pi / 180.0f, moon_azimuth = 150.0f * pi / 180.0f;

// By the campfire: at the hut's door, 2.6 m east of the fire, looking over it west across the field.
constexpr CameraKey campfire_key = {0, 5.3f, -9.65f, 1.7f, 165.4f, -12.0f};

// Grid lines of the ground: 1.5 m apart within 120 m of the origin, then ever wider out to 3 km.
std::vector<float> ground_lines() {
  std::vector<float> lines;
  for (float d = 3000.0f; d > 120.0f; d /= 1.5f) lines.push_back(-d);
  const size_t coarse = lines.size();
  for (int i = -80; i <= 80; ++i) lines.push_back(1.5f * static_cast<float>(i));
  for (size_t i = coarse; i-- > 0;) lines.push_back(-lines[i]);
  return lines;
}

Vec3 face_normal(Vec3 a, Vec3 b, Vec3 c) { return normalize(cross(b - a, c - a)); }

// Möller-Trumbore; the distance along the ray, or a negative number for a miss.
float intersect(const SceneTriangle& t, Vec3 origin, Vec3 dir) {
  const Vec3 e1 = t.b - t.a, e2 = t.c - t.a;
  const Vec3 p = cross(dir, e2);
  const float det = dot(e1, p);
  if (std::fabs(det) < 1e-12f) return -1.0f;
  const float inv = 1.0f / det;
  const Vec3 s = origin - t.a;
  const float u = dot(s, p) * inv;
  if (u < 0.0f || u > 1.0f) return -1.0f;
  const Vec3 q = cross(s, e1);
  const float v = dot(dir, q) * inv;
  if (v < 0.0f || u + v > 1.0f) return -1.0f;
  return dot(e2, q) * inv;
}

// Whether the ray enters the box before `far`.
bool meets_box(Vec3 low, Vec3 high, Vec3 origin, Vec3 inv_dir, float far) {
  float t0 = 0.0f, t1 = far;
  const float o[3] = {origin.x, origin.y, origin.z}, inv[3] = {inv_dir.x, inv_dir.y, inv_dir.z};
  const float lo[3] = {low.x, low.y, low.z}, hi[3] = {high.x, high.y, high.z};
  for (int k = 0; k < 3; ++k) {
    float a = (lo[k] - o[k]) * inv[k], b = (hi[k] - o[k]) * inv[k];
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    if (t0 > t1) return false;
  }
  return true;
}

}  // namespace

// ---- Geometry ------------------------------------------------------------------------------

float ground_height(float x, float y) {
  float h = 0.35f * std::sin(0.21f * x + 0.4f) * std::cos(0.17f * y) + 0.25f * std::sin(0.11f * x - 0.13f * y + 1.3f);
  const float hx = x + 24.0f, hy = y - 30.0f;  // a hill behind the wall's west end
  h += 8.0f * std::exp(-(hx * hx + hy * hy) / (2.0f * 8.0f * 8.0f));
  if (y > 60.0f) h += std::min(0.03f * (y - 60.0f), 25.0f);  // the land rises slowly to the north
  return h;
}

Vec3 pillar_base(int i) {
  const float x = -12.0f + 3.0f * static_cast<float>(i), y = 8.0f;
  return {x, y, ground_height(x, y)};
}

float pillar_height(int i) { return pillar_heights[i]; }

bool inside_hut(Vec3 p) {
  const float floor = ground_height((hut_west + hut_east) / 2, (hut_south + hut_north) / 2);
  const float ridge_x = (hut_west + hut_east) / 2, slope_run = ridge_x - hut_west + roof_overhang;
  const float roof = floor + roof_ridge - (roof_ridge - roof_eave) * std::fabs(p.x - ridge_x) / slope_run;
  return p.x > hut_west && p.x < hut_east && p.y > hut_south && p.y < hut_north && p.z < roof;
}

SceneLight campfire_light() {
  SceneLight light;
  light.position = {fire_x, fire_y, ground_height(fire_x, fire_y) + 0.55f};
  light.radius = 8.0f;
  light.color = {9.0f, 4.2f, 1.3f};
  for (uint32_t face = 0; face < 6; ++face) light.atlas_places[face] = (face * 32u) | (0u << 10) | (32u << 20);
  light.face_scale = 1.0f;
  return light;
}

void Scene::add_quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, ScenePart part, bool casts_shadow) {
  const Vec3 n = face_normal(a, b, c);
  triangles_.push_back({a, b, c, n, part, casts_shadow});
  triangles_.push_back({a, c, d, n, part, casts_shadow});
}

// Six faces, normals outward.
void Scene::add_box(Vec3 lo, Vec3 hi, ScenePart part, bool casts_shadow) {
  const Vec3 p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                     {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  add_quad(p[0], p[3], p[2], p[1], part, casts_shadow);  // bottom
  add_quad(p[4], p[5], p[6], p[7], part, casts_shadow);  // top
  add_quad(p[0], p[1], p[5], p[4], part, casts_shadow);  // south
  add_quad(p[2], p[3], p[7], p[6], part, casts_shadow);  // north
  add_quad(p[1], p[2], p[6], p[5], part, casts_shadow);  // east
  add_quad(p[3], p[0], p[4], p[7], part, casts_shadow);  // west
}

void Scene::close_cluster() {
  const auto first = cluster_start_, count = static_cast<uint32_t>(triangles_.size()) - cluster_start_;
  if (count == 0) return;
  Cluster c{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}, first, count, false};
  for (uint32_t i = first; i < first + count; ++i) {
    const SceneTriangle& t = triangles_[i];
    for (Vec3 v : {t.a, t.b, t.c}) {
      c.low = {std::min(c.low.x, v.x), std::min(c.low.y, v.y), std::min(c.low.z, v.z)};
      c.high = {std::max(c.high.x, v.x), std::max(c.high.y, v.y), std::max(c.high.z, v.z)};
    }
    c.any_caster = c.any_caster || t.casts_shadow;
  }
  clusters_.push_back(c);
  cluster_start_ = static_cast<uint32_t>(triangles_.size());
}

void Scene::build() {
  // Ground: a height field, in clusters of 8 x 8 cells.
  const std::vector<float> lines = ground_lines();
  const size_t n = lines.size();
  std::vector<float> heights(n * n);
  for (size_t j = 0; j < n; ++j)
    for (size_t i = 0; i < n; ++i) heights[j * n + i] = ground_height(lines[i], lines[j]);
  auto corner = [&](size_t i, size_t j) { return Vec3{lines[i], lines[j], heights[j * n + i]}; };
  for (size_t bj = 0; bj + 1 < n; bj += 8)
    for (size_t bi = 0; bi + 1 < n; bi += 8) {
      for (size_t j = bj; j < std::min(bj + 8, n - 1); ++j)
        for (size_t i = bi; i < std::min(bi + 8, n - 1); ++i)
          add_quad(corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1), ScenePart::ground, false);
      close_cluster();
    }

  // The pillars, sunk a little into the ground; the tall ones keep their capitals.
  for (int i = 0; i < pillar_count; ++i) {
    const Vec3 b = pillar_base(i);
    const float s = pillar_side / 2, top = b.z + pillar_heights[i];
    add_box({b.x - s, b.y - s, b.z - 0.6f}, {b.x + s, b.y + s, top}, ScenePart::pillar, true);
    if (pillar_heights[i] > 8.0f)
      add_box({b.x - 0.62f, b.y - 0.62f, top - 0.45f}, {b.x + 0.62f, b.y + 0.62f, top + 0.05f}, ScenePart::pillar,
              true);
    close_cluster();
  }

  // The wall: its segments stand on the ground at their middle.
  for (const WallSegment& w : wall_segments) {
    const float mid = ground_height((w.west + w.east) / 2, wall_y);
    const float low = std::min({ground_height(w.west, wall_y), ground_height(w.east, wall_y), mid}) - 0.6f;
    add_box({w.west, wall_y - wall_thickness / 2, low}, {w.east, wall_y + wall_thickness / 2, mid + w.height},
            ScenePart::wall, true);
    close_cluster();
  }

  // The hut: four walls (the west one with its door), gables and a pitched roof.
  const float floor = ground_height((hut_west + hut_east) / 2, (hut_south + hut_north) / 2);
  const float base = floor - 0.6f, top = floor + hut_wall_height, t = hut_wall_thickness;
  add_box({hut_west, hut_south, base}, {hut_east, hut_south + t, top}, ScenePart::hut, true);
  add_box({hut_west, hut_north - t, base}, {hut_east, hut_north, top}, ScenePart::hut, true);
  add_box({hut_east - t, hut_south + t, base}, {hut_east, hut_north - t, top}, ScenePart::hut, true);
  add_box({hut_west, hut_south + t, base}, {hut_west + t, door_south, top}, ScenePart::hut, true);
  add_box({hut_west, door_north, base}, {hut_west + t, hut_north - t, top}, ScenePart::hut, true);
  add_box({hut_west, door_south, floor + door_height}, {hut_west + t, door_north, top}, ScenePart::hut, true);
  const float ridge_x = (hut_west + hut_east) / 2, ridge = floor + roof_ridge, eave = floor + roof_eave;
  const float west = hut_west - roof_overhang, east = hut_east + roof_overhang;
  const float south = hut_south - roof_overhang, north = hut_north + roof_overhang;
  for (float y : {hut_south, hut_north})
    triangles_.push_back({{hut_west, y, top},
                          {hut_east, y, top},
                          {ridge_x, y, ridge},
                          {0, y == hut_south ? -1.0f : 1.0f, 0},
                          ScenePart::hut,
                          true});
  add_quad({west, south, eave}, {ridge_x, south, ridge}, {ridge_x, north, ridge}, {west, north, eave}, ScenePart::roof,
           true);
  add_quad({ridge_x, south, ridge}, {east, south, eave}, {east, north, eave}, {ridge_x, north, ridge}, ScenePart::roof,
           true);
  close_cluster();

  // The campfire: a ring of stones, two crossed logs, and its flame (which casts no shadow).
  const float fire_ground = ground_height(fire_x, fire_y);
  for (int k = 0; k < 8; ++k) {
    const float a = 2.0f * pi * static_cast<float>(k) / 8.0f;
    const float x = fire_x + 0.55f * std::cos(a), y = fire_y + 0.55f * std::sin(a);
    add_box({x - 0.11f, y - 0.11f, fire_ground - 0.1f}, {x + 0.11f, y + 0.11f, fire_ground + 0.16f}, ScenePart::stone,
            true);
  }
  add_box({fire_x - 0.5f, fire_y - 0.07f, fire_ground}, {fire_x + 0.5f, fire_y + 0.07f, fire_ground + 0.14f},
          ScenePart::log, true);
  add_box({fire_x - 0.07f, fire_y - 0.5f, fire_ground + 0.12f}, {fire_x + 0.07f, fire_y + 0.5f, fire_ground + 0.26f},
          ScenePart::log, true);
  const float flame_low = fire_ground + 0.15f, flame_top = fire_ground + 0.95f;
  triangles_.push_back({{fire_x - 0.28f, fire_y, flame_low},
                        {fire_x + 0.28f, fire_y, flame_low},
                        {fire_x, fire_y, flame_top},
                        {0, -1, 0},
                        ScenePart::flame,
                        false});
  triangles_.push_back({{fire_x, fire_y - 0.28f, flame_low},
                        {fire_x, fire_y + 0.28f, flame_low},
                        {fire_x, fire_y, flame_top},
                        {1, 0, 0},
                        ScenePart::flame,
                        false});
  close_cluster();
}

Scene::Scene(const SceneSizes& sizes) : sizes_(sizes) {
  sizes_.cascades = std::min(sizes_.cascades, 4u);
  build();
}

// ---- Rays ----------------------------------------------------------------------------------

SceneHit Scene::cast(Vec3 origin, Vec3 dir, float far, bool casters_only) const {
  SceneHit best;
  float nearest = far;
  const Vec3 inv = {1.0f / dir.x, 1.0f / dir.y, 1.0f / dir.z};
  for (const Cluster& c : clusters_) {
    if ((casters_only && !c.any_caster) || !meets_box(c.low, c.high, origin, inv, nearest)) continue;
    for (uint32_t i = c.first; i < c.first + c.count; ++i) {
      const SceneTriangle& t = triangles_[i];
      if (casters_only && !t.casts_shadow) continue;
      const float d = intersect(t, origin, dir);
      if (d > 0.0f && d < nearest) {
        nearest = d;
        best = {true, d, origin + dir * d, t.normal, t.part};
      }
    }
  }
  return best;
}

// ---- Camera path ---------------------------------------------------------------------------

CameraPose camera_on_path(uint64_t frame) {
  auto pose = [](const CameraKey& k) {
    return CameraPose{{k.x, k.y, ground_height(k.x, k.y) + k.eye_height}, k.yaw * pi / 180.0f, k.pitch * pi / 180.0f};
  };
  const CameraKey* keys = camera_keys;
  const size_t count = sizeof(camera_keys) / sizeof(camera_keys[0]);
  if (frame <= keys[0].frame) return pose(keys[0]);
  for (size_t i = 1; i < count; ++i) {
    if (frame > keys[i].frame) continue;
    const CameraKey &a = keys[i - 1], &b = keys[i];
    const float t = static_cast<float>(frame - a.frame) / static_cast<float>(b.frame - a.frame);
    auto mix = [t](float p, float q) { return p + (q - p) * t; };
    return pose({b.frame, mix(a.x, b.x), mix(a.y, b.y), mix(a.eye_height, b.eye_height), mix(a.yaw, b.yaw),
                 mix(a.pitch, b.pitch)});
  }
  return pose(keys[count - 1]);
}

uint32_t camera_path_frames() { return camera_keys[sizeof(camera_keys) / sizeof(camera_keys[0]) - 1].frame + 1; }

uint32_t camera_path_still_from() { return camera_keys[sizeof(camera_keys) / sizeof(camera_keys[0]) - 2].frame; }

SceneView scene_view(const CameraPose& camera) {
  SceneView v;
  v.camera = camera;
  v.sun_dir = {std::cos(sun_elevation) * std::cos(sun_azimuth), std::cos(sun_elevation) * std::sin(sun_azimuth),
               std::sin(sun_elevation)};
  v.sun_color = {2.9f, 1.9f, 0.95f};
  return v;
}

SceneView night_view(const CameraPose& camera) {
  SceneView v;
  v.camera = camera;
  v.sun_dir = {std::cos(moon_elevation) * std::cos(moon_azimuth), std::cos(moon_elevation) * std::sin(moon_azimuth),
               std::sin(moon_elevation)};
  v.sun_color = {0.10f, 0.13f, 0.20f};  // bluish: the game's sun is the moon
  v.night = true;
  return v;
}

CameraPose campfire_pose() {
  const CameraKey k = campfire_key;
  return {{k.x, k.y, ground_height(k.x, k.y) + k.eye_height}, k.yaw * pi / 180.0f, k.pitch * pi / 180.0f};
}

bool same_view(const SceneView& a, const SceneView& b) {
  auto same = [](Vec3 p, Vec3 q) { return p.x == q.x && p.y == q.y && p.z == q.z; };
  return same(a.camera.position, b.camera.position) && a.camera.yaw == b.camera.yaw &&
         a.camera.pitch == b.camera.pitch && same(a.sun_dir, b.sun_dir) && same(a.sun_color, b.sun_color) &&
         a.night == b.night;
}

// ---- Rendering a view ----------------------------------------------------------------------

const SceneFrame& Scene::render(const SceneView& view) {
  if (rendered_ && same_view(view, frame_.view)) return frame_;
  const bool same_sun = rendered_ && frame_.view.sun_dir.x == view.sun_dir.x &&
                        frame_.view.sun_dir.y == view.sun_dir.y && frame_.view.sun_dir.z == view.sun_dir.z;
  rendered_ = true;
  ++renders_;
  frame_.generation = renders_;
  frame_.view = view;

  // The constants first: the images are drawn through the very rows the game pushes.
  const float aspect = static_cast<float>(sizes_.render_width) / static_cast<float>(sizes_.render_height);
  view_constants(view, aspect, frame_.b0, frame_.b1);
  for (uint32_t c = 0; c < 4; ++c) frame_.cascade_rows[c] = cascade_rows(view, c, sizes_.shadow_width);
  global_constants(view, &frame_.globals);
  lighting_constants(view, sizes_, &frame_.lighting);

  if (!same_sun) render_terrain();
  if (frame_.atlas.empty()) render_atlas();

  // The cascades: the shadow casters from the sun, nearest depth kept.
  const size_t layer = size_t{sizes_.shadow_width} * sizes_.shadow_width;
  frame_.cascades.assign(layer * sizes_.cascades, 1.0f);
  for (uint32_t c = 0; c < sizes_.cascades; ++c)
    raster::draw(triangles_, frame_.cascade_rows[c], {}, false, true,
                 {sizes_.shadow_width, sizes_.shadow_width, frame_.cascades.data() + layer * c, nullptr, false});

  // The main depth at render resolution, through the pushed camera-relative rows.
  Rows view_matrix;
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) view_matrix.m[r][k] = frame_.b1[(45 + r) * 4 + k];
  const Vec3 eye = view.camera.position;
  frame_.depth.assign(size_t{sizes_.render_width} * sizes_.render_height, 0.0f);
  raster::draw(triangles_, view_matrix, eye, true, false,
               {sizes_.render_width, sizes_.render_height, frame_.depth.data(), nullptr, true});

  // The HDR image: the same view at output resolution (an upscaler keeps the aspect), then shaded.
  const size_t pixels = size_t{sizes_.image_width} * sizes_.image_height;
  std::vector<float> image_depth(pixels, 0.0f);
  std::vector<uint32_t> ids(pixels, raster::no_triangle);
  raster::draw(triangles_, view_matrix, eye, true, false,
               {sizes_.image_width, sizes_.image_height, image_depth.data(), ids.data(), true});
  frame_.exposure = shade_image(*this, frame_, view_matrix, image_depth.data(), ids.data(), &frame_.image);
  return frame_;
}

}  // namespace sim
