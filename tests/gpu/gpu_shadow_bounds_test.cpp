// The game's shadow records and terrain rows pointing outside the textures they index: an atlas
// place past the atlas's edge, a cube past the cube maps' layers, a terrain level past the
// layers the terrain shadows have. Direct3D reads 0 there, which the game's tests take for a
// full shadow; the program reads nothing there and takes the point for lit. Each table has the
// same record pointing inside the texture as its first row, in full shadow, so that the rows
// after it show that only the place is out of range.
#include <cstring>

#include "gpu/gpu_light_fixture.hpp"
#include "gpu/gpu_light_list.hpp"

namespace gpu {
namespace {

// Group 0 stores PointShadowAt of the point GameRows[0].xyz for the light GameRows[1] (position,
// radius) with the shadow record GameRows[2] and GameRows[3] (a and b, read as bits).
const char* const point_probe = R"(
[numthreads(1, 1, 1)]
void CSProbePointShadow(uint3 group : SV_GroupID) {
  if (group.x != 0u) return;
  GlobalsOut.Store(0u, asuint(PointShadowAt(GameRows[0].xyz, GameRows[1], asuint(GameRows[2]), asuint(GameRows[3]))));
}
)";

// Group x stores TerrainVisibility of the point GameRows[x].xyz.
const char* const terrain_probe = R"(
[numthreads(1, 1, 1)]
void CSProbeTerrain(uint3 group : SV_GroupID) {
  GlobalsOut.Store(group.x * 4u, asuint(TerrainVisibility(GameRows[group.x].xyz)));
}
)";

renderer::f4 bits(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  renderer::f4 row;
  const uint32_t words[4] = {x, y, z, w};
  std::memcpy(&row, words, sizeof(row));
  return row;
}

class ShadowBoundsTest : public LightPassTest {};

TEST_F(ShadowBoundsTest, AnAtlasPlaceOrACubeOutsideItsTextureLeavesThePointLit) {
  // A 32 by 32 atlas and one cube map of 4 by 4, everything in them at 0: nearer to the light
  // than any point, a full shadow wherever they are read.
  atlas_size = 32;
  cube_size = 4;
  cube_count = 1;
  resize(4, 4, 4, 4);
  std::fill(atlas.begin(), atlas.end(), 0.0f);
  std::fill(cubes.begin(), cubes.end(), 0.0f);
  c.PointShadow = {1.0f, 32.0f, 1.0f, 4.0f};
  const Vec3 light = camera.position + Vec3{20.0f, 0.0f, 0.0f};
  const Vec3 point = light + Vec3{3.0f, 0.0f, 0.0f};  // on the light's +x side: atlas face 1, cube face 1
  constexpr uint32_t dark = 255u << 16, atlas_bit = 1u, cube_bit = 2u;

  struct Case {
    const char* label;
    uint32_t place;  // the atlas place of face 1 (x positive)
    uint32_t flags;  // of the record: kinds, cube, darkness
    float reached;
  } cases[] = {
      {"an atlas place inside the atlas", atlas_place(4, 0, 1), atlas_bit | dark, 0.0f},
      {"a place running past its right edge", atlas_place(7, 0, 2), atlas_bit | dark, 1.0f},
      {"a place below its bottom edge", atlas_place(0, 8, 1), atlas_bit | dark, 1.0f},
      {"a place whose corner is inside but whose size is not", atlas_place(6, 6, 3), atlas_bit | dark, 1.0f},
      {"cube 0 of the one there is", 0u, cube_bit | dark, 0.0f},
      {"cube 1 of one", 0u, cube_bit | (1u << 8) | dark, 1.0f},
      {"cube 255 of one", 0u, cube_bit | (255u << 8) | dark, 1.0f},
      {"an atlas place inside and a cube past the last", atlas_place(4, 0, 1), atlas_bit | cube_bit | (9u << 8) | dark,
       0.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const std::vector<renderer::f4> rows = {{point.x, point.y, point.z, 0.0f},
                                            {light.x, light.y, light.z, 9.0f},
                                            bits(0u, k.place, 0u, 0u),
                                            bits(0u, 0u, 0x3F800000u /* face scale 1.0 */, k.flags)};
    const std::vector<float> seen = run_probe(point_probe, "CSProbePointShadow", rows, 1);
    ASSERT_FALSE(seen.empty());
    EXPECT_NEAR(seen[0], k.reached, 1e-4f);
  }
}

TEST_F(ShadowBoundsTest, ATerrainLevelPastTheLayersThereAreIsNotLookedAt) {
  // Levels as the game gives them: 100 m around the camera, then 800 m; the stored heights all
  // 0 (10 m less 0.1, the base), and every point below them.
  terrain_size = 4;
  c.Terrain = {1.0f, 4.0f, 0.0f, 0.0f};
  terrain_rows[34].z = 2.0f;                       // sharpness per metre under the height
  terrain_rows[35] = {500.0f, 0.0f, 0.0f, 40.0f};  // reach; no fade; height scale
  terrain_rows[36].x = 10.0f;                      // base height
  const Vec3 cam = camera.position;
  terrain_rows[37] = {cam.x - 50.0f, cam.y - 50.0f, 0.0f, 0.0f};
  terrain_rows[38] = {cam.x - 400.0f, cam.y - 400.0f, 0.0f, 0.0f};
  terrain_rows[42] = {0.01f, 0.0f, 0.0f, 0.01f};
  terrain_rows[43] = {1.0f / 800.0f, 0.0f, 0.0f, 1.0f / 800.0f};
  c.SunDir = {-0.6f, 0.0f, 0.8f, 0.0f};  // the levels' first axis points away from it: the sun's shadows
  const Vec3 near_point = cam + Vec3{0.0f, 0.0f, -50.0f}, far_point = cam + Vec3{200.0f, 0.0f, -50.0f};

  struct Case {
    const char* label;
    uint32_t layers;  // of the terrain shadows
    uint32_t levels;  // the game's count (TerrainRows[34].x)
    float near_seen, far_seen;
  } cases[] = {
      {"two levels, two layers", 2, 2, 0.0f, 0.0f},
      {"two levels of which one has a layer", 1, 2, 0.0f, 1.0f},
      {"a count of 255 over two layers", 2, 255, 0.0f, 0.0f},
      {"a count of 255 over one layer", 1, 255, 0.0f, 1.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    terrain_layers = k.layers;
    resize(4, 4, 4, 4);
    std::fill(terrain.begin(), terrain.end(), uint16_t{0});
    std::memcpy(&terrain_rows[34].x, &k.levels, 4);
    const std::vector<float> seen =
        run_probe(terrain_probe, "CSProbeTerrain",
                  {{near_point.x, near_point.y, near_point.z, 0.0f}, {far_point.x, far_point.y, far_point.z, 0.0f}}, 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[0], k.near_seen, 1e-5f) << "inside the first level";
    EXPECT_NEAR(seen[1], k.far_seen, 1e-5f) << "inside the second level only";
  }
}

}  // namespace
}  // namespace gpu
