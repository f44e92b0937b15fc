#include "renderer/renderer_budget.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "renderer/renderer_state.hpp"

namespace renderer {
namespace {

// The ladder's first rungs, its steps: the settings', then three quarters, a half and a quarter
// of them, none below budget_least_steps and each fewer than the one before. Answers how many.
uint32_t step_rungs(int32_t steps, int32_t out[4]) {
  const int32_t s = std::max(steps, 1);
  const int32_t wanted[4] = {s, (s * 3 + 2) / 4, (s + 1) / 2, (s + 2) / 4};
  uint32_t n = 0;
  for (int32_t w : wanted) {
    const int32_t v = n == 0 ? s : std::max(w, static_cast<int32_t>(budget_least_steps));
    if (n == 0 || v < out[n - 1]) out[n++] = v;
  }
  return n;
}

bool has_gpu_time_renderer_locked(const Renderer& r) { return !r.budget.no_timestamps && r.timestamp_frequency != 0; }

}  // namespace

BudgetQuality budget_quality_at(uint32_t level, int32_t steps, bool quarter) {
  int32_t rungs[4];
  const uint32_t n = step_rungs(steps, rungs);
  BudgetQuality q;
  q.steps = rungs[std::min(level, n - 1)];
  q.quarter = quarter;
  if (level < n) return q;
  uint32_t past = level - (n - 1);  // rungs past the last of the steps
  if (!quarter) {
    q.quarter = true;
    if (--past == 0) return q;
  }
  q.lights = budget_lights[std::min<uint32_t>(past - 1, 2)];
  return q;
}

uint32_t budget_last_level(int32_t steps, bool quarter) {
  int32_t rungs[4];
  return step_rungs(steps, rungs) - 1 + (quarter ? 0u : 1u) + 3u;
}

void apply_gpu_budget_renderer_locked(float budget_ms, uint64_t now_ms, bool quarter, Constants& constants,
                                      bool* quarter_out) {
  Renderer& r = renderer_state();
  GpuBudget& b = r.budget;
  const int32_t steps = static_cast<int32_t>(constants.March.y);  // the settings', as the injection wrote them
  constants.Frame.w = 0;
  *quarter_out = quarter;
  b.budget_ms = budget_ms > 0.0f && std::isfinite(budget_ms) ? budget_ms : 0.0f;
  b.out_of_reach = false;
  b.time_ms = r.gpu_milliseconds;
  b.measured = b.time_ms >= 0;
  if (b.budget_ms <= 0.0f ||
      !has_gpu_time_renderer_locked(r)) {  // off: the settings' own quality, from the top next time
    b.level = 0;
    b.stepped = false;
    b.quality = budget_quality_at(0, steps, quarter);
    return;
  }
  const uint32_t last = budget_last_level(steps, quarter);
  b.level = std::min(b.level, last);
  if (b.measured && (!b.stepped || now_ms - b.last_step_ms >= budget_step_ms)) {
    const uint32_t before = b.level;
    if (b.time_ms > b.budget_ms && b.level < last) {
      ++b.level;
    } else if (b.time_ms < b.budget_ms * budget_up_share && b.level > 0) {
      --b.level;
    }
    if (b.level != before) {
      b.stepped = true;
      b.last_step_ms = now_ms;
    }
  }
  b.out_of_reach = b.measured && b.level == last && b.time_ms > b.budget_ms;
  b.quality = budget_quality_at(b.level, steps, quarter);
  constants.March.y = static_cast<float>(b.quality.steps);
  constants.Frame.w = b.quality.lights;
  *quarter_out = b.quality.quarter;
}

base::FixedText<200> budget_text() {
  Renderer& r = renderer_state();
  std::lock_guard<std::mutex> guard(r.lock);
  const GpuBudget& b = r.budget;
  base::FixedText<200> text;
  if (b.budget_ms <= 0.0f) return text;
  const double budget = b.budget_ms;
  if (!has_gpu_time_renderer_locked(r)) {
    text.format("GPU budget of %.1f ms: off, this device gives no GPU time", budget);
    return text;
  }
  if (!b.measured) {
    text.format("Holding %.1f ms: the GPU time is not measured yet", budget);
    return text;
  }
  base::FixedText<32> lights;
  if (b.quality.lights != 0) lights.format(", %u glowing lights", b.quality.lights);
  base::FixedText<80> quality;
  quality.format("%d steps, %s resolution%s", static_cast<int>(b.quality.steps), b.quality.quarter ? "quarter" : "half",
                 lights.c_str());
  if (b.out_of_reach) {
    text.format("Holding %.1f ms is out of reach: %s, the least it steps down to, take %.2f ms", budget,
                quality.c_str(), b.time_ms);
  } else {
    text.format("Holding %.1f ms: %s", budget, quality.c_str());
  }
  return text;
}

}  // namespace renderer
