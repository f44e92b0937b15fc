// The view part of the light's constants: the inverse view matrix, cascades, sun, depth rectangle,
// previous view and camera cuts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame/frame_view.hpp"
#include "settings/settings_model.hpp"
#include "support/addon_fixture.hpp"

namespace {

using frame::float4;

// The game's kind of camera-relative world-to-clip rows: looking along yaw, reversed depth.
void view_rows(float yaw, float4 out[4]) {
  const float f[3] = {std::cos(yaw), std::sin(yaw), 0.0f};
  const float r[3] = {std::sin(yaw), -std::cos(yaw), 0.0f};
  const float sy = 1.0f / std::tan(0.6f), sx = sy / (16.0f / 9.0f);
  out[0] = {sx * r[0], sx * r[1], sx * r[2], 0.0f};
  out[1] = {0.0f, 0.0f, sy, 0.0f};
  out[2] = {0.0f, 0.0f, 0.0f, 0.2f};
  out[3] = {f[0], f[1], f[2], 0.0f};
}

// max |(a * b) - I| over the 16 entries.
double identity_error(const float4 a[4], const float4 b[4]) {
  double worst = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += double((&a[i].x)[k]) * double((&b[k].x)[j]);
      worst = std::fmax(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
    }
  return worst;
}

class ViewConstantsTest : public test::AddonTest {
 protected:
  void SetUp() override {
    AddonTest::SetUp();
    set_view(0.0f, 100.0f, 200.0f, 30.0f, 1);
  }
  void set_view(float yaw, float x, float y, float z, uint64_t view_frame) {
    view_rows(yaw, &data.view_b1[45]);
    data.view_b1[36] = {x, y, z, 1.0f};
    data.view_frame = view_frame;
  }
  // One recording-time run (no OutputSize) or execute-time run (OutputSize set).
  renderer::Constants run(bool execute_time, uint32_t depth_w = 1920, uint32_t depth_h = 1080) {
    renderer::Constants k;
    k.InputSize.x = depth_w;
    k.InputSize.y = depth_h;
    if (execute_time) {
      k.OutputSize.x = 2560;
      k.OutputSize.y = 1440;
    }
    EXPECT_TRUE(frame::BuildViewConstants(k, data));
    return k;
  }
  frame::FrameData data;
};

// ---- Invert4x4 -----------------------------------------------------------------------------

TEST(Invert4x4, InvertsWhatCanBeInvertedAndRefusesTheRest) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* label;
    float4 m[4];
    bool invertible;
  } cases[] = {
      {"identity", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, true},
      {"general", {{2, 1, 0, 3}, {1, 3, 2, 0}, {0, 1, 4, 1}, {1, 0, 1, 5}}, true},
      {"zero on the diagonal needs a row swap", {{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}, true},
      {"small pivot above the limit", {{1e-11f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, true},
      {"pivot below the limit", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1e-13f}}, false},
      {"rows linearly dependent", {{1, 2, 3, 4}, {0, 1, 1, 2}, {1, 3, 4, 6}, {5, 1, 0, 2}}, false},
      {"all zero", {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, false},
      {"not a number", {{nan, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    float4 inv[4];
    ASSERT_EQ(frame::Invert4x4(c.m, inv), c.invertible);
    if (c.invertible) {
      EXPECT_LT(identity_error(c.m, inv), 1e-5);
    }
  }
  float4 tiny[4] = {{1e-11f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, inv[4];
  ASSERT_TRUE(frame::Invert4x4(tiny, inv));
  EXPECT_NEAR(inv[0].x, 1e11f, 1e5f);
}

TEST(Invert4x4, InvertsTheGamesViewMatrix) {
  for (float yaw : {0.0f, 0.7f, 2.5f, -1.2f}) {
    float4 m[4], inv[4];
    view_rows(yaw, m);
    ASSERT_TRUE(frame::Invert4x4(m, inv)) << yaw;
    EXPECT_LT(identity_error(m, inv), 1e-5) << yaw;
  }
}

// ---- BuildViewConstants --------------------------------------------------------------------

TEST_F(ViewConstantsTest, CopiesCameraSunAndCascadesAndMarksUnseenCascades) {
  data.view_b0[9] = {0.3f, 0.4f, 0.866f, 0.5f};
  data.view_b0[10] = {4.0f, 3.8f, 3.5f, 0.0f};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) data.cascades[c][r] = {float(c), float(r), 1.0f, 1.0f};
  data.cascade_frame[0] = data.cascade_frame[1] = data.cascade_frame[2] = 4;  // cascade 3 never seen
  renderer::Constants k = run(false);
  EXPECT_EQ(k.CameraPos.x, 100.0f);
  EXPECT_EQ(k.CameraPos.w, 1.0f);
  EXPECT_EQ(k.SunDir.z, 0.866f);
  EXPECT_EQ(k.SunDir.w, 0.5f);
  EXPECT_EQ(k.SunColor.x, 4.0f);
  EXPECT_EQ(k.Cascades[4 * 2 + 3].w, 1.0f);
  EXPECT_EQ(k.Cascades[4 * 3 + 3].w, 0.0f);
  EXPECT_EQ(k.Cascades[4 * 3 + 3].x, 3.0f);
  float4 inv[4];
  for (int r = 0; r < 4; ++r) inv[r] = {k.InvViewProj[r].x, k.InvViewProj[r].y, k.InvViewProj[r].z, k.InvViewProj[r].w};
  EXPECT_LT(identity_error(&data.view_b1[45], inv), 1e-5);
}

TEST_F(ViewConstantsTest, SingularViewIsRefused) {
  data.view_b1[47] = data.view_b1[45];
  renderer::Constants k;
  k.InputSize.x = 1920;
  EXPECT_FALSE(frame::BuildViewConstants(k, data));
}

TEST_F(ViewConstantsTest, SunFromTheFogOnlyWhenItIsOfUnitLength) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* label;
    float4 fog_sun;
    bool valid, follow;
    bool taken;
  } cases[] = {
      {"unit length", {0.0f, 0.6f, 0.8f, 9.0f}, true, true, true},
      {"length 0.95", {0.0f, 0.0f, 0.95f, 0.0f}, true, true, true},
      {"length exactly 0.9", {0.0f, 0.0f, 0.9f, 0.0f}, true, true, false},
      {"length 1.2", {0.0f, 0.0f, 1.2f, 0.0f}, true, true, false},
      {"not a number", {nan, 0.0f, 1.0f, 0.0f}, true, true, false},
      {"no read-back yet", {0.0f, 0.6f, 0.8f, 0.0f}, false, true, false},
      {"not following the weather", {0.0f, 0.6f, 0.8f, 0.0f}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    data.view_b0[9] = {0.3f, 0.4f, 0.866f, 0.25f};
    data.globals[38] = c.fog_sun;
    data.globals_valid = c.valid;
    settings::settings().FollowWeather = c.follow;
    renderer::Constants k = run(false);
    EXPECT_EQ(k.SunDir.z, c.taken ? c.fog_sun.z : 0.866f);
    EXPECT_EQ(k.SunDir.x, c.taken ? c.fog_sun.x : 0.3f);
    EXPECT_EQ(k.SunDir.w, 0.25f);
  }
}

TEST_F(ViewConstantsTest, DepthRectIsTheViewportWhenItFitsTheDepth) {
  struct Case {
    const char* label;
    uint32_t depth_w, depth_h;
    float rect[4];
    float expected[4];
  } cases[] = {
      {"1280x720 in a 2560x1440 depth", 2560, 1440, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
      {"one texel wider than the depth", 2560, 1440, {0, 0, 2561, 1440}, {0, 0, 2560, 1440}},
      {"within half a texel", 2560, 1440, {0, 0, 2560.5f, 1440}, {0, 0, 2560.5f, 1440}},
      {"offset in the depth", 2560, 1440, {100, 50, 1280, 720}, {100, 50, 1280, 720}},
      {"narrower than 16", 2560, 1440, {0, 0, 15, 720}, {0, 0, 2560, 1440}},
      {"negative y", 2560, 1440, {0, -1, 1280, 720}, {0, 0, 2560, 1440}},
      {"no viewport seen", 1920, 1080, {0, 0, 0, 0}, {0, 0, 1920, 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (int i = 0; i < 4; ++i) data.view_rect[i] = c.rect[i];
    renderer::Constants k = run(false, c.depth_w, c.depth_h);
    const float got[4] = {k.DepthRect.x, k.DepthRect.y, k.DepthRect.z, k.DepthRect.w};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.expected[i]) << i;
    float shown[4];
    uint32_t size[2];
    frame::shown_depth(shown, size);
    EXPECT_EQ(shown[2], c.expected[2]);
    EXPECT_EQ(size[0], c.depth_w);
    EXPECT_EQ(size[1], c.depth_h);
  }
}

TEST_F(ViewConstantsTest, OutputRectFollowsTheDepthRectOnlyWhenTheSizesMatch) {
  data.view_rect[2] = 1280;
  data.view_rect[3] = 720;
  renderer::Constants k;
  k.InputSize = {2560, 1440, 0, 0};
  k.OutputSize = {2560, 1440, 0, 0};
  k.OutputRect = {9, 9, 9, 9};
  ASSERT_TRUE(frame::BuildViewConstants(k, data));
  EXPECT_EQ(k.OutputRect.z, 1280.0f);
  k.OutputSize = {3840, 2160, 0, 0};
  k.OutputRect = {9, 9, 9, 9};
  ASSERT_TRUE(frame::BuildViewConstants(k, data));
  EXPECT_EQ(k.OutputRect.z, 9.0f);
}

TEST_F(ViewConstantsTest, PreviousViewMovesOnOnlyAtTheExecuteTimeRun) {
  renderer::Constants k = run(false);  // the first run takes the current view as the previous one
  EXPECT_EQ(k.PrevCameraPos.x, 100.0f);
  EXPECT_EQ(addon().frame.view.previous_view.tag, 0u);
  run(true);
  EXPECT_EQ(addon().frame.view.previous_view.tag, 1u);

  set_view(0.0f, 101.0f, 200.0f, 30.0f, 2);
  k = run(false);  // recording time: still frame 1's view
  EXPECT_EQ(k.PrevCameraPos.x, 100.0f);
  EXPECT_EQ(k.CameraPos.x, 101.0f);
  EXPECT_EQ(addon().frame.view.previous_view.tag, 1u);
  k = run(true);  // execute time: compares with frame 1, then moves on
  EXPECT_EQ(k.PrevCameraPos.x, 100.0f);
  EXPECT_EQ(addon().frame.view.previous_view.tag, 2u);
  k = run(true);
  EXPECT_EQ(k.PrevCameraPos.x, 101.0f);
  EXPECT_EQ(k.PrevViewProj[3].x, 1.0f);
}

TEST_F(ViewConstantsTest, CutWhenTheCameraJumpsOverFourMetresOrTurnsOverThirtyDegrees) {
  const float deg = 3.14159265f / 180.0f;
  struct Case {
    const char* label;
    float dx, dz, yaw;
    uint32_t cut;
  } cases[] = {
      {"still", 0, 0, 0, 0},
      {"moves exactly 4 m", 4.0f, 0, 0, 0},
      {"moves 4.01 m", 4.01f, 0, 0, 1},
      {"rises 4.01 m", 0, 4.01f, 0, 1},
      {"turns 29 degrees", 0, 0, 29 * deg, 0},
      {"turns 31 degrees", 0, 0, 31 * deg, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    addon().frame.view.previous_view = frame::PreviousView{};
    addon().frame.counters.cuts = 0;
    set_view(0.0f, 100.0f, 200.0f, 30.0f, 1);
    run(true);
    set_view(c.yaw, 100.0f + c.dx, 200.0f, 30.0f + c.dz, 2);
    renderer::Constants k = run(false);
    EXPECT_EQ(k.Frame.z, c.cut);
    EXPECT_EQ(addon().frame.counters.cuts.load(), c.cut);
  }
}

}  // namespace
