// The scatter pass as a medium: transmittance only falls along a longer ray, the haze taken out of
// the view is the haze that scatters, no texel gets more light than its haze can give, thinner air
// scatters less, and a shadow across the ray takes out just the haze it covers.
#include <cstring>
#include <random>

#include "gpu/gpu_light_fixture.hpp"

namespace gpu {
namespace {

class ScatterPhysicsTest : public LightPassTest {
 protected:
  // Roofs over random patches of cascades 0 and 1 and random terrain heights around the camera;
  // the light texels look out in every direction of the picture, half of them at walls.
  void random_scene(uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    resize(8, 8, 8, 8, 32, 32);
    Cascade near_box, wide;
    near_box.centre = camera.position + Vec3{60.0f, 0.0f, 60.0f};
    near_box.half_width = near_box.half_height = 80.0f;
    near_box.depth_range = 200.0f;
    wide = near_box;
    wide.half_width = wide.half_height = 400.0f;
    set_cascade(0, near_box);
    set_cascade(1, wide);
    std::vector<float> roofs(64);
    for (float& r : roofs) r = unit(random) < 0.5f ? camera.position.z - 20.0f + 60.0f * unit(random) : -1e4f;
    auto patches = [&](float x, float y) {
      const int i = static_cast<int>(std::floor(x / 23.0f)) & 7, j = static_cast<int>(std::floor(y / 17.0f)) & 7;
      return roofs[static_cast<size_t>(j * 8 + i)];
    };
    fill_shadow(0, near_box, patches);
    fill_shadow(1, wide, patches);
    c.Terrain = {1.0f, 4.0f, 0.0f, 0.0f};
    for (uint16_t& t : terrain) t = static_cast<uint16_t>(random() & 0xFFFF);
    const uint32_t levels = 1;
    std::memcpy(&terrain_rows[34].x, &levels, 4);
    terrain_rows[34].z = 0.5f;
    terrain_rows[35] = {800.0f, 0.0f, 0.002f, 40.0f};
    terrain_rows[36].x = camera.position.z - 30.0f;
    terrain_rows[37] = {camera.position.x - 500.0f, camera.position.y - 500.0f, 0.0f, 0.0f};
    terrain_rows[42] = {0.001f, 0.0f, 0.0f, 0.001f};
    fill_depth([&](float u, float v) { return u + v < 1.0f ? 40.0f + 500.0f * unit(random) : 0.0f; });
  }
};

TEST_F(ScatterPhysicsTest, TransmittanceNeverRisesAlongALongerRayAndTheHazeIsWhatItTookOut) {
  resize(4, 4, 4, 4);
  c.Fog = {0.003f, 50.0f, 0.0f, 0.15f};
  c.March.y = 64.0f;
  std::vector<Texel> shorter;
  for (float length : {10.0f, 30.0f, 100.0f, 200.0f, 400.0f, 600.0f, 1000.0f}) {
    SCOPED_TRACE("March.x " + std::to_string(length));
    c.March.x = length;
    const std::vector<Texel> out = run_scatter();
    ASSERT_EQ(out.size(), 16u);
    for (size_t i = 0; i < out.size(); ++i) {
      SCOPED_TRACE("texel " + std::to_string(i));
      EXPECT_GT(out[i].g, 0.0f);
      EXPECT_LT(out[i].g, 1.0f);
      EXPECT_TRUE(near_half(out[i].a + out[i].g, 1.0f)) << "the haze that scatters is what dims the view";
      if (!shorter.empty()) {
        EXPECT_TRUE(out[i].g <= shorter[i].g || near_half(out[i].g, shorter[i].g))
            << out[i].g << " after " << shorter[i].g;
      }
    }
    shorter = out;
  }
}

TEST_F(ScatterPhysicsTest, NoTexelGetsMoreLightThanItsHazeCanGive) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("scene " + std::to_string(seed));
    random_scene(seed);
    const std::vector<Texel> out = run_scatter();
    ASSERT_EQ(out.size(), 64u);
    int shaded = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      SCOPED_TRACE("texel " + std::to_string(i));
      EXPECT_GE(out[i].r, 0.0f);
      EXPECT_TRUE(out[i].r <= out[i].a || near_half(out[i].r, out[i].a)) << out[i].r << " over " << out[i].a;
      if (out[i].r < out[i].a * 0.9f) ++shaded;
    }
    EXPECT_GT(shaded, 8) << "the scene's shadows reach the air";
  }
}

TEST_F(ScatterPhysicsTest, HalvingTheDensityLowersTheScatteredLight) {
  random_scene(4);
  c.Fog = {0.0015f, 200.0f, 0.0f, 0.15f};  // at most 0.9 of optical depth over 600 m
  const std::vector<Texel> dense = run_scatter();
  c.Fog.x *= 0.5f;
  const std::vector<Texel> thin = run_scatter();
  ASSERT_EQ(dense.size(), 64u);
  ASSERT_EQ(thin.size(), 64u);
  for (size_t i = 0; i < dense.size(); ++i) {
    SCOPED_TRACE("texel " + std::to_string(i));
    EXPECT_LT(thin[i].a, dense[i].a);
    EXPECT_GT(thin[i].g, dense[i].g);
    EXPECT_TRUE(thin[i].r < dense[i].r || (dense[i].r == 0.0f && thin[i].r == 0.0f))
        << thin[i].r << " against " << dense[i].r;
  }
}

TEST_F(ScatterPhysicsTest, AShadowAcrossTheRayTakesOutTheHazeItCovers) {
  // One texel looking along +X, 500 m through even air; the steps (16, marched twice: every
  // 1/32 of the ray) lie half a step from the slab's ends. The slab is cascade 0 under a roof;
  // beyond it no cascade holds the ray, so the rest is lit.
  resize(1, 1, 1, 1);
  c.Fog = {0.002f, 1e9f, 0.0f, 0.15f};
  c.March = {500.0f, 16.0f, 0.0f, 0.0f};
  c.Frame.x = 0;
  const Vec3 forward{1.0f, 0.0f, 0.0f};
  struct Case {
    const char* label;
    float from, to;  // fractions of the ray
  } cases[] = {
      {"a slab near the camera", 1.5f / 32.0f, 6.5f / 32.0f},
      {"the same slab halfway", 12.5f / 32.0f, 17.5f / 32.0f},
      {"the same slab far off", 25.5f / 32.0f, 30.5f / 32.0f},
  };
  float lost_nearer = 1.0f;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    Cascade slab;
    slab.half_width = (k.to - k.from) * 500.0f / (2.0f * 0.996f);  // u 0.002 to 0.998 over the slab
    slab.centre = camera.position + Vec3{k.from * 500.0f + 0.498f * 2.0f * slab.half_width, 0.0f, 50.0f};
    set_cascade(0, slab);
    fill_shadow(0, slab, [](float, float) { return 1000.0f; });
    const std::vector<Texel> out = run_scatter();
    ASSERT_EQ(out.size(), 1u);

    auto in_slab = [&](float t) { return t >= k.from && t < k.to ? 1.0f : 0.0f; };
    const float covered = march_twice(c, forward, 500.0f, 0.0f, 16, in_slab).light;  // the haze under the slab
    const Marched all = march_twice(c, forward, 500.0f, 0.0f, 16, nullptr);
    EXPECT_TRUE(near_half(out[0].a, all.lit));
    EXPECT_TRUE(near_half(out[0].r, all.lit - covered, 2.0f));
    EXPECT_LT(covered, lost_nearer) << "haze farther off reaches the eye dimmer";
    lost_nearer = covered;
  }
}

}  // namespace
}  // namespace gpu
