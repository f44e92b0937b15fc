// The built-in scene seen through the add-on: what the add-on captured from the game's pushes
// (its FrameData, BuildViewConstants, FogFromGlobals) describes the place the scene's images show.
// The ground truth is the scene's own geometry, asked by casting rays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "frame/frame_lighting.hpp"
#include "frame/frame_module.hpp"
#include "frame/frame_view.hpp"
#include "settings/settings_model.hpp"
#include "sim/scene/sim_half.hpp"
#include "sim/scene/sim_scene.hpp"
#include "support/game_fixture.hpp"

namespace {

using sim::Vec3;

class SceneTest : public test::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    sim::GameOptions o;
    o.scene = true;
    make_game(o);
    for (int i = 0; i < 2; ++i) game_->play_frame();
  }

  frame::FrameData captured() {
    std::lock_guard<std::mutex> g(addon().frame.frame_data_lock);
    return addon().frame.frame_data;
  }
  template <typename T>
  std::vector<T> texture(host::resource r, uint32_t subresource) {
    const std::vector<uint8_t> bytes = game_->device->read_texture(r, subresource);
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
  }
  std::vector<float> buffer(host::resource r, size_t floats) {
    std::vector<float> out(floats);
    EXPECT_TRUE(game_->device->read_buffer(r, 0, out.data(), floats * sizeof(float)));
    return out;
  }
  Vec3 sun() const { return {game_->sun_dir[0], game_->sun_dir[1], game_->sun_dir[2]}; }
};

// ---- The main view -----------------------------------------------------------------------

TEST_F(SceneTest, DepthThroughTheCapturedViewGivesTheScenesPoints) {
  const frame::FrameData data = captured();
  ASSERT_NE(data.view_frame, 0u);
  const uint32_t w = game_->options.render_width, h = game_->options.render_height;
  renderer::Constants k;
  k.InputSize = {w, h, 0, 0};
  ASSERT_TRUE(frame::BuildViewConstants(k, data));
  const std::vector<float> depth = texture<float>(game_->depth, 0);
  ASSERT_EQ(depth.size(), size_t{w} * h);

  const sim::SceneView view = game_->scene_view();
  const sim::Rows rows = sim::view_rows(view.camera, float(w) / float(h));
  const Vec3 eye = view.camera.position;
  const Vec3 forward = {rows.m[3][0], rows.m[3][1], rows.m[3][2]};
  const Vec3 rx = {rows.m[0][0], rows.m[0][1], rows.m[0][2]}, ry = {rows.m[1][0], rows.m[1][1], rows.m[1][2]};
  const Vec3 b3 = sim::pillar_base(3);
  struct Case {
    const char* label;
    Vec3 aim;  // a point the pixel looks at
    sim::ScenePart part;
  } cases[] = {
      {"pillar 3, its shaded face", {b3.x, b3.y - 0.45f, b3.z + 4.0f}, sim::ScenePart::pillar},
      {"ground in front of the camera", {-4.0f, -12.0f, sim::ground_height(-4.0f, -12.0f)}, sim::ScenePart::ground},
      {"the hut's west wall", {6.0f, -11.0f, sim::ground_height(9.0f, -9.0f) + 1.5f}, sim::ScenePart::hut},
      {"the ruined wall between pillars",
       {-1.5f, 19.65f, sim::ground_height(-3.25f, 20.0f) + 1.0f},
       sim::ScenePart::wall},
      {"the hill's slope", {-24.0f, 23.0f, sim::ground_height(-24.0f, 23.0f)}, sim::ScenePart::ground},
      {"far ground through the gaps, 420 m away",
       {36.5f, 400.0f, sim::ground_height(36.5f, 400.0f)},
       sim::ScenePart::ground},
      {"the sky", eye + Vec3{0.0f, 10.0f, 6.0f}, sim::ScenePart::sky},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The render pixel that looks at the point, by the scene's own camera.
    const Vec3 rel = c.aim - eye;
    const float cw = sim::dot(forward, rel);
    const float cx = sim::dot(rx, rel) / cw, cy = sim::dot(ry, rel) / cw;
    const int px = int((cx * 0.5f + 0.5f) * float(w)), py = int((0.5f - cy * 0.5f) * float(h));
    ASSERT_TRUE(px >= 0 && px < int(w) && py >= 0 && py < int(h)) << px << ", " << py;
    const float d = depth[size_t(py) * w + size_t(px)];
    // What the scene put there: its geometry along the ray through the pixel's centre.
    const float ncx = 2.0f * (float(px) + 0.5f) / float(w) - 1.0f, ncy = 1.0f - 2.0f * (float(py) + 0.5f) / float(h);
    const Vec3 ray = sim::normalize(forward + rx * (ncx / sim::dot(rx, rx)) + ry * (ncy / sim::dot(ry, ry)));
    const sim::SceneHit hit = game_->scene()->cast(eye, ray, 10000.0f);
    if (c.part == sim::ScenePart::sky) {
      EXPECT_FALSE(hit.hit);
      EXPECT_EQ(d, 0.0f);
      continue;
    }
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.part, c.part);
    // The light's reconstruction: clip (2u - 1, 1 - 2v, depth, 1) through InvViewProj, over w,
    // plus the camera, with uv the texel's centre inside DepthRect.
    const float u = (float(px) + 0.5f - k.DepthRect.x) / k.DepthRect.z,
                v = (float(py) + 0.5f - k.DepthRect.y) / k.DepthRect.w;
    const float clip[4] = {2 * u - 1, 1 - 2 * v, d, 1};
    float out[4];
    for (int r = 0; r < 4; ++r) {
      const renderer::f4& m = k.InvViewProj[r];
      out[r] = m.x * clip[0] + m.y * clip[1] + m.z * clip[2] + m.w * clip[3];
    }
    const Vec3 world =
        Vec3{out[0] / out[3], out[1] / out[3], out[2] / out[3]} + Vec3{k.CameraPos.x, k.CameraPos.y, k.CameraPos.z};
    EXPECT_LT(sim::length(world - hit.point), 0.01f)
        << "reconstructed " << world.x << ", " << world.y << ", " << world.z << "; the scene's " << hit.point.x << ", "
        << hit.point.y << ", " << hit.point.z;
    // The pixel is the one aimed at (far ground is seen at a grazing angle, where a nearer rise
    // may hide the point itself).
    EXPECT_LT(sim::length(hit.point - c.aim), 0.25f * sim::length(rel));
  }
}

// ---- Shadows -----------------------------------------------------------------------------

TEST_F(SceneTest, CascadesAsCapturedShadowWhatThePillarsAndTheHutHide) {
  const frame::FrameData data = captured();
  sim::Rows cascades[4];
  for (int c = 0; c < 4; ++c) {
    ASSERT_NE(data.cascade_frame[c], 0u) << c;
    std::memcpy(cascades[c].m, data.cascades[c], sizeof(cascades[c].m));
  }
  const uint32_t width = game_->options.shadow_width;
  std::vector<float> depth;
  for (uint32_t c = 0; c < 4; ++c) {
    const std::vector<float> layer = texture<float>(game_->shadow_map, c);
    ASSERT_EQ(layer.size(), size_t{width} * width);
    depth.insert(depth.end(), layer.begin(), layer.end());
  }
  const Vec3 s = sun();
  const Vec3 b4 = sim::pillar_base(4), b6 = sim::pillar_base(6);
  const float hut_floor = sim::ground_height(9.0f, -9.0f);
  auto on_ground = [](float x, float y) { return Vec3{x, y, sim::ground_height(x, y) + 0.02f}; };
  // Behind a pillar, away from the sun, along the line to the sun through the pillar's axis.
  auto behind = [&](Vec3 base, float height, float distance) { return base + Vec3{0, 0, height} - s * distance; };
  const Vec3 pillar_shadow_on_ground = behind(b4, 2.5f, 2.5f / std::sin(0.1745f));
  struct Case {
    const char* label;
    Vec3 p;
    bool shadowed;
  } cases[] = {
      {"ground in pillar 4's shadow",
       {pillar_shadow_on_ground.x, pillar_shadow_on_ground.y,
        sim::ground_height(pillar_shadow_on_ground.x, pillar_shadow_on_ground.y) + 0.02f},
       true},
      {"air in pillar 4's shadow, near the camera", behind(b4, 6.0f, 25.0f), true},
      {"air in pillar 6's shadow, 2 m behind it", behind(b6, 4.0f, 2.0f), true},
      {"air between the pillars' shadows", behind(b4 + Vec3{1.5f, 0, 0}, 6.0f, 25.0f), false},
      {"ground in the open, seeing the sun through the gaps", on_ground(1.0f, -3.0f), false},
      {"air inside the hut", {9.0f, -9.0f, hut_floor + 1.5f}, true},
      {"ground in the hut's shadow", on_ground(9.0f, -16.0f), true},
      {"ground beside the hut's shadow, in the sun", on_ground(1.5f, -16.0f), false},
      {"air high above the pillars", {0.0f, 0.0f, 20.0f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const sim::SceneHit blocker = game_->scene()->cast(c.p, s, 1000.0f, true);
    ASSERT_EQ(blocker.hit, c.shadowed) << "the case does not match the scene's geometry";
    const float lit = sim::cascade_visibility(cascades, 4, depth.data(), width, 0.0005f, c.p);
    EXPECT_EQ(lit, c.shadowed ? 0.0f : 1.0f);
  }
}

TEST_F(SceneTest, TerrainShadowsHideTheGroundBehindTheHill) {
  const std::vector<float> b13 = buffer(game_->lights_buffer, 64 * 4);
  const uint32_t width = 1024;
  std::vector<uint16_t> terrain;
  for (uint32_t i = 0; i < 2; ++i) {
    const std::vector<uint16_t> level = texture<uint16_t>(game_->terrain_shadows, i);
    ASSERT_EQ(level.size(), size_t{width} * width);
    terrain.insert(terrain.end(), level.begin(), level.end());
  }
  const Vec3 eye = game_->scene_view().camera.position;
  // Whether the land rises above the line from p to the sun.
  auto land_hides = [&](Vec3 p) {
    for (float t = 0.5f; t < 2000.0f; t += 0.5f) {
      const Vec3 q = p + sun() * t;
      if (sim::ground_height(q.x, q.y) > q.z + 0.05f) return true;
    }
    return false;
  };
  struct Case {
    const char* label;
    float x, y;
    bool hidden;
  } cases[] = {
      {"in the hill's shadow", -24.0f, 17.0f, true},     {"further down the hill's shadow", -26.0f, 10.0f, true},
      {"beside the hill's shadow", -8.0f, 10.0f, false}, {"open ground by the camera", -1.0f, -15.0f, false},
      {"the hill's sunlit face", -24.0f, 36.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Vec3 p = {c.x, c.y, sim::ground_height(c.x, c.y)};
    ASSERT_EQ(land_hides(p), c.hidden) << "the case does not match the scene's ground";
    const float v = sim::terrain_visibility(b13.data(), terrain.data(), width, eye, sun(), p);
    if (c.hidden) {
      EXPECT_LT(v, 0.1f);
    } else {
      EXPECT_EQ(v, 1.0f);
    }
  }
}

// ---- The game's other constants, as the add-on reads them ----------------------------------

TEST_F(SceneTest, FogAndHazeComeFromTheScenesGlobals) {
  frame::FrameData data = captured();
  const std::vector<float> b12 = buffer(game_->globals_buffer, 352 * 4);
  for (int r = 0; r < 352; ++r)  // what the globals read-back brings
    data.globals[r] = {b12[r * 4], b12[r * 4 + 1], b12[r * 4 + 2], b12[r * 4 + 3]};
  data.globals_valid = true;
  settings::settings().FollowWeather = true;
  const frame::FogValues f = frame::FogFromGlobals(data);
  EXPECT_EQ(f.from_game, 1u);
  EXPECT_FLOAT_EQ(f.raw_density, b12[43 * 4]);
  EXPECT_GT(f.density, f.raw_density);  // the slider's multiple of the game's fog
  // Toward the sun the haze is warmer and brighter than away from it.
  EXPECT_GT(f.haze[0].x, f.haze[2].x);
  EXPECT_LT(f.haze[0].z / f.haze[0].x, f.haze[2].z / f.haze[2].x);
  // The fog's sun is the view's, so the light follows either without a jump.
  renderer::Constants k;
  k.InputSize = {game_->options.render_width, game_->options.render_height, 0, 0};
  ASSERT_TRUE(frame::BuildViewConstants(k, data));
  EXPECT_NEAR(k.SunDir.x, game_->sun_dir[0], 1e-6f);
  EXPECT_NEAR(k.SunDir.z, game_->sun_dir[2], 1e-6f);
}

TEST_F(SceneTest, TheCampfireIsInTheLightListWithItsAtlasPlaces) {
  const std::vector<float> b13 = buffer(game_->lights_buffer, 3520 * 4);
  uint32_t count, places[6];
  std::memcpy(&count, &b13[67 * 4 + 1], 4);
  ASSERT_EQ(count, 1u);
  const float* light = &b13[98 * 4];
  const Vec3 position = {light[0], light[1], light[2]};
  const float radius = light[3];
  std::memcpy(places, &b13[(98 + 7) * 4], 16);
  std::memcpy(places + 4, &b13[(98 + 8) * 4], 8);
  // The light sits above the fire, in the air.
  EXPECT_GT(position.z, sim::ground_height(position.x, position.y) + 0.2f);
  EXPECT_FALSE(game_->scene()->cast(position, {0, 0, 1}, radius, true).hit);
  // Its places lie inside the atlas, and the atlas there holds the distance to the stones and
  // logs around it (in radii), 1 where nothing is within reach.
  const std::vector<uint16_t> atlas = texture<uint16_t>(game_->atlas, 0);
  const uint32_t w = game_->options.atlas_width;
  ASSERT_EQ(atlas.size(), size_t{w} * w);
  const uint32_t down = places[4];  // the -z face
  const uint32_t size = ((down >> 20) & 0x3FF) * 4, x0 = (down & 0x3FF) * 4, y0 = ((down >> 10) & 0x3FF) * 4;
  ASSERT_GT(size, 0u);
  ASSERT_LE(x0 + size, w);
  ASSERT_LE(y0 + size, w);
  const float centre = sim::float_from_half(atlas[size_t(y0 + size / 2) * w + x0 + size / 2]);
  const sim::SceneHit below = game_->scene()->cast(position, {0, 0, -1}, radius, true);
  ASSERT_TRUE(below.hit);  // the logs under the flame
  EXPECT_NEAR(centre, below.distance / radius, 0.01f);
  const float up = sim::float_from_half(
      atlas[size_t(((places[5] >> 10) & 0x3FF) * 4 + size / 2) * w + (places[5] & 0x3FF) * 4 + size / 2]);
  EXPECT_EQ(up, 1.0f);
}

// ---- Re-use and determinism --------------------------------------------------------------

TEST_F(SceneTest, AStillCameraReusesItsImagesAndAMovedOneRendersAnew) {
  const std::vector<uint16_t> image = texture<uint16_t>(game_->image, 0);
  const std::vector<float> depth = texture<float>(game_->depth, 0);
  EXPECT_EQ(game_->scene()->renders(), 1u);  // two frames played, one view
  game_->play_frame();
  EXPECT_EQ(game_->scene()->renders(), 1u);
  EXPECT_EQ(texture<uint16_t>(game_->image, 0), image);

  game_->camera[0] += 0.5f;
  game_->play_frame();
  EXPECT_EQ(game_->scene()->renders(), 2u);
  EXPECT_NE(texture<float>(game_->depth, 0), depth);

  // A second scene of the same sizes renders that view to the same bytes (the worker threads
  // split the work, never the result).
  sim::Scene other(game_->scene()->sizes());
  const sim::SceneFrame& a = other.render(game_->scene_view());
  EXPECT_EQ(a.image, texture<uint16_t>(game_->image, 0));
  EXPECT_EQ(a.depth, texture<float>(game_->depth, 0));
  std::vector<float> layer0(a.cascades.begin(), a.cascades.begin() + a.cascades.size() / 4);
  EXPECT_EQ(layer0, texture<float>(game_->shadow_map, 0));
}

}  // namespace
