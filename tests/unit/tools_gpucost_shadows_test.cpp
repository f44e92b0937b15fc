// The cost model's cascades' footprint (tools/gpucost/gpucost_shadows.hpp): which sectors a
// frame's shadow reads touch, on a small map whose cascade maps world x and y straight to texels
// (cascade 0: 4 texels a metre, texel 0.7 at x = -7.7, y = 7.7), and over the built-in scene.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "sim/scene/sim_scene.hpp"
#include "tools/gpucost/gpucost_shadows.hpp"

namespace {

using gpucost::MarchedRay;

constexpr uint32_t width = 64;

// A cascade `half` metres each way from the origin: texel x = (x / half / 2 + 0.5) * 64 - 0.5,
// texel y the same of -y; z 0.5 everywhere; seen unless told.
sim::Rows cascade(float half, bool seen = true) {
  sim::Rows r;
  r.m[0][0] = 1.0f / half;
  r.m[1][1] = 1.0f / half;
  r.m[2][3] = 0.5f;
  r.m[3][3] = seen ? 1.0f : 0.0f;
  return r;
}

// The world x (or -y) of cascade 0's texel coordinate t.
float at_texel(float t) { return (t - 31.5f) / 4.0f; }

TEST(GpuCostShadows, TheSectorsOfTheReads) {
  const MarchedRay still{{1, 0, 0}, 0.0f, 0.0f};   // every point at the eye
  const MarchedRay across{{1, 0, 0}, 2.0f, 0.0f};  // 8 steps a texel apart along x
  struct Case {
    const char* label;
    sim::Vec3 eye;
    std::vector<sim::Rows> cascades;
    std::vector<MarchedRay> rays;
    uint32_t steps;
    std::array<uint64_t, 4> sectors;
    uint64_t decided;  // points some cascade held
  };
  const std::vector<Case> cases = {
      {"a read inside one sector", {at_texel(0.7f), -at_texel(0.7f), 0}, {cascade(8)}, {still}, 1, {1, 0, 0, 0}, 1},
      {"a read across a sector's side",
       {at_texel(3.2f), -at_texel(0.7f), 0},
       {cascade(8)},
       {still},
       1,
       {2, 0, 0, 0},
       1},
      {"a read across its side and its top",
       {at_texel(3.2f), -at_texel(1.2f), 0},
       {cascade(8)},
       {still},
       1,
       {4, 0, 0, 0},
       1},
      {"a read at the map's edge clamps into it",
       {at_texel(-0.3f), -at_texel(0.7f), 0},
       {cascade(8)},
       {still},
       1,
       {1, 0, 0, 0},
       1},
      {"a point outside every cascade", {100, 0, 0}, {cascade(8), cascade(16)}, {still}, 1, {0, 0, 0, 0}, 0},
      {"the first cascade holding the point decides",
       {at_texel(0.7f), -at_texel(0.7f), 0},
       {cascade(8), cascade(16)},
       {still},
       1,
       {1, 0, 0, 0},
       1},
      {"a point only the second holds", {-15.4f, 15.4f, 0}, {cascade(8), cascade(16)}, {still}, 1, {0, 1, 0, 0}, 1},
      {"a cascade not seen holds nothing",
       {at_texel(0.7f), -at_texel(0.7f), 0},
       {cascade(8, false), cascade(16)},
       {still},
       1,
       {0, 1, 0, 0},
       1},
      {"the same texels read again count once",
       {at_texel(0.7f), -at_texel(0.7f), 0},
       {cascade(8)},
       {still, still, still},
       4,
       {1, 0, 0, 0},
       12},
      {"a march's steps read texels 0 to 8: three sectors",
       {at_texel(0.7f), -at_texel(0.7f), 0},
       {cascade(8)},
       {across},
       8,
       {3, 0, 0, 0},
       8},
      {"the jitter moves the steps: texels 1 to 9",
       {at_texel(0.7f), -at_texel(0.7f), 0},
       {cascade(8)},
       {MarchedRay{{1, 0, 0}, 2.0f, 0.9f}},
       8,
       {3, 0, 0, 0},
       8},
      {"half a step's jitter puts the one step 8 texels on",
       {at_texel(0.7f), -at_texel(0.7f), 0},
       {cascade(8)},
       {MarchedRay{{1, 0, 0}, 4.0f, 0.0f}, MarchedRay{{1, 0, 0}, 4.0f, 0.5f}},
       1,
       {2, 0, 0, 0},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const gpucost::ShadowFootprint f = gpucost::footprint_of(
        c.cascades.data(), static_cast<uint32_t>(c.cascades.size()), width, c.eye, c.rays, c.steps);
    EXPECT_EQ(f.sectors, c.sectors);
    EXPECT_EQ(f.points_in_cascades, c.decided);
    EXPECT_EQ(f.points, c.rays.size() * c.steps);
  }
}

// Over the built-in scene the evening's rays reach into every cascade and never touch more than
// a cascade holds; more rays (a larger light texture) touch at least as much of each.
TEST(GpuCostShadows, TheSceneFootprintLiesInsideTheCascades) {
  const sim::Scene scene{sim::SceneSizes{}};
  const sim::SceneView view = sim::scene_view(sim::camera_on_path(sim::camera_path_still_from()));
  const uint64_t layer = uint64_t{scene.sizes().shadow_width} * scene.sizes().shadow_width /
                         (gpucost::sector_width * gpucost::sector_height);
  const gpucost::ShadowFootprint small = gpucost::scene_footprint(scene, view, 48, 27, 32, 600.0f, 0);
  const gpucost::ShadowFootprint large = gpucost::scene_footprint(scene, view, 96, 54, 32, 600.0f, 0);
  EXPECT_EQ(small.points, uint64_t{48} * 27 * 2 * 32);
  for (size_t c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    EXPECT_GT(small.sectors[c], 0u);
    EXPECT_GE(large.sectors[c], small.sectors[c]);
    EXPECT_LT(large.sectors[c], layer);
  }
}

}  // namespace
