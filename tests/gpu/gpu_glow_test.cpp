// The glow of the game's lights in the haze, as the composite pass adds it: the closed form
// against a numerical integral of the same density, the smoke, the lights' shadows from the
// atlas and the cube maps, and the range that lets the blend over frames follow a carried fire.
#include <algorithm>
#include <cmath>

#include "gpu/gpu_light_fixture.hpp"
#include "gpu/gpu_light_formulas.hpp"
#include "gpu/gpu_light_list.hpp"

namespace gpu {
namespace {

constexpr float pi = 3.14159265f;

class GlowTest : public LightPassTest {
 protected:
  void SetUp() override {
    LightPassTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    resize(8, 8, 4, 4);
    c.Lights = {1.0f, 3000.0f, 0.0f, 100.0f};  // on, bright enough for the image's halves, an even glow
    c.March.w = 1.0f;                          // the light alone: with no haze, the image is the glow
    c.Fog = {0.002f, 100.0f, 0.0f, 0.0f};
    c.Haze = {0.0f, 0.6f, 0.0f, 0.0f};
    for (Texel& p : image) p = {0.0f, 0.0f, 0.0f, 1.0f};
  }

  // Everything the pixels show lies `distance` metres along their rays.
  void wall(float distance) {
    fill_depth([&](float, float) { return distance; });
    for (Texel& s : scatter) s = {0.0f, 1.0f, distance, 0.0f};
  }
  void pick(const std::vector<PickedLight>& lights) {
    LightsBuffer b;
    for (size_t i = 0; i < lights.size(); ++i) b.picked[i] = lights[i];
    lights_buffer = b.encode();
  }
  static PickedLight light(Vec3 at, float radius, Vec3 glow) {
    PickedLight p;
    p.position = at;
    p.radius = radius;
    p.glow = glow;
    return p;
  }
  Vec3 ray(uint32_t x, uint32_t y) const { return camera.ray(pixel_u(x), pixel_v(y)); }
  // The medium at a light's height.
  float sigma(Vec3 at) const { return c.Fog.x * std::exp(-std::max(at.z - camera.position.z, -60.0f) / c.Fog.y); }
  // What the glow of one light of glow colour 1 should be along a ray ending at `end`, from the
  // numerical integral of its density, dimmed from where the ray enters it.
  double expected_glow(Vec3 dir, Vec3 at, float radius, float end) const {
    double entry = 0.0;
    const double integral = density_integral(camera.position, dir, at, radius, end, &entry);
    return c.Lights.y / (4.0 * pi) * sigma(at) * std::exp(-c.Fog.x * entry) * integral;
  }
};

TEST_F(GlowTest, TheClosedFormIsTheIntegralOfTheLightsDensityAlongTheRay) {
  const uint32_t px = 5, py = 2;
  const Vec3 dir = ray(px, py);
  const Vec3 across = normalize(cross(dir, Vec3{0.0f, 0.0f, 1.0f}));
  struct Case {
    const char* label;
    float along, off, radius, wall;  // the light at `along` metres on the ray, `off` beside it
  } cases[] = {
      {"a light ahead, the ray passing 2 m beside it", 20.0f, 2.0f, 5.0f, 100.0f},
      {"the ray through the light's centre", 15.0f, 0.0f, 4.0f, 100.0f},
      {"the camera inside the light's radius", 2.0f, 1.0f, 6.0f, 100.0f},
      {"the light in front of the sky", 30.0f, 3.0f, 8.0f, 0.0f},
      {"the light half behind what the pixel shows", 20.0f, 1.0f, 5.0f, 19.0f},
      {"a grazing ray near its edge", 12.0f, 4.7f, 5.0f, 100.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    wall(k.wall);
    const Vec3 at = camera.position + dir * k.along + across * k.off;
    pick({light(at, k.radius, {1.0f, 0.5f, 0.25f})});
    const CompositeOutput out = run_composite();
    ASSERT_EQ(out.image.size(), 64u);
    const double expected = expected_glow(dir, at, k.radius, k.wall > 0.0f ? k.wall : 10000.0f);
    ASSERT_GT(expected, 1e-6);
    const Texel& seen = out.image[py * 8 + px];
    EXPECT_NEAR(seen.r, expected, 0.01 * expected);
    EXPECT_NEAR(seen.g, 0.5 * expected, 0.005 * expected);
    EXPECT_NEAR(seen.b, 0.25 * expected, 0.0025 * expected);
    EXPECT_TRUE(std::isfinite(seen.r));
  }

  // The sphere wholly behind what the pixel shows, or off the ray: nothing.
  for (const auto& [label, along, off, end] : {std::tuple{"behind the wall", 20.0f, 1.0f, 10.0f},
                                               std::tuple{"beside the ray, beyond its radius", 20.0f, 5.5f, 100.0f}}) {
    SCOPED_TRACE(label);
    wall(end);
    pick({light(camera.position + dir * along + across * off, 5.0f, {1.0f, 1.0f, 1.0f})});
    const CompositeOutput out = run_composite();
    ASSERT_EQ(out.image.size(), 64u);
    EXPECT_EQ(out.image[py * 8 + px].r, 0.0f);
  }
}

TEST_F(GlowTest, EveryPickedLightAddsItsGlowAndNoneWithTheLightsOff) {
  wall(60.0f);
  const Vec3 a = camera.position + Vec3{12.0f, 2.0f, 1.0f}, b = camera.position + Vec3{25.0f, -6.0f, -2.0f};
  const Vec3 colour_a{2.0f, 1.0f, 0.5f}, colour_b{0.5f, 1.0f, 3.0f};
  struct Case {
    const char* label;
    std::vector<PickedLight> lights;
    float on;  // Lights.x
  } cases[] = {
      {"two lights", {light(a, 6.0f, colour_a), light(b, 9.0f, colour_b)}, 1.0f},
      {"a radius of 0 ends the list",
       {light(a, 6.0f, colour_a), light(b, 0.0f, colour_b), light(b, 9.0f, colour_b)},
       1.0f},
      {"the lights off", {light(a, 6.0f, colour_a), light(b, 9.0f, colour_b)}, 0.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    c.Lights.x = k.on;
    pick(k.lights);
    for (auto& g : glow_out) g = {5.0f, 5.0f, 5.0f};
    const CompositeOutput out = run_composite();
    ASSERT_EQ(out.image.size(), 64u);
    int glowing = 0;
    for (uint32_t p = 0; p < 64; ++p) {
      SCOPED_TRACE("pixel " + std::to_string(p));
      const Vec3 dir = ray(p % 8, p / 8);
      Vec3 expected;
      if (k.on > 0.5f) {
        for (const PickedLight& l : k.lights) {
          if (!(l.radius > 0.0f)) break;
          expected = expected + l.glow * static_cast<float>(expected_glow(dir, l.position, l.radius, 60.0f));
        }
      }
      EXPECT_NEAR(out.image[p].r, expected.x, 0.01f * expected.x + 1e-7f);
      EXPECT_NEAR(out.image[p].b, expected.z, 0.01f * expected.z + 1e-7f);
      EXPECT_NEAR(out.glow[p][2], expected.z, 0.04f * expected.z + 1e-7f) << "the glow texture holds it";
      glowing += expected.x > 0.0f ? 1 : 0;
    }
    if (k.on > 0.5f) {
      EXPECT_GE(glowing, 12);
    }
  }
}

TEST_F(GlowTest, TheSmokeBreaksTheGlowUpAndRisesWithTime) {
  wall(60.0f);
  const Vec3 at = camera.position + Vec3{10.0f, 0.5f, 0.0f};
  pick({light(at, 9.0f, {1.0f, 1.0f, 1.0f})});
  const CompositeOutput even = run_composite();
  c.Lights.z = 0.6f;
  const CompositeOutput smoke = run_composite();
  c.Lights.w += 3.0f;
  const CompositeOutput later = run_composite();
  ASSERT_EQ(even.image.size(), 64u);
  ASSERT_EQ(smoke.image.size(), 64u);
  ASSERT_EQ(later.image.size(), 64u);
  int changed = 0;
  for (uint32_t p = 0; p < 64; ++p) {
    SCOPED_TRACE("pixel " + std::to_string(p));
    const Vec3 dir = ray(p % 8, p / 8);
    const Vec3 to = at - camera.position;
    const float tc = dot(to, dir), h2 = dot(to, to) - tc * tc, chord = std::sqrt(81.0f - h2);
    const float t0 = std::max(tc - chord, 0.0f), t1 = std::max(std::min(tc + chord, 60.0f), t0);
    if (!(even.image[p].r > 0.0f)) continue;
    const Vec3 smoke_at = camera.position + dir * std::clamp(tc, t0, t1);
    renderer::Constants now = c;
    now.Lights.w -= 3.0f;
    EXPECT_NEAR(smoke.image[p].r, even.image[p].r * turbulence(now, smoke_at), 0.005f * even.image[p].r);
    EXPECT_NEAR(later.image[p].r, even.image[p].r * turbulence(c, smoke_at), 0.005f * even.image[p].r);
    changed += std::fabs(later.image[p].r - smoke.image[p].r) > 0.02f * even.image[p].r ? 1 : 0;
  }
  EXPECT_GT(changed, 16) << "the smoke moves";
}

TEST_F(GlowTest, ALightsShadowsDarkenTheGlowBehindWhatTheyHide) {
  // A light 20 m ahead whose shadow maps say something stands 0.2 of its radius away from it on
  // the given sides: beyond that its light does not reach.
  atlas_size = 32;
  cube_size = 4;
  cube_count = 2;
  resize(8, 8, 4, 4);
  wall(100.0f);
  for (Texel& p : image) p = {0.0f, 0.0f, 0.0f, 1.0f};
  std::array<uint32_t, 6> places{};  // six atlas places of 4 texels in a row, face f at x = 4 f
  for (uint32_t f = 0; f < 6; ++f) places[f] = atlas_place(f, 0, 1);
  const Vec3 ahead = camera.position + Vec3{20.0f, 0.0f, 0.0f};
  const std::vector<int> all_but_the_camera_side = {1, 2, 3, 4, 5};       // atlas faces by d = point - light
  const std::vector<int> cube_all_but_the_camera_side = {1, 2, 3, 4, 5};  // cube faces by v = light - point

  struct Case {
    const char* label;
    Vec3 at;
    std::vector<int> atlas_faces, cube_faces;  // the faces that hide: atlas 0 x negative, 1 x positive, ...
    uint32_t flags;                            // of the shadow record, darkness apart
    float darkness;
    float atlas_bound, cubes_bound;  // PointShadow.x and .z
  };
  const Case cases[] = {
      {"the atlas hides all but the side toward the camera", ahead, all_but_the_camera_side, {}, 1u, 1.0f, 1.0f, 0.0f},
      {"half as dark", ahead, all_but_the_camera_side, {}, 1u, 0.5f, 1.0f, 0.0f},
      {"the cube map hides the same", ahead, {}, cube_all_but_the_camera_side, 2u | (1u << 8), 1.0f, 0.0f, 1.0f},
      {"the atlas hides only below a light that the rays pass above",
       ahead + Vec3{0.0f, 0.0f, -5.0f},
       {4},
       {},
       1u,
       1.0f,
       1.0f,
       0.0f},
      {"no atlas bound", ahead, all_but_the_camera_side, {}, 1u, 1.0f, 0.0f, 0.0f},
      {"a record without shadow bits", ahead, all_but_the_camera_side, cube_all_but_the_camera_side, 0u, 1.0f, 1.0f,
       1.0f},
  };
  const uint32_t middle[4] = {27, 28, 35, 36};  // pixels whose rays pass the light closely
  float share[std::size(cases)][4] = {};
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& k = cases[n];
    SCOPED_TRACE(k.label);
    std::fill(atlas.begin(), atlas.end(), 1.0f);
    std::fill(cubes.begin(), cubes.end(), 1.0f);
    for (int f : k.atlas_faces)
      for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) atlas[y * 32 + 4 * static_cast<uint32_t>(f) + x] = 0.2f;
    for (int f : k.cube_faces) std::fill_n(cubes.begin() + (6 + f) * 16, 16, 0.2f);  // cube 1
    PickedLight fire = light(k.at, 9.0f, {1.0f, 1.0f, 1.0f});
    pick({fire});
    c.PointShadow = {0.0f, 32.0f, 0.0f, 4.0f};
    const CompositeOutput open = run_composite();
    for (int f = 0; f < 4; ++f) fire.shadow.a[f] = places[f];
    fire.shadow.b = {places[4], places[5], 0x3F800000u,
                     k.flags | (static_cast<uint32_t>(k.darkness * 255.0f + 0.5f) << 16)};
    pick({fire});
    c.PointShadow = {k.atlas_bound, 32.0f, k.cubes_bound, 4.0f};
    const CompositeOutput out = run_composite();
    ASSERT_EQ(open.image.size(), 64u);
    ASSERT_EQ(out.image.size(), 64u);
    for (int i = 0; i < 4; ++i) {
      ASSERT_GT(open.image[middle[i]].r, 0.0f);
      share[n][i] = out.image[middle[i]].r / open.image[middle[i]].r;
    }
  }
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("middle pixel " + std::to_string(i));
    EXPECT_GT(share[0][i], 0.1f);
    EXPECT_LT(share[0][i], 0.7f) << "behind the light and around it, its shadow";
    EXPECT_NEAR(share[1][i], 1.0f - 128.0f / 255.0f * (1.0f - share[0][i]), 0.01f) << "darkness scales the shadow";
    EXPECT_NEAR(share[2][i], share[0][i], 0.01f) << "the cube map hides as the atlas does";
    for (size_t n = 3; n < std::size(cases); ++n) EXPECT_NEAR(share[n][i], 1.0f, 0.002f) << cases[n].label;
  }
}

TEST_F(GlowTest, TheRangeKeepsACarriedFireFromTrailingAndEvensOutAnEdge) {
  // Last frame's glow, far from this frame's everywhere: where the four depth texels of a pixel
  // agree the range is this frame's glow alone and nothing old is kept; at an edge in front of
  // the fire the range is wide and last frame's glow partly survives.
  c.Frame.y = 1;
  resize_depth(4, 4);  // under an upscaler: pixels between depth texels of both sides of the edge
  fill_depth([](float u, float) { return u < 0.5f ? 15.0f : 40.0f; });
  for (Texel& s : scatter) s = {0.0f, 1.0f, 40.0f, 0.0f};
  pick({light(camera.position + Vec3{18.0f, 0.0f, 0.0f}, 8.0f, {1.0f, 1.0f, 1.0f})});
  const CompositeOutput now = [&] {
    c.Frame.y = 0;
    const CompositeOutput o = run_composite();
    c.Frame.y = 1;
    return o;
  }();
  for (auto& g : glow_history) g = {4.0f, 4.0f, 4.0f};
  const CompositeOutput blended = run_composite();
  ASSERT_EQ(blended.image.size(), 64u);
  int kept_old = 0;
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
      const size_t p = y * 8 + x;
      const bool agree = x <= 2 || x >= 5;  // all four corners on one side of the edge
      if (agree) {
        EXPECT_NEAR(blended.image[p].r, now.image[p].r, 0.002f * now.image[p].r + 1e-6f) << "no trail";
      } else if (blended.image[p].r > now.image[p].r * 1.01f) {
        ++kept_old;
      }
    }
  }
  EXPECT_GT(kept_old, 4) << "at the edge last frame's glow survives the clamp";
}

}  // namespace
}  // namespace gpu
