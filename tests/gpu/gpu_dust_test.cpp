// The dust motes near the camera, as the composite pass adds them: pixel by pixel what a walk
// through the drifting grid finds, none without dust or before a surface nearer than the first
// mote, brighter toward the sun, lit by the fires, and drifting with the air.
#include <algorithm>
#include <cmath>

#include "gpu/gpu_light_fixture.hpp"
#include "gpu/gpu_light_formulas.hpp"
#include "gpu/gpu_light_list.hpp"

namespace gpu {
namespace {

class DustTest : public LightPassTest {
 protected:
  void SetUp() override {
    LightPassTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    c.Dust = {1.0f, 0.0f, 0.0f, 0.0f};
    c.Lights = {0.0f, 1.0f, 0.6f, 1234.5f};  // the lights off; the seconds drive the drift
    c.SunColor = {40.0f, 36.0f, 30.0f, 0.0f};
    c.SunDir = {0.6f, 0.0f, 0.8f, 0.0f};
    c.March.w = 1.0f;  // the light alone: with no haze (and so no glow), the image is the dust
    c.Fog.x = 0.0f;
    c.Fog.w = 0.0f;
    c.Haze.x = 0.0f;
  }

  // A picture of `width` by `height` with `tan_half` across, everything `distance` away.
  void view(uint32_t width, uint32_t height, float tan_half, float distance, Vec3 forward = {1.0f, 0.0f, 0.0f}) {
    resize(width, height, (width + 1) / 2, (height + 1) / 2);
    Camera eye = camera;
    eye.look(forward);
    eye.tan_half_x = tan_half;
    eye.tan_half_y = tan_half * static_cast<float>(height) / static_cast<float>(width);
    aim(eye);
    fill_depth([&](float, float) { return distance; });
    for (Texel& s : scatter) s = {0.0f, 1.0f, distance, 0.0f};
    for (Texel& p : image) p = {0.0f, 0.0f, 0.0f, 1.0f};
  }

  // The walk's dust at pixel (x, y) of the current view.
  Vec3 expected_at(uint32_t x, uint32_t y, float distance, const std::vector<PickedLight>& lights,
                   const SunAt& sun = nullptr) const {
    const float u = pixel_u(x), v = pixel_v(y);
    const Vec3 dir = camera.ray(u, v);
    const float angle = length(camera.ray(u + 1.0f / c.OutputRect.z, v) - dir);
    return dust_motes(c, lights, dir, distance, angle, sun);
  }

  // Compares every pixel with the walk; answers how many have dust.
  int compare(const CompositeOutput& out, float distance, const std::vector<PickedLight>& lights = {}) {
    int lit = 0;
    for (uint32_t y = 0; y < image_height(); ++y) {
      for (uint32_t x = 0; x < image_width(); ++x) {
        SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
        const Vec3 e = expected_at(x, y, distance, lights);
        const Texel& seen = out.image[size_t{y} * image_width() + x];
        EXPECT_NEAR(seen.r, e.x, 0.01f * e.x + 1e-6f);
        EXPECT_NEAR(seen.g, e.y, 0.01f * e.y + 1e-6f);
        EXPECT_NEAR(seen.b, e.z, 0.01f * e.z + 1e-6f);
        lit += e.x > 1e-4f ? 1 : 0;
      }
    }
    return lit;
  }
};

TEST_F(DustTest, EachPixelShowsTheMotesAWalkThroughTheDriftingGridFinds) {
  PickedLight fire;
  fire.position = camera.position + Vec3{1.5f, 0.3f, -0.4f};
  fire.radius = 6.0f;
  fire.glow = {30.0f, 14.0f, 4.0f};
  struct Case {
    const char* label;
    uint32_t width, height;
    float tan_half, distance;
    bool lights, moonlight;
  } cases[] = {
      // Wide views of few pixels: each pixel walks its cells itself.
      {"a wide view, sunlit", 48, 32, 1.0f, 100.0f, false, false},
      {"a wall 2 m away ends the walk", 48, 32, 1.0f, 2.0f, false, false},
      {"the sky", 48, 32, 1.0f, 0.0f, false, false},
      {"a fire lights them", 48, 32, 1.0f, 100.0f, true, false},
      {"by moonlight", 48, 32, 1.0f, 100.0f, false, true},
      // Pixels as small as a player's: each group finds the motes near its rays.
      {"a narrow view, its motes a few pixels across", 64, 48, 0.08f, 100.0f, false, false},
      {"a wall 3 m away", 96, 64, 0.3f, 3.0f, false, false},
      {"a narrow view of the sky, a fire", 64, 48, 0.08f, 0.0f, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    view(k.width, k.height, k.tan_half, k.distance);
    c.Lights.x = k.lights ? 1.0f : 0.0f;
    c.Dust.y = k.moonlight ? 1.0f : 0.0f;
    std::vector<PickedLight> lights;
    if (k.lights) lights.push_back(fire);
    LightsBuffer b;
    for (size_t i = 0; i < lights.size(); ++i) b.picked[i] = lights[i];
    lights_buffer = b.encode();
    const CompositeOutput out = run_composite();
    ASSERT_EQ(out.image.size(), size_t{k.width} * k.height);
    EXPECT_GT(compare(out, k.distance > 0.0f ? k.distance : 10000.0f, lights), 10) << "some pixels show motes";
  }
}

TEST_F(DustTest, NoMotesWithoutDustOrBeforeASurfaceNearerThanTheFirstMote) {
  struct Case {
    const char* label;
    float dust, distance;
  } cases[] = {
      {"Dust.x 0", 0.0f, 100.0f},
      {"a surface 0.28 m away: the walk ends before it starts", 1.0f, 0.28f},
      {"a surface 0.3 m away", 1.0f, 0.3f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    view(48, 32, 1.0f, k.distance);
    c.Dust.x = k.dust;
    const CompositeOutput out = run_composite();
    ASSERT_EQ(out.image.size(), 48u * 32u);
    for (const Texel& p : out.image) ASSERT_EQ(p.r + p.g + p.b, 0.0f);
  }
}

TEST_F(DustTest, MotesAreBrighterLookingTowardTheSunAndStillGlowInShadowNearAFire) {
  view(48, 32, 1.0f, 100.0f);
  double sum[3] = {};
  const Vec3 suns[3] = {{1.0f, 0.0f, 0.05f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.05f}};  // ahead, aside, behind
  for (int i = 0; i < 3; ++i) {
    c.SunDir = row_of(suns[i], 0.0f);
    const CompositeOutput out = run_composite();
    ASSERT_EQ(out.image.size(), 48u * 32u);
    for (const Texel& p : out.image) sum[i] += p.r;
  }
  EXPECT_GT(sum[0], 4.0 * sum[1]) << "dust scatters forward";
  EXPECT_GT(sum[1], sum[2]);
  EXPECT_GT(sum[2], 0.0) << "some light even away from the sun";

  // In the shadow of the sun's cascade (a roof over everything) the motes catch no sun, but a
  // fire's light still reaches them.
  Cascade roof;
  roof.centre = camera.position + Vec3{0.0f, 0.0f, 50.0f};
  set_cascade(0, roof);
  for (float& s : shadow) s = 0.0f;
  c.SunDir = {0.0f, 0.0f, 1.0f, 0.0f};
  const CompositeOutput dark = run_composite();
  ASSERT_EQ(dark.image.size(), 48u * 32u);
  for (const Texel& p : dark.image) ASSERT_EQ(p.r, 0.0f);
  PickedLight fire;
  fire.position = camera.position + Vec3{2.0f, 0.0f, 0.0f};
  fire.radius = 5.0f;
  fire.glow = {30.0f, 14.0f, 4.0f};
  LightsBuffer b;
  b.picked[0] = fire;
  lights_buffer = b.encode();
  c.Lights.x = 1.0f;
  const CompositeOutput fires = run_composite();
  ASSERT_EQ(fires.image.size(), 48u * 32u);
  int lit = 0;
  for (uint32_t p = 0; p < 48 * 32; ++p) {
    const Vec3 e = expected_at(p % 48, p / 48, 100.0f, {fire}, [](Vec3) { return 0.0f; });
    EXPECT_NEAR(fires.image[p].r, e.x, 0.01f * e.x + 1e-6f) << "pixel " << p;
    lit += fires.image[p].r > 0.0f ? 1 : 0;
  }
  EXPECT_GT(lit, 10);
}

TEST_F(DustTest, AMoteDriftsWithTheAir) {
  // A mote a metre or two ahead, there at both times; the view narrow enough that it covers the
  // middle pixel, and that the middle pixel sees no other.
  const float later = c.Lights.w + 6.0f;
  const uint32_t size = 33;  // odd: the middle pixel looks along the camera's axis
  const float tan_half = 0.01f;
  const Vec3 eye = camera.position;
  Vec3 then, now;
  bool found = false;
  auto world_at = [&](Vec3 cell, float time, Vec3* world) {
    renderer::Constants at = c;
    at.Lights.w = time;
    DustMote m;
    if (!mote_of(at, cell, &m)) return false;
    *world = m.centre + dust_drift(at);
    return true;
  };
  for (int i = 0; i < 400 && !found; ++i) {
    const Vec3 guess = eye + Vec3{1.0f + 0.3f * static_cast<float>(i % 8), 0.3f * static_cast<float>(i / 8 % 7),
                                  0.3f * static_cast<float>(i / 56)};
    const Vec3 drift = dust_drift(c);
    const Vec3 cell{std::floor((guess.x - drift.x) / 0.3f), std::floor((guess.y - drift.y) / 0.3f),
                    std::floor((guess.z - drift.z) / 0.3f)};
    if (!world_at(cell, c.Lights.w, &then) || !world_at(cell, later, &now)) continue;
    // Only this mote on the middle rays: none at the old place once it moved on.
    renderer::Constants moved = c;
    moved.Lights.w = later;
    const Vec3 old_ray = normalize(then - eye);
    found = length(dust_motes(moved, {}, old_ray, 100.0f, 2.0f * tan_half / size)) == 0.0f;
  }
  ASSERT_TRUE(found) << "no mote fit the test";
  EXPECT_GT(length(now - then), 0.2f) << "six seconds of air move a mote by more than its cell's tenth";

  struct Case {
    const char* label;
    float time;
    Vec3 aim;
    bool lit;
  } cases[] = {
      {"where it is", c.Lights.w, then, true},
      {"where the air has taken it", later, now, true},
      {"where it was", later, then, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    c.Lights.w = k.time;
    view(size, size, tan_half, 100.0f, k.aim - eye);
    const CompositeOutput out = run_composite();
    ASSERT_EQ(out.image.size(), size_t{size} * size);
    const float middle = out.image[(size / 2) * size + size / 2].r;
    if (k.lit) {
      EXPECT_GT(middle, 0.0f);
    } else {
      EXPECT_EQ(middle, 0.0f);
    }
  }
}

}  // namespace
}  // namespace gpu
