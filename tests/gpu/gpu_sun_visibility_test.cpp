// Whether the sun reaches a point of the air, as every pass asks: the first cascade that holds the
// point decides (cascade 0 blended bilinearly, the coarser ones lit only where all four texels
// are), the depth bias, and the game's terrain shadows, which are the sun's and not a moon's on
// the other side.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "gpu/gpu_light_fixture.hpp"

namespace gpu {
namespace {

// Group x stores, for the point GameRows[x].xyz: SunlitPoint; RayVisibility halfway along the ray
// from the camera to twice as far (so at the same point); TerrainVisibility.
const char* const probe = R"(
[numthreads(1, 1, 1)]
void CSProbeVisibility(uint3 group : SV_GroupID) {
  float3 p = GameRows[group.x].xyz;
  float3 a[4];
  float3 b[4];
  [unroll] for (uint c = 0u; c < 4u; ++c) {
    a[c] = CascadePosition(c, CameraPos.xyz);
    b[c] = CascadePosition(c, CameraPos.xyz + (p - CameraPos.xyz) * 2.0);
  }
  GlobalsOut.Store3(group.x * 12u, asuint(float3(SunlitPoint(p), RayVisibility(0.5, a, b), TerrainVisibility(p))));
}
)";

struct Seen {
  float sunlit = 0, along_ray = 0, terrain = 0;
};

class SunVisibilityTest : public LightPassTest {
 protected:
  std::vector<Seen> at(const std::vector<Vec3>& points) {
    std::vector<renderer::f4> rows;
    for (const Vec3& p : points) rows.push_back({p.x, p.y, p.z, 0.0f});
    const std::vector<float> words = run_probe(probe, "CSProbeVisibility", rows, 3);
    std::vector<Seen> seen;
    for (size_t i = 0; i + 2 < words.size(); i += 3) seen.push_back({words[i], words[i + 1], words[i + 2]});
    EXPECT_EQ(seen.size(), points.size());
    return seen;
  }
  Vec3 camera_at(float x, float y, float z) const { return camera.position + Vec3{x, y, z}; }
};

TEST_F(SunVisibilityTest, CascadeZeroBlendsAcrossAOneTexelWallTheCoarserOnesLetNoLightThrough) {
  resize(4, 4, 4, 4, 16, 16);
  // Straight above the camera, one metre a texel; texel column 8 (x from the centre to 1 m
  // past it) is a wall above everything, the rest open ground.
  Cascade box;
  box.centre = camera.position + Vec3{0.0f, 0.0f, 50.0f};
  box.half_width = box.half_height = 8.0f;
  const float wall = box.centre.x;
  auto height = [&](float x, float) { return x >= wall && x < wall + 1.0f ? 1000.0f : -1000.0f; };

  struct Case {
    const char* label;
    float texel;     // texel position across the map (texel centres at n + 0.5 lie at n)
    float bilinear;  // cascade 0
    float all_four;  // cascade 2
  } cases[] = {
      {"two texels before the wall", 6.5f, 1.0f, 1.0f},
      {"a tenth of a texel past the last open texel", 7.1f, 0.9f, 0.0f},
      {"three quarters of the way to the wall", 7.75f, 0.25f, 0.0f},
      {"half a texel past the wall's centre", 8.5f, 0.5f, 0.0f},
      {"a texel past the wall", 9.1f, 1.0f, 1.0f},
  };
  std::vector<Vec3> points;
  for (const Case& k : cases) points.push_back({wall + k.texel - 7.5f, box.centre.y, camera.position.z});

  for (int slot : {0, 2}) {
    SCOPED_TRACE(slot == 0 ? "cascade 0" : "cascade 2");
    for (float& d : shadow) d = 1.0f;
    for (auto& r : c.Cascades) r = {};
    set_cascade(slot, box);
    fill_shadow(slot, box, height);
    const std::vector<Seen> seen = at(points);
    for (size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE(cases[i].label);
      const float expected = slot == 0 ? cases[i].bilinear : cases[i].all_four;
      EXPECT_NEAR(seen[i].sunlit, expected, 1e-4f);
      EXPECT_NEAR(seen[i].along_ray, seen[i].sunlit, 1e-4f) << "the march sees the cascades as a point does";
    }
  }
}

// Group x stores ShadowTestBiased of cascade GameRows[x].w at the cascade position GameRows[x].xyz,
// without a bias.
const char* const shadow_test_probe = R"(
[numthreads(1, 1, 1)]
void CSProbeShadowTest(uint3 group : SV_GroupID) {
  float4 row = GameRows[group.x];
  GlobalsOut.Store(group.x * 4u, asuint(ShadowTestBiased(uint(row.w), row.xyz, 0.0)));
}
)";

// The shadow test reads its 2x2 texels with one Gather: they must be the four the hand's bilinear
// weights are for (the gathered components in their order, the layer, each texel clamped at the
// map's edges), also where the point lies within a 4096th of a texel of a texel's centre, where
// the weights' base texel changes. (The program gathers at the corner the four share so that a
// texture unit that rounds coordinates to its sub-texel grid picks those four too; lavapipe takes
// the coordinates in float, so this run cannot show that rounding itself.)
TEST_F(SunVisibilityTest, TheGatheredTexelsAreTheOnesTheWeightsAreFor) {
  resize(4, 4, 4, 4, 16, 16);
  const uint32_t w = c.InputSize.z, h = c.InputSize.w;
  auto stored = [&](uint32_t layer, int x, int y) {
    x = std::clamp(x, 0, static_cast<int>(w) - 1);
    y = std::clamp(y, 0, static_cast<int>(h) - 1);
    return shadow[(size_t{layer} * h + static_cast<uint32_t>(y)) * w + static_cast<uint32_t>(x)];
  };
  for (uint32_t layer = 0; layer < 4; ++layer)
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        shadow[(size_t{layer} * h + y) * w + x] = (x * 7 + y * 13 + layer) % 3 == 0 ? 0.25f : 0.75f;
  const float z = 0.5f;  // lit where the stored depth is 0.75
  // The hand's test: its weights and its four texels, each clamped to the map.
  auto expected = [&](uint32_t layer, float u, float v) {
    const float tx = u * static_cast<float>(w) - 0.5f, ty = v * static_cast<float>(h) - 0.5f;
    const float bx = std::floor(tx), by = std::floor(ty), fx = tx - bx, fy = ty - by;
    const int x0 = static_cast<int>(bx), y0 = static_cast<int>(by);
    const float l00 = z <= stored(layer, x0, y0) ? 1.0f : 0.0f, l10 = z <= stored(layer, x0 + 1, y0) ? 1.0f : 0.0f;
    const float l01 = z <= stored(layer, x0, y0 + 1) ? 1.0f : 0.0f,
                l11 = z <= stored(layer, x0 + 1, y0 + 1) ? 1.0f : 0.0f;
    if (layer == 0) {
      const float top = l00 + (l10 - l00) * fx, bottom = l01 + (l11 - l01) * fx;
      return top + (bottom - top) * fy;
    }
    return std::min(std::min(l00, l10), std::min(l01, l11));
  };
  struct Case {
    const char* label;
    float tx, ty;  // texel coordinates: texel n's centre at n + 0.5
  } cases[] = {
      {"between four centres", 5.3f, 7.6f},
      {"a 4096th before a centre across", 6.5f - 1.0f / 4096.0f, 7.25f},
      {"a 4096th after a centre across", 6.5f + 1.0f / 4096.0f, 7.25f},
      {"a 512th before a centre down", 9.7f, 3.5f - 1.0f / 512.0f},
      {"a 512th after a centre down", 9.7f, 3.5f + 1.0f / 512.0f},
      {"just before a centre both ways", 2.5f - 1.0f / 1024.0f, 11.5f - 1.0f / 1024.0f},
      {"on a centre", 4.5f, 8.5f},
      {"past the last centre: clamped to the map", 15.8f, 15.9f},
      {"before the first centre: clamped to the map", 0.2f, 0.1f},
  };
  std::vector<renderer::f4> rows;
  std::vector<float> wanted;
  for (uint32_t layer : {0u, 2u}) {
    for (const Case& k : cases) {
      const float u = k.tx / static_cast<float>(w), v = k.ty / static_cast<float>(h);
      rows.push_back({u, v, z, static_cast<float>(layer)});
      wanted.push_back(expected(layer, u, v));
    }
  }
  const std::vector<float> seen = run_probe(shadow_test_probe, "CSProbeShadowTest", rows, 1);
  ASSERT_EQ(seen.size(), rows.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(std::string(i < std::size(cases) ? "cascade 0: " : "cascade 2: ") + cases[i % std::size(cases)].label);
    EXPECT_NEAR(seen[i], wanted[i], 1e-5f);
  }
}

TEST_F(SunVisibilityTest, TheFirstCascadeThatHoldsThePointDecidesAndNoneMeansSunlit) {
  resize(4, 4, 4, 4, 16, 16);
  Cascade near_box;  // open ground around the camera
  near_box.centre = camera.position + Vec3{0.0f, 0.0f, 50.0f};
  near_box.half_width = near_box.half_height = 5.0f;
  Cascade wide = near_box;  // under a roof
  wide.half_width = wide.half_height = 50.0f;
  Cascade unseen = near_box;  // a roof over everything, not seen yet
  unseen.half_width = unseen.half_height = 500.0f;
  unseen.seen = false;
  set_cascade(0, near_box);
  set_cascade(1, wide);
  set_cascade(2, unseen);
  auto roof = [](float, float) { return 1000.0f; };
  fill_shadow(1, wide, roof);
  fill_shadow(2, unseen, roof);

  struct Case {
    const char* label;
    Vec3 point;
    float sunlit;
  } cases[] = {
      {"in cascades 0 and 1: cascade 0 decides", camera_at(2.0f, 1.0f, 0.0f), 1.0f},
      {"in cascade 1 only", camera_at(20.0f, 0.0f, 0.0f), 0.0f},
      {"just inside cascade 1's margin (u 0.003)", camera_at(-49.7f, 0.0f, 0.0f), 0.0f},
      {"within the margin at its edge (u 0.001)", camera_at(-49.9f, 0.0f, 0.0f), 1.0f},
      {"beyond cascade 1's depth", camera_at(20.0f, 0.0f, -100.0f), 1.0f},
      {"only in a cascade not seen yet", camera_at(200.0f, 0.0f, 0.0f), 1.0f},
      {"outside every cascade", camera_at(2000.0f, 0.0f, 0.0f), 1.0f},
  };
  std::vector<Vec3> points;
  for (const Case& k : cases) points.push_back(k.point);
  const std::vector<Seen> seen = at(points);
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(seen[i].sunlit, cases[i].sunlit);
    EXPECT_EQ(seen[i].along_ray, cases[i].sunlit);
  }
}

TEST_F(SunVisibilityTest, TheDepthBiasIsTheSmallerOfItsSettingAndATenthOfAMetre) {
  resize(4, 4, 4, 4, 16, 16);
  Cascade box;  // depth 0 at 100 m, 100 m deep: a hundredth of depth a metre
  box.centre = camera.position + Vec3{0.0f, 0.0f, 50.0f};
  set_cascade(0, box);
  const float roof = camera.position.z;
  fill_shadow(0, box, [&](float, float) { return roof; });

  struct Case {
    const char* label;
    float bias;   // Params.z, in depth
    float below;  // metres under the roof
    float sunlit;
  } cases[] = {
      {"bias 0.0005 (5 cm): 3 cm under the roof", 0.0005f, 0.03f, 1.0f},
      {"bias 0.0005 (5 cm): 8 cm under the roof", 0.0005f, 0.08f, 0.0f},
      {"bias 0.5, held to 10 cm: 5 cm under", 0.5f, 0.05f, 1.0f},
      {"bias 0.5, held to 10 cm: 20 cm under", 0.5f, 0.2f, 0.0f},
      {"above the roof", 0.0005f, -1.0f, 1.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    c.Params.z = k.bias;
    const std::vector<Seen> seen = at({camera_at(1.0f, 1.0f, -k.below)});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].sunlit, k.sunlit);
  }
}

TEST_F(SunVisibilityTest, TerrainShadowsHideTheSunBelowTheirHeightAndNotAMoonOnTheOtherSide) {
  // Two levels: 100 m around the camera, then 800 m. Stored heights are 49.9 m (1.0 of the
  // 40 m scale over a 10 m base, less 0.1), except one texel of level 0 at 9.9 m.
  terrain_size = 4;
  terrain_layers = 2;
  resize(4, 4, 4, 4);
  for (uint16_t& t : terrain) t = 65535;
  terrain[3] = 0;  // level 0, texel (3, 0)
  c.Terrain = {1.0f, 4.0f, 0.0f, 0.0f};
  const uint32_t levels = 2;
  std::memcpy(&terrain_rows[34].x, &levels, 4);
  terrain_rows[34].z = 2.0f;                         // sharpness per metre under the height
  terrain_rows[34].w = 0.01f;                        // sharpness falls with distance beyond 100 m
  terrain_rows[35] = {500.0f, 0.0f, 0.001f, 40.0f};  // reach; fade offset and rate; height scale
  terrain_rows[36].x = 10.0f;                        // base height
  const Vec3 cam = camera.position;
  terrain_rows[37] = {cam.x - 50.0f, cam.y - 50.0f, 0.0f, 0.0f};
  terrain_rows[38] = {cam.x - 400.0f, cam.y - 400.0f, 0.0f, 0.0f};
  terrain_rows[42] = {0.01f, 0.0f, 0.0f, 0.01f};
  terrain_rows[43] = {1.0f / 800.0f, 0.0f, 0.0f, 1.0f / 800.0f};
  const renderer::f4 sun = {-0.6f, 0.0f, 0.8f, 0.0f};  // the levels' first axis points away from it

  struct Case {
    const char* label;
    Vec3 point;
    float visibility;
    renderer::f4 sun_dir;
    float bound;
  } cases[] = {
      {"well under the height", camera_at(0.0f, 0.0f, -20.0f), 0.0f, sun, 1.0f},
      {"20 cm under it: 2 per metre hides 0.4", camera_at(0.0f, 0.0f, -0.3f), 0.6f, sun, 1.0f},
      {"above it", camera_at(0.0f, 0.0f, 5.0f), 1.0f, sun, 1.0f},
      {"40 m out the shadow fades by 0.04", camera_at(40.0f, 0.0f, -20.0f), 0.04f, sun, 1.0f},
      {"over the low texel", camera_at(37.5f, -37.5f, -20.0f), 1.0f, sun, 1.0f},
      {"past level 0 level 1 decides, fading by 0.2", camera_at(200.0f, 0.0f, -20.0f), 0.2f, sun, 1.0f},
      {"beyond the terrain's reach", camera_at(600.0f, 0.0f, -20.0f), 1.0f, sun, 1.0f},
      {"a moon on the other side", camera_at(0.0f, 0.0f, -20.0f), 1.0f, {0.6f, 0.0f, 0.8f, 0.0f}, 1.0f},
      {"a moon across the levels' axis", camera_at(0.0f, 0.0f, -20.0f), 1.0f, {0.0f, 0.6f, 0.8f, 0.0f}, 1.0f},
      {"the sun nearly overhead, any side", camera_at(0.0f, 0.0f, -20.0f), 0.0f, {0.03f, 0.0f, 0.9995f, 0.0f}, 1.0f},
      {"terrain shadows not bound", camera_at(0.0f, 0.0f, -20.0f), 1.0f, sun, 0.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    c.SunDir = k.sun_dir;
    c.Terrain.x = k.bound;
    const std::vector<Seen> seen = at({k.point});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NEAR(seen[0].terrain, k.visibility, 1e-5f);
    EXPECT_EQ(seen[0].sunlit, 1.0f) << "no cascade is seen";
  }
}

}  // namespace
}  // namespace gpu
