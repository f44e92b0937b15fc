// The built-in scene: a small outdoor place that shows what the light is for, and every image and
// constant the game would make of it. Ground with some relief and a hill, a row of tall ruined
// pillars and a ruined wall with gaps between the camera and a low evening sun, a roofed hut with
// an open door, a campfire with its point light, and a sky. Rendered on the CPU:
// - the main depth at render resolution, reversed (1 near, 0 the sky), 32-bit float;
// - the HDR image at output resolution (RGBA16F): plain shading by the sun (with the cascades'
//   and the terrain's shadows), the sky, the fire's light and the game's fog and haze;
// - the four cascades from the sun into a depth array (standard depth, 0 nearest the sun), the
//   terrain shadows (heights under which the sun is hidden, R16 unorm), the point lights' shadow
//   atlas (R16 float, distances in radii), the 1x1 exposure;
// - the constants the game pushes for them: b0 and b1 of the G-buffer pass, each cascade's b1,
//   the global constants b12 (sun, fog and haze) and the lighting constants b13 (the campfire in
//   the light list, the terrain shadows' rows).
// All of it describes one geometry: the depth seen through the pushed view matrix gives the points
// of the scene's triangles, and the cascade rows map them to their texels in the cascades.
//
// World: Z up, metres. The scene stands around the origin; the camera path starts south of the
// pillars looking north, toward the sun.
//
// Thread safety: one thread at a time per Scene (render uses worker threads of its own).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/scene/sim_scene_math.hpp"

namespace sim {

// What a pixel or a ray finds.
enum class ScenePart : uint8_t { sky, ground, pillar, wall, hut, roof, stone, log, flame };

struct SceneTriangle {
  Vec3 a, b, c;               // corners
  Vec3 normal;                // unit face normal (shading turns it toward the viewer)
  ScenePart part;             // what it belongs to
  bool casts_shadow = false;  // drawn into the cascades (the ground's shadows are the terrain shadows)
};

struct SceneHit {
  bool hit = false;                 // something before the far distance
  float distance = 0;               // along the ray (unit direction)
  Vec3 point;                       // where
  Vec3 normal;                      // the triangle's normal
  ScenePart part = ScenePart::sky;  // what
};

struct CameraPose {
  Vec3 position;    // the eye
  float yaw = 0;    // radians from +x toward +y
  float pitch = 0;  // radians, up positive
};

// A key of the camera path: where the camera is at a frame. It moves linearly from key to key
// (its height above the ground too) and holds the last key's pose.
struct CameraKey {
  uint32_t frame;    // frame of the replay
  float x, y;        // ground position, metres
  float eye_height;  // metres above the ground
  float yaw, pitch;  // degrees: yaw from +x toward +y, pitch up
};

struct SceneView {
  CameraPose camera;   // the main view
  Vec3 sun_dir;        // unit, toward the sun (at night the moon, as the game gives it)
  Vec3 sun_color;      // the sun's light in the game's HDR units (at night the moon's, bluish)
  bool night = false;  // the night's sky, haze and ground mist instead of the evening's
};
bool same_view(const SceneView& a, const SceneView& b);

struct SceneSizes {
  uint32_t render_width = 1280, render_height = 720;  // the main depth (render resolution)
  uint32_t image_width = 1920, image_height = 1080;   // the HDR image (output resolution)
  uint32_t shadow_width = 2048, cascades = 4;         // the cascades' depth array (square layers)
  uint32_t terrain_width = 1024, terrain_levels = 2;  // the terrain shadows (square levels)
  uint32_t atlas_width = 1024;                        // the point lights' shadow atlas (square)
};

// The campfire's light as the light list holds it.
struct SceneLight {
  Vec3 position;               // world
  float radius = 0;            // reach in metres
  Vec3 color;                  // HDR
  uint32_t atlas_places[6]{};  // per cube face: x, y, size in units of 4 texels (10 bits each), layer
  float face_scale = 1;        // the faces' projection scale (1: 90-degree faces)
};

// Every image and constant of one view. Rows of constant buffers are four floats each.
struct SceneFrame {
  uint64_t generation = 0;        // grows whenever the images are rendered anew
  SceneView view;                 // what they show
  std::vector<float> depth;       // render size; reversed (1 near, 0 sky)
  std::vector<uint16_t> image;    // image size x RGBA halves, alpha 1
  std::vector<float> cascades;    // shadow_width^2 per cascade, cascade 0 first; 0 nearest the sun, 1 empty
  std::vector<uint16_t> terrain;  // terrain_width^2 per level, level 0 first; R16 unorm
  std::vector<uint16_t> atlas;    // atlas_width^2 halves: nearest surface from the light, in radii (1 none)
  float exposure = 1;             // the 1x1 exposure texture: the multiplier the tone mapping applies
  float b0[64 * 4] = {};          // the G-buffer pass's b0
  float b1[49 * 4] = {};          // the G-buffer pass's b1
  Rows cascade_rows[4];           // b1 rows 0..3 of the first draw into each cascade
  std::vector<float> globals;     // b12: 352 rows
  std::vector<float> lighting;    // b13: 3520 rows
};

// ---- The scene's geometry and camera path -------------------------------------------------
// Contract: pure functions of their arguments (the geometry is fixed); safe from any thread.

float ground_height(float x, float y);
CameraPose camera_on_path(uint64_t frame);
uint32_t camera_path_frames();                   // the last key's frame + 1
uint32_t camera_path_still_from();               // the frame from which the path holds its last pose
SceneView scene_view(const CameraPose& camera);  // the camera under the scene's evening sun
SceneView night_view(const CameraPose& camera);  // the camera under the moon, on a misty night
// A pose a few metres from the campfire, looking past it at the hut's door: the fire's glow in
// the haze and the dust it lights between it and the camera fill much of the view.
CameraPose campfire_pose();
SceneLight campfire_light();

// The light of the sky and the game's fog of a view: the evening's or the night's.
struct SceneSky {
  Vec3 haze[3];        // the haze colours toward the sun, across and away from it (b12 rows 39..41)
  Vec3 zenith;         // the sky overhead
  Vec3 ambient;        // the sky's light on an open surface facing up
  float fog_density;   // per metre at the camera's height (b12 row 43 x)
  float fog_falloff;   // per metre of height (b12 row 43 y)
  float exposure_key;  // the image's mean brightness the game's eye adaptation settles on (the night's lower)
};
const SceneSky& sky_of(const SceneView& view);

// Facts for tests: the pillars (base centre on the ground, full height, square side).
inline constexpr int pillar_count = 9;
Vec3 pillar_base(int i);
float pillar_height(int i);
inline constexpr float pillar_side = 0.9f;
// Whether a point lies inside the hut, within its walls and under its roof.
bool inside_hut(Vec3 p);

// ---- The constants the game pushes ------------------------------------------------------
// Contract: pure functions; `aspect` is the render width over its height.

inline constexpr float camera_near = 0.2f;        // metres; reversed depth = near / view distance
inline constexpr float camera_half_fov_y = 0.6f;  // radians
inline constexpr float cascade_half_sizes[4] = {8.0f, 22.0f, 60.0f, 160.0f};  // metres
inline constexpr float cascade_depth_range = 250.0f;                          // metres each side of a cascade's centre

// The camera-relative world-to-clip rows (b1 rows 45..48): clip w is the distance along the view,
// clip z the near distance, so depth = near / distance.
Rows view_rows(const CameraPose& camera, float aspect);
void view_constants(const SceneView& view, float aspect, float b0[64 * 4], float b1[49 * 4]);
// Cascade c's world-to-clip rows: orthographic from the sun, clip x and y -1..1, z 0 nearest the
// sun to 1, centred ahead of the camera and snapped to whole texels.
Rows cascade_rows(const SceneView& view, uint32_t cascade, uint32_t shadow_width);
void global_constants(const SceneView& view, std::vector<float>* b12);
void lighting_constants(const SceneView& view, const SceneSizes& sizes, std::vector<float>* b13);

// ---- Shadows as the light's shader reads them ----------------------------------------------
// The cascades' visibility of a world point, the way the light's shader tests it: the first
// cascade (0 to 3) that holds the point decides by a 2x2 depth test with the depth bias (cascade
// 0 blends the four, the others take the least); a point in no cascade is sunlit. `depth` holds
// `count` layers of width^2 depths; a cascade whose rows' [3][3] is below 0.5 was not seen.
float cascade_visibility(const Rows* cascades, uint32_t count, const float* depth, uint32_t width, float bias, Vec3 p);
// The terrain's visibility of a world point from the game's terrain rows (b13 rows 0..63) and
// the terrain shadows (levels of width^2 R16 unorm texels), for a camera at `camera`.
float terrain_visibility(const float* rows, const uint16_t* terrain, uint32_t width, Vec3 camera, Vec3 sun_dir, Vec3 p);

class Scene {
 public:
  explicit Scene(const SceneSizes& sizes);

  // Every image and constant of the view; the last frame again (same generation, nothing
  // rendered) when the view is the one last rendered.
  const SceneFrame& render(const SceneView& view);
  uint64_t renders() const { return renders_; }  // views rendered anew

  // The first triangle a ray meets within `far` metres (`dir` unit); only the shadow casters
  // when asked.
  SceneHit cast(Vec3 origin, Vec3 dir, float far, bool casters_only = false) const;
  const std::vector<SceneTriangle>& triangles() const { return triangles_; }
  const SceneSizes& sizes() const { return sizes_; }

 private:
  struct Cluster {
    Vec3 low, high;         // bounds
    uint32_t first, count;  // triangles
    bool any_caster;        // holds a shadow caster
  };
  void build();
  void add_box(Vec3 low, Vec3 high, ScenePart part, bool casts_shadow);
  void add_quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, ScenePart part, bool casts_shadow);
  void close_cluster();
  void render_terrain();
  void render_atlas();

  SceneSizes sizes_;
  std::vector<SceneTriangle> triangles_;  // the geometry, in clusters
  std::vector<Cluster> clusters_;         // bounds of runs of triangles, for casting rays
  uint32_t cluster_start_ = 0;            // first triangle of the cluster being built
  SceneFrame frame_;                      // the last view's images
  bool rendered_ = false;                 // frame_ holds a view
  uint64_t renders_ = 0;                  // views rendered anew
};

}  // namespace sim
