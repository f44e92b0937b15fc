// The add-on loaded into the GPU-backed host with the built-in scene, from end to end: what the
// light does to the game's image, looked at in the image itself. The ground truth is the scene's
// own geometry (rays cast through it, toward the sun for its shadows), never the add-on's counters.
// - with the light off the image leaves the frame as the game placed it, bit for bit;
// - after the camera stood still, the light is in the frame, the image changed inside the scene's
//   part and nowhere else (dynamic resolution without an upscaler), and the game's next dispatch
//   finds its own state;
// - in the light-alone view, air in a pillar's shadow gets less light than sunlit air beside it at
//   the same depth, and twice the fog density gives more; the sky around the sun is not brightened;
// - walking into the hut takes the outdoor factor below 0.2 within 3 seconds of frames, walking out
//   brings it above 0.8, and the air inside gets less light than the air outside;
// - by the campfire at night, in the light-alone view, the fire's glow outshines the haze around
//   the flame many times over and gathers by the fire, and motes near the camera catch its orange
//   light.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/core_addon.hpp"
#include "frame/frame_injection.hpp"
#include "gpu/gpu_host_fixture.hpp"
#include "settings/settings_model.hpp"
#include "sim/scene/sim_half.hpp"
#include "sim/scene/sim_scene.hpp"

namespace {

using sim::Vec3;

constexpr const char* in_the_frame = "In the frame: after DLSS, before bloom and tone mapping";

// A small game of the scene: `render` the depth's size, `image` the image's, `view` the viewport
// (0: all of the depth).
sim::GameOptions scene_game(uint32_t render_w, uint32_t render_h, uint32_t image_w, uint32_t image_h,
                            uint32_t view_w = 0, uint32_t view_h = 0) {
  sim::GameOptions o;
  o.scene = true;
  o.render_width = render_w;
  o.render_height = render_h;
  o.image_width = image_w;
  o.image_height = image_h;
  o.viewport_width = view_w;
  o.viewport_height = view_h;
  o.shadow_width = 1024;  // the narrowest shadow map the add-on takes for the sun's
  return o;
}

// The scene's part of a rectangle as changed_texels gives it, for messages.
std::string rect_text(const test::TexelRect& r) {
  return std::to_string(r.width) + " x " + std::to_string(r.height) + " at " + std::to_string(r.x) + ", " +
         std::to_string(r.y);
}

class SceneLightTest : public test::GpuGameTest {
 protected:
  // The frame as play_frame records it, with one more dispatch of the game's after the
  // post-processing draw, in the scene's place.
  void play_checked_frame(sim::Game& g) {
    g.place_scene();
    play_with_dispatch_after_post(g);
  }

  std::string light_status() {
    frame::InjectionState& inj = addon().frame.injection;
    std::lock_guard<std::mutex> lock(inj.lock);
    return inj.light_status.c_str();
  }

  // The image after the frame as floats, RGBA.
  std::vector<float> image_floats(const sim::Game& g) {
    const std::vector<uint8_t> bytes = g.device->read_texture(g.image, 0);
    std::vector<uint16_t> halves(bytes.size() / 2);
    std::memcpy(halves.data(), bytes.data(), bytes.size());
    std::vector<float> out(halves.size());
    for (size_t i = 0; i < halves.size(); ++i) out[i] = sim::float_from_half(halves[i]);
    return out;
  }

  // A frame whose light is marched afresh, after a pause longer than the light keeps its history,
  // with the game's fog as it is: the eased fog starts over, as at the first frame, instead of
  // easing toward the game's from where it stands.
  void play_fresh_frame(sim::Game& g) {
    {
      std::lock_guard<std::mutex> lock(addon().frame.frame_data_lock);
      addon().frame.eased_fog = {};
    }
    host->advance_ms(1000);
    g.play_frame();
  }
};

// The camera's ray through the centre of image pixel (x, y) of a game without a viewport.
struct Eye {
  Vec3 position, forward, right, up;  // the view rows: clip x, y over clip w
  uint32_t width = 0, height = 0;     // the image's size
  Eye(const sim::Game& g) {
    const sim::SceneView v = g.scene_view();
    const sim::Rows r = sim::view_rows(v.camera, float(g.options.render_width) / float(g.options.render_height));
    position = v.camera.position;
    right = {r.m[0][0], r.m[0][1], r.m[0][2]};
    up = {r.m[1][0], r.m[1][1], r.m[1][2]};
    forward = {r.m[3][0], r.m[3][1], r.m[3][2]};
    width = g.options.image_width;
    height = g.options.image_height;
  }
  Vec3 ray(uint32_t x, uint32_t y) const {
    const float cx = 2.0f * (float(x) + 0.5f) / float(width) - 1.0f,
                cy = 1.0f - 2.0f * (float(y) + 0.5f) / float(height);
    return sim::normalize(forward + right * (cx / sim::dot(right, right)) + up * (cy / sim::dot(up, up)));
  }
};

// Share of the air along `length` metres of a ray that lies in the shadow of the scene's casters
// (the pillars, the wall, the hut), by the scene's own geometry.
float shadowed_share(const sim::Scene& scene, Vec3 from, Vec3 dir, float length, Vec3 sun) {
  const int samples = 64;
  int shadowed = 0;
  for (int i = 0; i < samples; ++i) {
    const Vec3 p = from + dir * (length * (float(i) + 0.5f) / float(samples));
    if (scene.cast(p, sun, 1000.0f, true).hit) ++shadowed;
  }
  return float(shadowed) / float(samples);
}

// How near a ray of `length` metres passes to a point.
float passes_at(Vec3 from, Vec3 dir, float length, Vec3 point) {
  const float t = std::clamp(sim::dot(point - from, dir), 0.0f, length);
  return sim::length(from + dir * t - point);
}

// ---- The game's image through the frame --------------------------------------------------

struct ImageCase {
  const char* label;
  sim::GameOptions options;
};
const ImageCase image_cases[] = {
    {"an upscaled image", scene_game(240, 135, 360, 202)},
    {"dynamic resolution without an upscaler", scene_game(360, 202, 360, 202, 270, 150)},
};

class SceneImageTest : public SceneLightTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(SceneImageTest, WithTheLightOffTheImageLeavesTheFrameAsTheGamePlacedIt) {
  settings::settings().Enabled = false;
  sim::Game& g = make_gpu_game(GetParam().options);
  for (int frame = 0; frame < 3; ++frame) g.play_frame();
  const std::vector<uint8_t> placed = g.image_as_placed();
  ASSERT_FALSE(placed.empty());
  const test::TexelRect changed =
      test::changed_texels(placed, g.device->read_texture(g.image, 0), g.options.image_width, 8);
  EXPECT_EQ(changed.width, 0u) << "changed: " << rect_text(changed);
}

TEST_P(SceneImageTest, AfterTheCameraStoodStillTheLightChangesTheScenesPartOnly) {
  const sim::GameOptions& o = GetParam().options;
  sim::Game& g = make_gpu_game(o);
  for (int frame = 0; frame < 32; ++frame) g.play_frame();
  play_checked_frame(g);
  EXPECT_EQ(light_status().rfind(in_the_frame, 0), 0u) << light_status();

  // The scene's part: the viewport's without an upscaler, the whole image with one.
  const bool upscaled = o.image_width != o.render_width;
  const uint32_t part_w = upscaled || o.viewport_width == 0 ? o.image_width : o.viewport_width;
  const uint32_t part_h = upscaled || o.viewport_height == 0 ? o.image_height : o.viewport_height;
  {
    // The light found the scene's part of the depth where the game's viewport put it.
    std::lock_guard<std::mutex> lock(addon().frame.frame_data_lock);
    const float* rect = addon().frame.view.shown_depth_rect;
    const float view_w = float(o.viewport_width != 0 ? o.viewport_width : o.render_width);
    const float view_h = float(o.viewport_height != 0 ? o.viewport_height : o.render_height);
    EXPECT_EQ(rect[0], 0.0f);
    EXPECT_EQ(rect[1], 0.0f);
    EXPECT_EQ(rect[2], view_w);
    EXPECT_EQ(rect[3], view_h);
  }
  const std::vector<uint8_t> placed = g.image_as_placed(), after = g.device->read_texture(g.image, 0);
  ASSERT_EQ(placed.size(), after.size());
  const test::TexelRect changed = test::changed_texels(placed, after, o.image_width, 8);
  ASSERT_GT(changed.width, 0u) << "the light changed nothing";
  EXPECT_LE(changed.x + changed.width, part_w) << "changed: " << rect_text(changed);
  EXPECT_LE(changed.y + changed.height, part_h) << "changed: " << rect_text(changed);
  // The light reaches across the scene's part, not a corner of it.
  size_t differing = 0;
  for (size_t i = 0; i < after.size(); i += 8) differing += std::memcmp(&placed[i], &after[i], 6) != 0 ? 1 : 0;
  EXPECT_GT(differing, size_t{part_w} * part_h / 2) << "of " << part_w << " x " << part_h;
}

INSTANTIATE_TEST_SUITE_P(Scene, SceneImageTest, ::testing::ValuesIn(image_cases),
                         [](const auto& p) { return std::string(p.index == 0 ? "Upscaled" : "Viewport"); });

// ---- The light alone -------------------------------------------------------------------

class SceneLightAloneTest : public SceneLightTest {
 protected:
  void SetUp() override {
    SceneLightTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // The haze alone: no motes, no fire glow to add their own light to the pixels compared.
    settings::settings().Dust = 0.0f;
    settings::settings().FireGlow = 0.0f;
    settings::settings().FireGlowIndoors = 0.0f;
  }
};

TEST_F(SceneLightAloneTest, AirInAPillarsShadowGetsLessLightThanSunlitAirBesideItAndMoreFogGivesMore) {
  settings::settings().ShowLightAlone = true;
  sim::Game& g = make_gpu_game(scene_game(320, 180, 480, 270));
  for (int frame = 0; frame < 8; ++frame) g.play_frame();
  play_fresh_frame(g);
  const std::vector<float> alone = image_floats(g);

  // Pairs of pixels on one row of ground: one whose ray runs mostly through a pillar's shadow,
  // one beside it (within 40 pixels) whose ray stays in sunlit air, at the same depth within 5 %.
  const Eye eye(g);
  const sim::Scene& scene = *g.scene();
  const Vec3 sun = g.scene_view().sun_dir, fire = sim::campfire_light().position;
  struct Ray {
    uint32_t x;
    float distance, shadowed;
  };
  int pairs = 0;
  float shadowed_light = 0.0f, sunlit_light = 0.0f;
  for (uint32_t y = eye.height * 6 / 10; y < eye.height * 9 / 10; y += 6) {
    std::vector<Ray> row;
    for (uint32_t x = 0; x < eye.width; x += 2) {
      const Vec3 dir = eye.ray(x, y);
      const sim::SceneHit hit = scene.cast(eye.position, dir, 600.0f);
      if (!hit.hit || hit.part != sim::ScenePart::ground) continue;
      if (passes_at(eye.position, dir, hit.distance, fire) < 9.0f) continue;  // out of the fire's reach
      row.push_back({x, hit.distance, shadowed_share(scene, eye.position, dir, hit.distance, sun)});
    }
    for (const Ray& a : row) {
      if (a.shadowed < 0.5f) continue;
      for (const Ray& b : row) {
        if (b.shadowed > 0.05f || std::abs(int(b.x) - int(a.x)) > 40 ||
            std::abs(a.distance - b.distance) > 0.05f * a.distance)
          continue;
        const float la = alone[(size_t{y} * eye.width + a.x) * 4 + 1],
                    lb = alone[(size_t{y} * eye.width + b.x) * 4 + 1];
        EXPECT_LT(la, lb) << "row " << y << ": pixel " << a.x << " (" << a.shadowed * 100 << " % of its " << a.distance
                          << " m in shadow) against " << b.x << " (sunlit, " << b.distance << " m)";
        shadowed_light += la;
        sunlit_light += lb;
        ++pairs;
        break;
      }
    }
  }
  ASSERT_GE(pairs, 3) << "the scene has too few shadowed rays beside sunlit ones at one depth";
  EXPECT_LT(shadowed_light, 0.7f * sunlit_light);

  // Twice the fog's density: more of the sun's light is scattered toward the camera.
  settings::settings().Density = 2.0f * settings::settings().Density;
  play_fresh_frame(g);
  const std::vector<float> denser = image_floats(g);
  double before = 0.0, after = 0.0;
  size_t grew = 0, ground = 0;
  for (uint32_t y = eye.height / 2; y < eye.height; y += 3)
    for (uint32_t x = 0; x < eye.width; x += 3) {
      const size_t at = (size_t{y} * eye.width + x) * 4 + 1;
      before += alone[at];
      after += denser[at];
      ++ground;
      grew += denser[at] >= alone[at] ? 1 : 0;
    }
  EXPECT_GT(after, 1.3 * before);
  EXPECT_GT(grew, ground * 9 / 10) << "pixels whose light did not fall, of " << ground;
}

// The extra sunlit haze pulls what is darker than the haze toward it and leaves what is brighter:
// the sky around the sun (brighter than the haze toward the sun in the scene, as the sun's
// aureole makes it) is not brightened. Shafts of shadow may still darken it where they cross.
TEST_F(SceneLightAloneTest, TheSkyAroundTheSunIsNotBrightened) {
  sim::Game& g = make_gpu_game(scene_game(320, 180, 480, 270));
  for (int frame = 0; frame < 8; ++frame) g.play_frame();
  play_fresh_frame(g);
  EXPECT_EQ(light_status().rfind(in_the_frame, 0), 0u) << light_status();
  const std::vector<uint8_t> placed = g.image_as_placed();
  const std::vector<float> after = image_floats(g);
  const Eye eye(g);
  const Vec3 sun = g.scene_view().sun_dir;
  size_t checked = 0, brightened = 0;
  for (uint32_t y = 0; y < eye.height; ++y)
    for (uint32_t x = 0; x < eye.width; ++x) {
      const Vec3 dir = eye.ray(x, y);
      if (sim::dot(dir, sun) < std::cos(12.0f * 3.14159265f / 180.0f)) continue;  // within 12 degrees of the sun
      if (g.scene()->cast(eye.position, dir, 10000.0f).hit) continue;             // the sky
      const size_t at = (size_t{y} * eye.width + x) * 4;
      bool brighter = false;
      for (size_t c = 0; c < 3; ++c) {
        uint16_t half;
        std::memcpy(&half, &placed[(at + c) * 2], 2);
        const float was = sim::float_from_half(half);
        brighter = brighter || after[at + c] > was * 1.005f + 1e-4f;
      }
      if (brighter && brightened++ < 8) ADD_FAILURE() << "pixel " << x << ", " << y << " brightened";
      ++checked;
    }
  EXPECT_EQ(brightened, 0u) << "of " << checked;
  EXPECT_GT(checked, 200u) << "too few pixels of open sky near the sun";
}

// ---- Into the hut and out ---------------------------------------------------------------

// The light alone and what each pixel sees, by the scene's geometry: (distance, green) of the
// ground, wall and pillar pixels on a grid.
std::vector<std::pair<float, float>> seen_light(const sim::Game& g, const std::vector<float>& alone, uint32_t x0,
                                                uint32_t x1, uint32_t y0, uint32_t y1) {
  const Eye eye(g);
  std::vector<std::pair<float, float>> out;
  for (uint32_t y = y0; y < y1; y += 2)
    for (uint32_t x = x0; x < x1; x += 2) {
      const sim::SceneHit hit = g.scene()->cast(eye.position, eye.ray(x, y), 600.0f);
      if (hit.hit) out.push_back({hit.distance, alone[(size_t{y} * eye.width + x) * 4 + 1]});
    }
  return out;
}

TEST_F(SceneLightAloneTest, WalkingIntoTheHutTheOutdoorFactorFallsAndWalkingOutItRises) {
  settings::settings().ShowLightAlone = true;
  sim::Game& g = make_gpu_game(scene_game(160, 90, 240, 135));
  const uint32_t w = g.options.image_width, h = g.options.image_height;
  std::vector<std::pair<float, float>> outside, inside;
  uint32_t entered = 0, fell = 0, left = 0, rose = 0;
  for (uint32_t frame = 0; frame < sim::camera_path_frames(); ++frame) {
    const sim::CameraPose pose = sim::camera_on_path(frame);
    g.camera[0] = pose.position.x;
    g.camera[1] = pose.position.y;
    g.camera[2] = pose.position.z;
    g.yaw = pose.yaw;
    g.pitch = pose.pitch;
    g.play_frame();
    const bool in_hut = sim::inside_hut(pose.position);
    if (in_hut && entered == 0) entered = frame;
    if (!in_hut && entered != 0 && left == 0) left = frame;
    const float o = addon().frame.indoor.outdoor_factor.get();
    if (entered != 0 && fell == 0 && o < 0.2f) fell = frame;
    if (left != 0 && rose == 0 && o > 0.8f) rose = frame;

    // Before the pillars, the open air everywhere in view; inside, held before the far wall,
    // the middle of the view.
    if (frame == 19) outside = seen_light(g, image_floats(g), 0, w, h / 2, h);
    if (in_hut && entered != 0 && frame == entered + 55)
      inside = seen_light(g, image_floats(g), w * 2 / 5, w * 3 / 5, h * 2 / 5, h * 3 / 5);
  }
  ASSERT_NE(entered, 0u) << "the camera path never enters the hut";
  ASSERT_NE(left, 0u) << "the camera path never leaves the hut";
  ASSERT_NE(fell, 0u) << "the outdoor factor never fell below 0.2 in the hut";
  EXPECT_LE(fell - entered, 180u) << "frames from the door to an outdoor factor below 0.2";
  EXPECT_LT(fell, left) << "it fell only after the camera had left";
  ASSERT_NE(rose, 0u) << "the outdoor factor never rose above 0.8 after the hut";
  EXPECT_LE(rose - left, 180u) << "frames from the door to an outdoor factor above 0.8";

  // The air inside against the open air at the same distances (within 15 %).
  ASSERT_FALSE(inside.empty()) << "no frame looked at the hut's far wall";
  double distance = 0.0, inside_light = 0.0;
  for (const auto& [d, light] : inside) distance += d, inside_light += light;
  distance /= double(inside.size());
  inside_light /= double(inside.size());
  double outside_light = 0.0;
  size_t n = 0;
  for (const auto& [d, light] : outside)
    if (std::abs(d - distance) < 0.15 * distance) outside_light += light, ++n;
  ASSERT_GT(n, 10u) << "too few pixels outside at " << distance << " m";
  outside_light /= double(n);
  EXPECT_GT(outside_light, 0.0);
  EXPECT_LT(inside_light, 0.5 * outside_light) << "the air in the hut against the open air, " << distance << " m";
}

// ---- The campfire at night --------------------------------------------------------------

// By the campfire at night (the scene's night view from its pose at the hut's door), in the light
// alone: the fire's glow fills the air around the flame many times brighter than the moonlit haze
// there, and far less of it reaches rays that pass farther from the fire; motes near the camera
// catch its light.
TEST_F(SceneLightTest, ByTheCampfireAtNightItsGlowOutshinesTheHazeAndTheDustCatchesItsLight) {
  settings::settings().ShowLightAlone = true;
  settings::settings().Dust = 0.0f;
  sim::Game& g = make_gpu_game(scene_game(320, 180, 480, 270));
  const sim::SceneView night = sim::night_view(sim::campfire_pose());
  g.camera[0] = night.camera.position.x, g.camera[1] = night.camera.position.y, g.camera[2] = night.camera.position.z;
  g.yaw = night.camera.yaw;
  g.pitch = night.camera.pitch;
  g.sun_dir[0] = night.sun_dir.x, g.sun_dir[1] = night.sun_dir.y, g.sun_dir[2] = night.sun_dir.z;
  g.sun_color[0] = night.sun_color.x, g.sun_color[1] = night.sun_color.y, g.sun_color[2] = night.sun_color.z;
  g.night = true;
  for (int frame = 0; frame < 8; ++frame) g.play_frame();  // the night's fog read back
  auto settled = [&]() {  // the fog snapped to the night's, the lights followed in full
    play_fresh_frame(g);
    for (int frame = 0; frame < 12; ++frame) g.play_frame();
    return image_floats(g);
  };
  const std::vector<float> glow = settled();
  settings::settings().FireGlow = 0.0f;
  settings::settings().FireGlowIndoors = 0.0f;
  const std::vector<float> haze = settled();

  const Eye eye(g);
  const sim::SceneLight fire = sim::campfire_light();
  double near_glow = 0.0, near_haze = 0.0, far_glow = 0.0, far_haze = 0.0;
  size_t near = 0, far = 0;
  for (uint32_t y = 0; y < eye.height; y += 2)
    for (uint32_t x = 0; x < eye.width; x += 2) {
      const Vec3 dir = eye.ray(x, y);
      const sim::SceneHit hit = g.scene()->cast(eye.position, dir, 10000.0f);
      const float length = hit.hit ? hit.distance : 10000.0f;
      const float pass = passes_at(eye.position, dir, length, fire.position);
      const size_t at = (size_t{y} * eye.width + x) * 4;  // red: the glow's strongest colour
      if (pass > 0.3f && pass < 1.0f && sim::dot(fire.position - eye.position, dir) < length) {
        near_glow += glow[at];
        near_haze += haze[at];
        ++near;
      } else if (pass > 2.0f) {
        far_glow += glow[at];
        far_haze += haze[at];
        ++far;
      }
    }
  ASSERT_GT(near, 50u) << "too few rays pass near the fire";
  ASSERT_GT(far, 50u) << "too few rays pass 2 m or more from it";
  EXPECT_GT(near_glow, 10.0 * near_haze) << "the light alone near the fire, with its glow against without";
  // The glow gathers by the fire: a ray passing 2 m or more from it gets less than half as much.
  EXPECT_LT((far_glow - far_haze) / double(far), 0.5 * (near_glow - near_haze) / double(near));

  // The dust, with the glow back: motes near the camera lit by the fire, orange as it is.
  settings::settings().FireGlow = 0.5f;
  settings::settings().FireGlowIndoors = 0.25f;
  settings::settings().Dust = 2.0f;
  const std::vector<float> dust = settled();
  size_t motes = 0, orange = 0;
  for (size_t at = 0; at < dust.size(); at += 4) {
    if (dust[at] - glow[at] < 0.01f) continue;
    ++motes;
    orange += dust[at] - glow[at] > 1.5f * (dust[at + 2] - glow[at + 2]) ? 1 : 0;
  }
  EXPECT_GE(motes, 5u) << "pixels a mote brightened";
  EXPECT_GT(orange, motes / 2) << "of " << motes << " pixels a mote brightened, redder than blue";
}

}  // namespace
