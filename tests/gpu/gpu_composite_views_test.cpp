// The composite pass's developer views (March.w): the cascades that decide the sun at each
// pixel, the light alone, and the fire shadow atlas; and the compare view (Dust.z) over them.
#include "gpu/gpu_light_fixture.hpp"
#include "gpu/gpu_light_list.hpp"

namespace gpu {
namespace {

class CompositeViewsTest : public LightPassTest {
 protected:
  // Every depth texel and light texel at `distance` metres (0: the sky); the light texels hold
  // (light, transmittance, all haze).
  void everywhere(float distance, float light, float transmittance, float haze) {
    fill_depth([&](float, float) { return distance; });
    for (Texel& s : scatter) s = {light, transmittance, distance > 0.0f ? distance : 10000.0f, haze};
  }
};

TEST_F(CompositeViewsTest, TheCascadesViewColoursEachPixelByTheCascadeThatDecidesItsSun) {
  // Six pixels in a row looking level; the first five see a wall 40 m off, the last the sky.
  resize(6, 1, 3, 1);
  c.March.w = 2.0f;
  fill_depth([](float u, float) { return u < 5.0f / 6.0f ? 40.0f : 0.0f; });
  for (Texel& p : image) p = {0.5f, 0.5f, 0.5f, 0.75f};
  auto seen_at = [&](uint32_t x) { return camera.position + camera.ray(pixel_u(x), 0.5f) * 40.0f; };
  for (int i = 0; i < 3; ++i) {  // cascades 0 to 2: a small box around pixels 0 to 2's points
    Cascade box;
    box.centre = seen_at(static_cast<uint32_t>(i)) + Vec3{0.0f, 0.0f, 50.0f};
    box.half_width = box.half_height = 2.0f;
    set_cascade(i, box);
  }
  Cascade wide;  // cascade 3 holds pixels 0 to 3's points, not pixel 4's
  wide.centre = camera.position + Vec3{35.0f, 10.0f, 50.0f};
  wide.half_width = 8.0f;
  wide.half_height = 21.0f;
  set_cascade(3, wide);
  struct Case {
    const char* label;
    uint32_t x;
    Vec3 tint;
  } cases[] = {
      {"cascade 0 (also in 3): green", 0, {0.1f, 1.0f, 0.1f}},
      {"cascade 1: yellow", 1, {1.0f, 1.0f, 0.1f}},
      {"cascade 2: orange", 2, {1.0f, 0.5f, 0.05f}},
      {"cascade 3 alone: red", 3, {1.0f, 0.1f, 0.1f}},
      {"in none: blue", 4, {0.2f, 0.4f, 1.0f}},
      {"the sky: blue", 5, {0.2f, 0.4f, 1.0f}},
  };
  const CompositeOutput out = run_composite();
  ASSERT_EQ(out.image.size(), 6u);
  const float brightness = 0.05f + 0.5f;  // luminance of (0.5, 0.5, 0.5)
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const Texel& p = out.image[k.x];
    EXPECT_TRUE(near_half(p.r, k.tint.x * brightness));
    EXPECT_TRUE(near_half(p.g, k.tint.y * brightness));
    EXPECT_TRUE(near_half(p.b, k.tint.z * brightness));
    EXPECT_EQ(p.a, 0.75f);
  }
}

TEST_F(CompositeViewsTest, TheLightAloneIsTheHazeColourTimesTheAmountWithTheShadowsInRed) {
  resize(4, 2, 2, 1);
  c.March.w = 1.0f;
  c.SunDir = {0.0f, -1.0f, 0.0f, 0.0f};  // to the right: the left half looks away from the sun
  c.Fog.w = 2.0f;                        // amount: light 0.25 times 2
  c.Haze.x = 0.8f;
  everywhere(40.0f, 0.25f, 1.0f, 0.5f);
  for (Texel& p : image) p = {4.0f, 3.0f, 2.0f, 0.5f};  // not shown
  const CompositeOutput out = run_composite();
  ASSERT_EQ(out.image.size(), 8u);
  for (uint32_t p = 0; p < 8; ++p) {
    SCOPED_TRACE("pixel " + std::to_string(p));
    const Vec3 haze = haze_color_toward(c, camera.ray(pixel_u(p % 4), pixel_v(p / 4)));
    const Vec3 shadowed = haze * ((0.5f - 0.25f) * 0.8f);
    EXPECT_TRUE(near_half(out.image[p].r, haze.x * 0.5f + (shadowed.x + shadowed.y + shadowed.z) * 0.333f));
    EXPECT_TRUE(near_half(out.image[p].g, haze.y * 0.5f));
    EXPECT_TRUE(near_half(out.image[p].b, haze.z * 0.5f));
    EXPECT_EQ(out.image[p].a, 0.5f);
  }
  EXPECT_GT(out.image[3].r, out.image[0].r) << "toward the sun the haze is its warmer colour";

  // A sun direction of zero from the game's constants: the haze across it, never NaN.
  c.SunDir = {0.0f, 0.0f, 0.0f, 0.0f};
  const CompositeOutput zero = run_composite();
  ASSERT_EQ(zero.image.size(), 8u);
  const float across[3] = {c.HazeColor[1].x, c.HazeColor[1].y, c.HazeColor[1].z};
  const float shadowed = (across[0] + across[1] + across[2]) * 0.25f * 0.8f * 0.333f;
  for (uint32_t p = 0; p < 8; ++p) {
    SCOPED_TRACE("pixel " + std::to_string(p) + ", no sun direction");
    EXPECT_TRUE(near_half(zero.image[p].r, across[0] * 0.5f + shadowed));
    EXPECT_TRUE(near_half(zero.image[p].g, across[1] * 0.5f));
    EXPECT_TRUE(near_half(zero.image[p].b, across[2] * 0.5f));
  }
}

TEST_F(CompositeViewsTest, TheCompareViewLeavesTheLeftHalfAsTheGameDrewItWithALineAtTheSplit) {
  // Each row: an image width, the view under the split, and the columns that split it: left of
  // `line` the game's pixels, `line` and the next the split's line, the rest as without it.
  struct Case {
    const char* label;
    uint32_t width;
    float view;     // March.w
    uint32_t line;  // the line's first column
  } cases[] = {
      {"the look, an even width", 8, 0.0f, 3},
      {"the look, an odd width", 7, 0.0f, 2},
      {"the light alone", 8, 1.0f, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    resize(k.width, 2, 4, 1);
    c.March.w = k.view;
    c.Fog.w = 2.0f;  // amount: light 0.25 times 2, over a darker image
    c.Haze.x = 0.8f;
    everywhere(40.0f, 0.25f, 1.0f, 0.5f);
    for (uint32_t p = 0; p < k.width * 2; ++p)
      image[p] = {0.0625f * static_cast<float>(p % k.width), 0.125f, 0.0f, 0.5f};
    const std::vector<Texel> before = image;
    c.Dust.z = 0.0f;
    const CompositeOutput whole = run_composite();
    c.Dust.z = 1.0f;
    const CompositeOutput split = run_composite();
    ASSERT_EQ(whole.image.size(), before.size());
    ASSERT_EQ(split.image.size(), before.size());
    for (uint32_t p = 0; p < before.size(); ++p) {
      const uint32_t x = p % k.width;
      SCOPED_TRACE("pixel " + std::to_string(p));
      const Texel& seen = split.image[p];
      const Texel& expected = x < k.line ? before[p] : whole.image[p];
      if (x == k.line || x == k.line + 1) {
        EXPECT_TRUE(near_half(seen.r, 0.8f));
        EXPECT_TRUE(near_half(seen.g, 0.8f));
        EXPECT_TRUE(near_half(seen.b, 0.8f));
      } else {
        EXPECT_EQ(seen.r, expected.r);
        EXPECT_EQ(seen.g, expected.g);
        EXPECT_EQ(seen.b, expected.b);
      }
      EXPECT_EQ(seen.a, before[p].a);
      if (x > k.line + 1) {
        EXPECT_NE(seen.b, before[p].b) << "right of the split the light is drawn";
      }
    }
  }
}

TEST_F(CompositeViewsTest, TheAtlasViewDrawsTheAtlasInTheLeftSquareAndLeavesTheRestAlone) {
  // An 8 by 4 image: the square is the left 4 by 4; the 8 by 8 atlas is drawn into it at two
  // atlas texels a pixel, the pixel reading texel (2x + 1, 2y + 1).
  atlas_size = 8;
  resize(8, 4, 4, 2);
  c.March.w = 3.0f;
  everywhere(40.0f, 0.0f, 1.0f, 0.0f);
  for (uint32_t p = 0; p < 32; ++p) image[p] = {0.25f * static_cast<float>(p % 8), 0.5f, 0.125f, 0.75f};
  for (float& a : atlas) a = 0.25f;
  atlas[1 * 8 + 1] = 0.0f;  // nothing drawn there: pixel (0, 0)
  atlas[3 * 8 + 3] = 1.0f;  // the far plane: pixel (1, 1)
  struct Case {
    const char* label;
    float bound;  // PointShadow.x
  } cases[] = {
      {"no atlas bound: nothing changes", 0.0f},
      {"an atlas bound, the lights off", 1.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    c.PointShadow = {k.bound, 8.0f, 0.0f, 0.0f};
    const CompositeOutput out = run_composite();
    ASSERT_EQ(out.image.size(), 32u);
    for (uint32_t p = 0; p < 32; ++p) {
      SCOPED_TRACE("pixel " + std::to_string(p));
      const uint32_t x = p % 8, y = p / 8;
      Texel expected = image[p];
      if (k.bound > 0.5f && x < 4) {
        const bool nothing = (x == 0 && y == 0) || (x == 1 && y == 1);
        expected = nothing ? Texel{0.0f, 0.0f, 0.15f, 0.75f} : Texel{0.75f, 0.75f, 0.75f, 0.75f};
      }
      EXPECT_TRUE(near_half(out.image[p].r, expected.r));
      EXPECT_TRUE(near_half(out.image[p].g, expected.g));
      EXPECT_TRUE(near_half(out.image[p].b, expected.b));
      EXPECT_EQ(out.image[p].a, 0.75f);
    }
  }
}

TEST_F(CompositeViewsTest, TheAtlasViewMarksAShadowedLightsPlacesAndTintsWhatItsShadowsHide) {
  // The 8 by 8 atlas, all of it "something right at the light" (0), in the left 4 by 4 square;
  // a picked light 38 m out along the picture's right half, 10 m of reach, every face of it in
  // the atlas's first 4 by 4 texels.
  atlas_size = 8;
  resize(8, 4, 4, 2);
  c.March.w = 3.0f;
  c.Lights.x = 1.0f;
  everywhere(40.0f, 0.0f, 1.0f, 0.0f);
  for (Texel& p : image) p = {0.5f, 0.5f, 0.5f, 0.75f};
  const Vec3 at = camera.position + camera.ray(pixel_u(6), 0.5f) * 38.0f;
  struct Case {
    const char* label;
    uint32_t flags;  // of its shadow record, darkness apart
    Vec3 tint;       // beside the square, where its shadow falls
  } cases[] = {
      {"shadows in the atlas: blue", 1u, {0.1f, 0.25f, 1.0f}},
      {"a cube shadow map too: magenta", 3u, {1.0f, 0.15f, 0.9f}},
      {"kept from an earlier frame: yellow", 1u | 4u, {1.0f, 0.9f, 0.1f}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    LightsBuffer b;
    b.picked[0].position = at;
    b.picked[0].radius = 10.0f;
    b.picked[0].glow = {40.0f, 20.0f, 6.0f};
    const uint32_t place = atlas_place(0, 0, 1);
    b.picked[0].shadow.a = {place, place, place, place};
    b.picked[0].shadow.b = {place, place, 0x3F800000u, k.flags | (255u << 16)};
    lights_buffer = b.encode();
    c.PointShadow = {1.0f, 8.0f, 0.0f, 0.0f};
    const CompositeOutput out = run_composite();
    ASSERT_EQ(out.image.size(), 32u);
    int tinted = 0;
    for (uint32_t p = 0; p < 32; ++p) {
      SCOPED_TRACE("pixel " + std::to_string(p));
      const uint32_t x = p % 8, y = p / 8;
      Texel expected{0.0f, 0.0f, 0.15f, 0.75f};                      // nothing drawn in the atlas
      if (x < 2 && y < 2) expected = {1.0f, 0.002f, 0.002f, 0.75f};  // within a pixel and a half of the place's border
      if (x >= 4) {
        const Vec3 seen = camera.position + camera.ray(pixel_u(x), pixel_v(y)) * 40.0f;
        const bool reached = length(seen - at) < 10.0f;
        expected = reached ? Texel{0.5f * k.tint.x, 0.5f * k.tint.y, 0.5f * k.tint.z, 0.75f} : image[p];
        tinted += reached ? 1 : 0;
      }
      EXPECT_NEAR(out.image[p].r, expected.r, 0.002f);
      EXPECT_NEAR(out.image[p].g, expected.g, 0.002f);
      EXPECT_NEAR(out.image[p].b, expected.b, 0.002f);
      EXPECT_EQ(out.image[p].a, 0.75f);
    }
    EXPECT_GT(tinted, 2);
    EXPECT_LT(tinted, 16);
  }
}

}  // namespace
}  // namespace gpu
