// The GPU-time budget in the simulated host: the simulated device reports the GPU time a test
// sets, and the light steps its quality down while that time is above the budget, one step a
// second, and back up when it is well under; a budget it cannot meet stops it at the lowest step,
// and a device without timestamps leaves the budget off. Each says so in the Details line.
#include <cmath>
#include <string>

#include "renderer/renderer_budget.hpp"
#include "unit/renderer_render_support.hpp"

namespace test {
namespace {

class RendererBudgetTest : public RendererTest {
 protected:
  // The game at 1920x1080 (its light 960 wide at half resolution), the settings' 32 steps and a
  // budget of 1 ms; `build` as the first present builds the program (the queue's frequency known).
  void begin(bool build = true) {
    start(1920, 1080, build);
    given.March.y = 32;
    in.gpu_budget_ms = 1.0f;
  }
  // The GPU time of every render from now on.
  void gpu_time(double ms) {
    device->gpu_ticks_per_query = static_cast<uint64_t>(std::llround(ms * sim::Device::timestamp_ticks_per_ms));
  }
  // Renders until the renderer's smoothed time is past `ms` (below it when `below`), within the
  // same second of the simulated clock.
  void render_until_measured(double ms, bool below) {
    for (int n = 0; n < 200; ++n) {
      ASSERT_TRUE(render());
      const double t = addon().renderer.gpu_milliseconds;
      if (t >= 0 && (below ? t < ms : t > ms)) return;
    }
    FAIL() << "the GPU time never came past " << ms << " ms";
  }
  // One second on, then one render: the budget may take its next step.
  void next_second() {
    host->advance_ms(renderer::budget_step_ms);
    ASSERT_TRUE(render());
  }
  std::string text() const { return renderer::budget_text().c_str(); }
  uint32_t light_width() const { return addon().renderer.light_width; }
};

// What a render holds at each step down from 32 steps at half resolution (1920x1080: a light
// 960 wide), with the GPU time held at 2 ms over a budget of 1 ms.
struct Rung {
  const char* label;
  float steps;      // March.y of the render's constants
  uint32_t width;   // the light texture's width
  uint32_t lights;  // Frame.w: the most lights that glow, 0 all
  const char* text;
};
constexpr Rung rungs_down[] = {
    {"three quarters of the steps", 24, 960, 0, "Holding 1.0 ms: 24 steps, half resolution"},
    {"half the steps", 16, 960, 0, "Holding 1.0 ms: 16 steps, half resolution"},
    {"the least steps", 8, 960, 0, "Holding 1.0 ms: 8 steps, half resolution"},
    {"then a quarter resolution", 8, 480, 0, "Holding 1.0 ms: 8 steps, quarter resolution"},
    {"then 16 glowing lights", 8, 480, 16, "Holding 1.0 ms: 8 steps, quarter resolution, 16 glowing lights"},
    {"8", 8, 480, 8, "Holding 1.0 ms: 8 steps, quarter resolution, 8 glowing lights"},
    {"4, the lowest step: still above it", 8, 480, 4,
     "Holding 1.0 ms is out of reach: 8 steps, quarter resolution, 4 glowing lights, the least it steps down to, "
     "take 2.00 ms"},
};

TEST_F(RendererBudgetTest, AboveTheBudgetItStepsDownOneStepASecondAndStopsAtTheLowestSayingSo) {
  begin();
  ASSERT_TRUE(render());
  EXPECT_EQ(text(), "Holding 1.0 ms: the GPU time is not measured yet");
  EXPECT_EQ(done.March.y, 32.0f);
  gpu_time(2.0);
  render_until_measured(1.9, false);
  for (size_t i = 0; i < std::size(rungs_down); ++i) {
    const Rung& r = rungs_down[i];
    SCOPED_TRACE(r.label);
    if (i == 0) {
      ASSERT_TRUE(render());  // the first step is taken as soon as the time is known
    } else {
      next_second();
    }
    EXPECT_EQ(done.March.y, r.steps);
    EXPECT_EQ(light_width(), r.width);
    EXPECT_EQ(done.Frame.w, r.lights);
    EXPECT_EQ(text(), r.text);
    // Within the second nothing moves, however far above the budget.
    host->advance_ms(renderer::budget_step_ms - 1);
    ASSERT_TRUE(render());
    EXPECT_EQ(done.March.y, r.steps);
    EXPECT_EQ(done.Frame.w, r.lights);
  }
  next_second();  // no step below the lowest
  EXPECT_EQ(done.March.y, 8.0f);
  EXPECT_EQ(done.Frame.w, 4u);
  EXPECT_EQ(light_width(), 480u);
}

TEST_F(RendererBudgetTest, WellUnderTheBudgetItStepsBackUpAndBetweenItHolds) {
  begin();
  gpu_time(2.0);
  render_until_measured(1.9, false);
  ASSERT_TRUE(render());
  next_second();
  next_second();
  ASSERT_EQ(done.March.y, 8.0f) << "three steps down";

  gpu_time(0.8);  // under the budget, not well under: it holds
  render_until_measured(0.85, true);
  next_second();
  next_second();
  EXPECT_EQ(done.March.y, 8.0f);
  EXPECT_EQ(text(), "Holding 1.0 ms: 8 steps, half resolution");

  gpu_time(0.3);  // well under: a step up a second, up to the settings' own
  render_until_measured(0.6, true);
  ASSERT_TRUE(render());  // the clock stood still since the time came under: one step so far
  const float up[] = {16, 24, 32, 32};
  for (size_t i = 0; i < std::size(up); ++i) {
    const float steps = up[i];
    if (i > 0) next_second();
    EXPECT_EQ(done.March.y, steps);
    EXPECT_EQ(done.Frame.w, 0u);
    EXPECT_EQ(light_width(), 960u);
  }
  EXPECT_EQ(text(), "Holding 1.0 ms: 32 steps, half resolution");
}

// The budget's ladder from other settings: a quarter resolution has no resolution step, and the
// steps never go below 8 or repeat.
TEST(RendererBudgetLadder, FromTheSettingsStepsAndResolution) {
  struct Case {
    const char* label;
    int32_t steps;
    bool quarter;
    uint32_t last;
    std::vector<int32_t> steps_down;  // the steps of levels 0, 1, ...
  } cases[] = {
      {"32 at half", 32, false, 7, {32, 24, 16, 8, 8}},
      {"32 at a quarter", 32, true, 6, {32, 24, 16, 8, 8}},
      {"16", 16, false, 6, {16, 12, 8, 8}},
      {"8: no step of steps", 8, false, 4, {8, 8}},
      {"128", 128, false, 7, {128, 96, 64, 32, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(renderer::budget_last_level(c.steps, c.quarter), c.last);
    for (size_t level = 0; level < c.steps_down.size(); ++level)
      EXPECT_EQ(renderer::budget_quality_at(static_cast<uint32_t>(level), c.steps, c.quarter).steps,
                c.steps_down[level])
          << "level " << level;
    const renderer::BudgetQuality lowest = renderer::budget_quality_at(c.last, c.steps, c.quarter);
    EXPECT_TRUE(lowest.quarter);
    EXPECT_EQ(lowest.lights, 4u);
    const renderer::BudgetQuality past = renderer::budget_quality_at(c.last + 3, c.steps, c.quarter);
    EXPECT_EQ(past.lights, 4u) << "past the end it holds at the end";
  }
}

// A device without timestamps: its heap refused, or its queue's frequency not known.
struct NoTimeCase {
  const char* label;
  bool heap_refused;
};
class RendererBudgetWithoutTime : public RendererBudgetTest, public ::testing::WithParamInterface<NoTimeCase> {};

TEST_P(RendererBudgetWithoutTime, TheBudgetIsOffAndSaysSo) {
  const NoTimeCase& c = GetParam();
  begin(false);
  if (c.heap_refused) {
    device->fail_timestamp_heaps = 1000000;
    build();
  } else {
    renderer::BuildShaders(device, 0);
    renderer::finish_shader_build();  // the build runs on the add-on's own thread
  }
  gpu_time(5.0);
  for (int n = 0; n < 12; ++n) {
    ASSERT_TRUE(render());
    host->advance_ms(renderer::budget_step_ms);
  }
  EXPECT_EQ(done.March.y, 32.0f);
  EXPECT_EQ(done.Frame.w, 0u);
  EXPECT_EQ(light_width(), 960u);
  EXPECT_EQ(text(), "GPU budget of 1.0 ms: off, this device gives no GPU time");
}

INSTANTIATE_TEST_SUITE_P(Table, RendererBudgetWithoutTime,
                         ::testing::Values(NoTimeCase{"heap_refused", true}, NoTimeCase{"frequency_unknown", false}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(RendererBudgetTest, ABudgetOfZeroIsOffSaysNothingAndStartsAgainFromTheSettings) {
  begin();
  gpu_time(2.0);
  render_until_measured(1.9, false);
  ASSERT_TRUE(render());
  next_second();
  ASSERT_EQ(done.March.y, 16.0f);
  in.gpu_budget_ms = 0.0f;
  ASSERT_TRUE(render());
  EXPECT_EQ(done.March.y, 32.0f);
  EXPECT_EQ(text(), "");
  in.gpu_budget_ms = 1.0f;
  ASSERT_TRUE(render());
  EXPECT_EQ(done.March.y, 24.0f) << "from the top again, the first step at once";
}

}  // namespace
}  // namespace test
