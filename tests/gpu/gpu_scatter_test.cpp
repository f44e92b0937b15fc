// CSScatter: how far each light texel marches and in which direction, how many steps, when last
// frame's light is taken and when the texel is marched twice, and what the frame adds to the
// haze sums.
#include <cstring>

#include "gpu/gpu_light_fixture.hpp"

namespace gpu {
namespace {

constexpr float sky = 10000.0f;

class ScatterTest : public LightPassTest {
 protected:
  // One light texel looking straight along +X through air of even density. Last frame's texel
  // saw the sky. Cascade 0 roofs the first 30.1 % of a 500 m ray (150.5 m of it), so where the
  // steps start matters. Frame 0: the steps start at 0, and half a step on for a second march,
  // never within a quarter of a step of the roof's edge.
  void one_roofed_ray() {
    resize(1, 1, 1, 1);
    c.Frame.x = 0;
    ASSERT_EQ(scatter_jitter(0, 0, 0), 0.0f);
    c.Fog = {0.002f, 1e9f, 0.0f, 0.15f};
    c.March.x = 500.0f;
    Cascade roof;
    roof.centre = camera.position + Vec3{50.9f, 0.0f, 50.0f};  // u 0.998 at 150.5 m, 0.002 behind the camera
    set_cascade(0, roof);
    fill_shadow(0, roof, [](float, float) { return 1000.0f; });
  }
  static float roofed(float t) { return t < 0.301f ? 0.0f : 1.0f; }
};

TEST_F(ScatterTest, EachTexelMarchesAlongItsPixelUpToMaxDistanceAndStoresItsDistance) {
  resize(4, 2, 4, 2);
  c.Fog = {0.002f, 40.0f, 0.0f, 0.15f};  // thinning fast with height: the direction shows
  c.March = {300.0f, 16.0f, 0.0f, 0.0f};
  c.Frame.x = 5;
  struct Case {
    const char* label;
    uint32_t x, y;
    float distance;  // 0: the sky
  } cases[] = {
      {"sky, up and to the left", 0, 0, 0.0f},
      {"sky, up", 1, 0, 0.0f},
      {"a wall at 120 m", 2, 0, 120.0f},
      {"a wall at 900 m, beyond the march", 3, 0, 900.0f},
      {"sky, down and to the left", 0, 1, 0.0f},
      {"a wall at 50 m, below", 1, 1, 50.0f},
      {"sky, down", 2, 1, 0.0f},
      {"sky, down and to the right", 3, 1, 0.0f},
  };
  fill_depth([&](float u, float v) {
    for (const Case& k : cases)
      if (k.x == static_cast<uint32_t>(u * 4.0f) && k.y == static_cast<uint32_t>(v * 2.0f)) return k.distance;
    return 0.0f;
  });

  const std::vector<Texel> out = run_scatter();
  ASSERT_EQ(out.size(), 8u);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const Vec3 dir = camera.ray(texel_u(k.x), texel_v(k.y));
    const float distance = k.distance > 0.0f ? k.distance : sky;
    const Marched m = march_twice(c, dir, std::min(distance, 300.0f), scatter_jitter(k.x, k.y, 5), 16, nullptr);
    const Texel& t = out[k.y * 4 + k.x];
    EXPECT_TRUE(near_half(t.r, m.light));
    EXPECT_TRUE(near_half(t.g, m.transmittance));
    EXPECT_TRUE(near_half(t.b, distance));
    EXPECT_TRUE(near_half(t.a, m.lit));
  }
}

TEST_F(ScatterTest, StepsAreHeldToFourThrough128) {
  one_roofed_ray();
  struct Case {
    const char* label;
    float steps;  // March.y
    int marched;  // steps the ray is marched with
    int other;    // a count whose light differs, so that the case can tell them apart
  } cases[] = {
      {"2 marches 4", 2.0f, 4, 2},           {"4 marches 4", 4.0f, 4, 8},           {"8 marches 8", 8.0f, 8, 4},
      {"128 marches 128", 128.0f, 128, 200}, {"200 marches 128", 200.0f, 128, 200},
  };
  const Vec3 forward{1.0f, 0.0f, 0.0f};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    c.March.y = k.steps;
    const std::vector<Texel> out = run_scatter();
    ASSERT_EQ(out.size(), 1u);
    const float expected = march_twice(c, forward, 500.0f, 0.0f, k.marched, roofed).light;
    const float other = march_twice(c, forward, 500.0f, 0.0f, k.other, roofed).light;
    ASSERT_FALSE(near_half(other, expected, 3.0f)) << "the case cannot tell " << k.marched << " from " << k.other;
    EXPECT_TRUE(near_half(out[0].r, expected));
  }
}

TEST_F(ScatterTest, LastFramesLightIsTakenWhereItSawTheSameDistanceElseTheTexelIsMarchedTwice) {
  one_roofed_ray();
  c.March.y = 4.0f;  // few steps: one march and two differ
  const Vec3 forward{1.0f, 0.0f, 0.0f};
  const Texel last{0.5f, 0.25f, 0.0f, 0.75f};
  struct Case {
    const char* label;
    uint32_t history;    // Frame.y
    float distance;      // what the texel shows (0: the sky)
    float last_saw;      // last frame's texel's distance
    float camera_moved;  // metres forward since last frame
    bool blended;
  } cases[] = {
      {"no history allowed: marched twice, last frame ignored", 0, 0.0f, sky, 0.0f, false},
      {"last frame saw the same distance: 0.97 of it kept", 1, 0.0f, sky, 0.0f, true},
      {"last frame saw 4 % nearer (within 5 % and a metre)", 1, 0.0f, 9600.0f, 0.0f, true},
      {"last frame saw 6 % nearer: no history, marched twice", 1, 0.0f, 9400.0f, 0.0f, false},
      {"the camera moved 600 m: the sky is found by direction", 1, 0.0f, sky, 600.0f, true},
      {"a wall at 100 m seen from 10 m nearer last frame", 1, 100.0f, 90.0f, -10.0f, true},
      {"a wall at 100 m that last frame's texel saw at 100 m from 10 m nearer", 1, 100.0f, 100.0f, -10.0f, false},
  };
  const Camera here = camera;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    c.Frame.y = k.history;
    fill_depth([&](float, float) { return k.distance; });
    scatter[0] = {last.r, last.g, k.last_saw, last.a};
    Camera before = here;
    before.position = here.position - Vec3{k.camera_moved, 0.0f, 0.0f};
    aim(here);
    aim_previous(before);
    const std::vector<Texel> out = run_scatter();
    ASSERT_EQ(out.size(), 1u);

    const float distance = k.distance > 0.0f ? k.distance : sky;
    const float length = std::min(distance, 500.0f);
    const Visibility sun = length < 150.5f ? Visibility([](float) { return 0.0f; }) : Visibility(roofed);
    Marched expected = march_twice(c, forward, length, 0.0f, 4, sun);
    if (k.blended) {
      const Marched once = march(c, forward, length, 0.0f, 4, sun);
      expected = {once.light + (last.r - once.light) * 0.97f,
                  once.transmittance + (last.g - once.transmittance) * 0.97f, once.lit + (last.a - once.lit) * 0.97f,
                  0.0f};
    }
    EXPECT_TRUE(near_half(out[0].r, expected.light));
    EXPECT_TRUE(near_half(out[0].g, expected.transmittance));
    EXPECT_TRUE(near_half(out[0].b, distance)) << "the distance is always this frame's";
    EXPECT_TRUE(near_half(out[0].a, expected.lit));
  }
}

TEST_F(ScatterTest, HazeSumsAddTheFramesSunlitAndAllHazeAndTheOpenAirPoints) {
  resize(20, 12, 20, 12);  // six groups, the last ones partly outside the light texture
  c.Fog = {0.0025f, 1e9f, 0.0f, 0.15f};
  c.March.x = 300.0f;
  Cascade around;  // everything near the camera
  around.centre = camera.position + Vec3{0.0f, 0.0f, 1000.0f};
  around.half_width = around.half_height = around.depth_range = 2000.0f;

  // Each texel's haze in 256ths, rounded: the sky everywhere, so every texel has the same.
  uint32_t haze = 0;
  for (uint32_t y = 0; y < 12; ++y) {
    for (uint32_t x = 0; x < 20; ++x) {
      const Marched m =
          march_twice(c, camera.ray(texel_u(x), texel_v(y)), 300.0f, scatter_jitter(x, y, 1), 32, nullptr);
      haze += static_cast<uint32_t>(std::min(m.lit, 1.0f) * 256.0f + 0.5f);
    }
  }
  ASSERT_GT(haze, 240u * 100u);

  enum class Scene { lit, roofed, under_terrain };
  struct Case {
    const char* label;
    float summed;  // Params.w
    Scene scene;
    std::array<uint32_t, 4> added;
  } cases[] = {
      {"sums off: nothing added", 0.0f, Scene::lit, {0, 0, 0, 0}},
      {"a fully lit frame", 1.0f, Scene::lit, {haze, haze, 64, 64}},
      {"a fully shadowed frame", 1.0f, Scene::roofed, {0, haze, 0, 64}},
      {"terrain shadows over all: the sums count the cascades alone", 1.0f, Scene::under_terrain, {haze, haze, 64, 64}},
  };
  const std::array<uint32_t, 4> before = {1000, 2000, 3, 4};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    c.Params.w = k.summed;
    for (auto& r : c.Cascades) r = {};
    for (float& d : shadow) d = 1.0f;
    c.Terrain = {};
    if (k.scene == Scene::roofed) {
      set_cascade(0, around);
      fill_shadow(0, around, [](float, float) { return 1e6f; });
    }
    if (k.scene == Scene::under_terrain) {  // one level a kilometre high over 2 km around the camera
      c.Terrain = {1.0f, 4.0f, 0.0f, 0.0f};
      for (uint16_t& t : terrain) t = 65535;
      const uint32_t levels = 1;
      std::memcpy(&terrain_rows[34].x, &levels, 4);
      terrain_rows[34].z = 1.0f;
      terrain_rows[35] = {5000.0f, 0.0f, 0.0f, 1000.0f};
      terrain_rows[37] = {camera.position.x - 1000.0f, camera.position.y - 1000.0f, 0.0f, 0.0f};
      terrain_rows[42] = {0.0005f, 0.0f, 0.0f, 0.0005f};
    }
    std::array<uint32_t, 4> sums = before;
    const std::vector<Texel> out = run_scatter(&sums);
    ASSERT_EQ(out.size(), 240u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sums[i], before[i] + k.added[i]) << "count " << i;
    if (k.scene != Scene::lit) {
      EXPECT_EQ(out[0].r, 0.0f) << "the light itself is in shadow";
    }
  }
}

}  // namespace
}  // namespace gpu
