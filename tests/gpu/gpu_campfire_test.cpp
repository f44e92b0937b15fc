// A campfire on open ground on a hazy evening, as a player would see it: the game lists the fire
// as its lighting pass does, the lights pass follows it, and the composite lays its glow into the
// haze around it and the dust near the camera. The glow must be soft (no hard disc), strongest
// by the fire, and the picture finite everywhere. With SUNWEFT_GPU_PICTURES set to a folder, the
// test also writes campfire.png there: the picture before, after, and the light alone.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gpu/gpu_light_fixture.hpp"
#include "gpu/gpu_light_list.hpp"
#include "gpu/gpu_picture.hpp"

namespace gpu {
namespace {

constexpr uint32_t width = 320, height = 180;

class CampfireTest : public LightPassTest {
 protected:
  void SetUp() override {
    LightPassTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    resize(width, height, width / 2, height / 2, 64, 64);
    Camera eye;
    eye.position = {0.0f, 0.0f, 1.7f};
    eye.look({1.0f, 0.15f, -0.12f});
    eye.tan_half_x = 0.8f;
    eye.tan_half_y = eye.tan_half_x * static_cast<float>(height) / static_cast<float>(width);
    aim(eye);
    // An evening: the sun low behind the camera's left, its light warm and weak, the haze thick.
    sun = normalize(Vec3{-0.5f, 0.8f, 0.12f});
    c.SunDir = row_of(sun, 0.0f);
    c.SunColor = {1.6f, 1.1f, 0.7f, 0.0f};
    c.Fog = {0.012f, 40.0f, 0.0f, 0.1f};
    c.March = {200.0f, 32.0f, 0.0f, 0.0f};
    c.Haze = {0.8f, 0.6f, 0.0f, 0.0f};
    c.HazeColor[0] = {0.5f, 0.4f, 0.3f, 0.0f};
    c.HazeColor[1] = {0.3f, 0.3f, 0.32f, 0.0f};
    c.HazeColor[2] = {0.2f, 0.22f, 0.27f, 0.0f};
    c.Lights = {1.0f, 0.5f, 0.6f, 812.0f};  // the default glow, its smoke, the seconds
    c.Dust = {0.25f, 0.0f, 0.0f, 0.0f};     // the default dust in the open
    c.Frame = {3u, 0u, 0u, 0u};
    fire.position = {7.0f, 1.5f, 0.55f};
    fire.radius = 8.0f;
    fire.colour = {9.0f, 4.2f, 1.3f};  // the game's campfire
  }

  // Ground at z = 0 (a grey-brown lit by the fire and a little sky), the sky beyond.
  void draw_scene() {
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const float u = pixel_u(x), v = pixel_v(y);
        const Vec3 dir = camera.ray(u, v);
        const size_t p = size_t{y} * width + x;
        const Vec3 haze = haze_color_toward(c, dir);
        if (dir.z >= -1e-3f) {
          depth[p] = 0.0f;
          image[p] = {haze.x * 1.1f, haze.y * 1.1f, haze.z * 1.2f, 1.0f};
          continue;
        }
        const float t = camera.position.z / -dir.z;
        depth[p] = camera.depth(u, v, t);
        const Vec3 at = camera.position + dir * t;
        const Vec3 to = fire.position - at;
        const float d2 = dot(to, to);
        const float firelight = 6.0f * std::max(to.z / std::sqrt(d2), 0.0f) / (1.0f + d2);
        const float through = std::exp(-c.Fog.x * t);
        const Vec3 lit = Vec3{0.09f, 0.08f, 0.06f} * (0.3f + firelight);
        const Vec3 seen = lit * through + haze * (1.0f - through);
        image[p] = {seen.x, seen.y, seen.z, 1.0f};
      }
    }
  }

  // Scatter, lights, composite: one frame as the renderer records it.
  CompositeOutput frame(bool fresh) {
    scatter = run_scatter();
    c.Params.y = fresh ? 1.0f : 0.0f;
    EXPECT_TRUE(run_pick_lights(lighting_rows({fire})));
    return run_composite();
  }

  Vec3 sun;
  GameLight fire;
};

float brightness(const Texel& t) { return t.r * 0.3f + t.g * 0.59f + t.b * 0.11f; }

TEST_F(CampfireTest, TheFireGlowsSoftlyInTheHazeAndTheDustCatchesItsLight) {
  draw_scene();
  const std::vector<Texel> before = image;
  CompositeOutput look = frame(true);
  ASSERT_EQ(look.image.size(), before.size());
  for (int f = 1; f <= 12; ++f) {  // the light settles: the fire's colour followed, history blended
    c.Frame = {3u + static_cast<uint32_t>(f), 1u, 0u, 0u};
    accum_history = look.accum;
    glow_history = look.glow;
    image = before;
    look = frame(false);
    ASSERT_EQ(look.image.size(), before.size());
  }
  const LightsBuffer lights = LightsBuffer::decode(lights_buffer);
  ASSERT_EQ(lights.picked_list().size(), 1u) << "the fire is picked";

  // The glow: strongest where the rays pass the fire closely, falling off smoothly around it.
  float at_fire = 0.0f, far_off = 0.0f, steepest = 0.0f;
  float u = 0, v = 0;
  ASSERT_TRUE(camera.uv_of(fire.position - camera.position, &u, &v));
  const uint32_t fx = static_cast<uint32_t>(u * width), fy = static_cast<uint32_t>(v * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t p = size_t{y} * width + x;
      const Texel& t = look.image[p];
      ASSERT_TRUE(std::isfinite(t.r) && std::isfinite(t.g) && std::isfinite(t.b)) << "pixel " << p;
      const float g = look.glow[p][0];
      if (x + 2 >= fx && x <= fx + 2 && y + 2 >= fy && y <= fy + 2) at_fire = std::max(at_fire, g);
      if (x < 20 && y < 20) far_off = std::max(far_off, g);
      if (x > 0) {
        const float left = look.glow[p - 1][0];
        steepest = std::max(steepest, std::fabs(g - left) / std::max(std::max(g, left), 1e-3f));
      }
    }
  }
  EXPECT_GT(at_fire, 4.0f * far_off) << "the glow gathers around the fire";
  EXPECT_GT(at_fire, 0.01f);
  EXPECT_LT(steepest, 0.35f) << "no hard edge from one pixel to the next";

  // The dust: a few motes catch the light, subtle beside the picture.
  c.Frame.y = 0;
  image = before;
  c.Lights.x = 1.0f;
  const float dust_before = [&] {
    double sum = 0.0;
    const renderer::f4 kept = c.Dust;
    c.Dust.x = 0.0f;
    image = before;
    const CompositeOutput none = frame(false);
    c.Dust = kept;
    image = before;
    const CompositeOutput with = frame(false);
    for (size_t p = 0; p < before.size(); ++p) sum += brightness(with.image[p]) - brightness(none.image[p]);
    return static_cast<float>(sum);
  }();
  EXPECT_GT(dust_before, 0.0f) << "the dust adds light";
  double picture = 0.0;
  for (const Texel& t : look.image) picture += brightness(t);
  EXPECT_LT(dust_before, 0.05 * picture) << "the dust stays subtle";

  const std::string folder = pictures_folder();
  if (folder.empty()) return;
  image = before;
  c.March.w = 1.0f;
  c.Frame.y = 1;
  const CompositeOutput alone = frame(false);
  std::printf("glow by the fire %.3f, in the corner %.4f, steepest step %.2f; the dust adds %.2f of %.1f\n", at_fire,
              far_off, steepest, dust_before, picture);
  // And a piece of the view around the fire, its pixels as small as a 3840-pixel-wide picture's
  // make it, where the motes are a pixel or two across.
  Camera zoom = camera;
  zoom.look(fire.position + Vec3{0.0f, 0.0f, 0.6f} - camera.position);
  zoom.tan_half_x = 0.8f * static_cast<float>(width) / 3840.0f;
  zoom.tan_half_y = zoom.tan_half_x * static_cast<float>(height) / static_cast<float>(width);
  aim(zoom);
  c.March.w = 0.0f;
  c.Frame.y = 0;
  draw_scene();
  const std::vector<Texel> piece_before = image;
  const CompositeOutput piece = frame(false);
  std::vector<Texel> strip(size_t{width} * 4 * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t p = size_t{y} * width + x, at = size_t{y} * width * 4 + x;
      strip[at] = before[p];
      strip[at + width] = look.image[p];
      strip[at + 2 * width] = alone.image[p];
      strip[at + 3 * width] = piece.image[p];
    }
  }
  EXPECT_TRUE(write_png(folder + "/campfire.png", width * 4, height, strip));
  (void)piece_before;
}

}  // namespace
}  // namespace gpu
