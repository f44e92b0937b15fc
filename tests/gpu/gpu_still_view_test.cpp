// A view held still: the light blended over frames settles where the same frame without any
// history puts it. Both blends keep 0.97 of last frame's 16-bit value; a device that rounds its
// 16-bit stores toward zero (lavapipe) would lose a unit of the last place at nearly every store,
// which such a blend turns into light a percent or more too dark, and one that rounds to nearest
// would stall within about a percent of where the light belongs.
#include <cmath>
#include <cstdio>

#include "gpu/gpu_light_fixture.hpp"

namespace gpu {
namespace {

constexpr int still_frames = 200;
constexpr double settled_within = 0.003;  // of the frame without history

class StillViewTest : public LightPassTest {
 protected:
  // Ground 50 m below the camera, filling the view (55 to 240 m away), so that every pixel's
  // depth has light texels that saw it; the sun overhead behind a roof of stripes, so that the
  // rays pass in and out of shadow; the air thinning with height.
  void SetUp() override {
    LightPassTest::SetUp();
    if (IsSkipped() || HasFailure()) return;
    resize(48, 32, 24, 16, 64, 64);
    camera.tan_half_x = 0.75f;
    camera.tan_half_y = 0.5f;
    camera.look({1.0f, 0.0f, -0.8f});
    aim(camera);
    c.Fog = {0.004f, 60.0f, 0.0f, 0.15f};
    c.March = {400.0f, 32.0f, 0.0f, 0.0f};
    c.Haze = {0.8f, 0.6f, 0.0f, 0.0f};
    Cascade roof;
    roof.centre = camera.position + Vec3{120.0f, 0.0f, 60.0f};
    roof.half_width = roof.half_height = 160.0f;
    roof.depth_range = 200.0f;
    set_cascade(1, roof);
    fill_shadow(1, roof, [&](float x, float) {
      return std::fmod(std::fabs(x - roof.centre.x), 24.0f) < 9.0f ? camera.position.z + 20.0f : -1000.0f;
    });
    fill_depth([&](float u, float v) {
      const Vec3 dir = camera.ray(u, v);
      return dir.z < -1e-3f ? camera.position.z / -dir.z : 0.0f;
    });
  }

  // Frame `frame` of the held view: the scatter pass over last frame's light, then the composite
  // over last frame's accumulation (each the pass's own output of the frame before), or the same
  // frame with no history at all.
  void play(uint32_t frame, bool history) {
    c.Frame = {frame, history ? 1u : 0u, 0u, 0u};
    scatter = run_scatter();
    const CompositeOutput out = run_composite();
    accum_history = out.accum;
  }

  // The means over the light texels of the sunlit haze (r) and all haze (a), and over the pixels
  // of the accumulation's two.
  struct Means {
    double light = 0, haze = 0, accum_light = 0, accum_haze = 0;
  };
  Means means() const {
    Means m;
    for (const Texel& t : scatter) m.light += t.r, m.haze += t.a;
    for (const auto& a : accum_history) m.accum_light += a[0], m.accum_haze += a[1];
    m.light /= static_cast<double>(scatter.size());
    m.haze /= static_cast<double>(scatter.size());
    m.accum_light /= static_cast<double>(accum_history.size());
    m.accum_haze /= static_cast<double>(accum_history.size());
    return m;
  }
};

TEST_F(StillViewTest, TwoHundredFramesSettleWithinAThirdOfAPercentOfTheFrameWithoutHistory) {
  // Without history: the same frames each marched twice, nothing blended; their mean over a few
  // frames evens out the steps' starts as the blend over frames does.
  constexpr uint32_t reference_frames = 8;
  Means without;
  for (uint32_t f = 0; f < reference_frames; ++f) {
    play(still_frames - 1 - f, false);
    const Means m = means();
    without.light += m.light / reference_frames, without.haze += m.haze / reference_frames;
    without.accum_light += m.accum_light / reference_frames, without.accum_haze += m.accum_haze / reference_frames;
  }
  ASSERT_GT(without.light, 0.01) << "the frame must hold sunlit haze";
  ASSERT_GT(without.haze - without.light, 0.01) << "and haze in shadow";

  for (Texel& t : scatter) t = Texel{0.0f, 1.0f, 10000.0f, 0.0f};  // the first frame finds no light
  for (auto& a : accum_history) a = {0.0f, 0.0f};
  for (int f = 0; f < still_frames; ++f) play(static_cast<uint32_t>(f), f > 0);
  const Means held = means();
  struct Row {
    const char* what;
    double held, without;
  } rows[] = {
      {"sunlit haze (scatter texture)", held.light, without.light},
      {"all haze (scatter texture)", held.haze, without.haze},
      {"sunlit haze (accumulation)", held.accum_light, without.accum_light},
      {"all haze (accumulation)", held.accum_haze, without.accum_haze},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::printf("%-32s held %.6f, without history %.6f: %+.3f %%\n", r.what, r.held, r.without,
                (r.held / r.without - 1.0) * 100.0);
    EXPECT_NEAR(r.held / r.without, 1.0, settled_within);
  }
}

}  // namespace
}  // namespace gpu
